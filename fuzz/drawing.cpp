// Drawings of the Draw tool.
#include "fuzz/fuzz.h"
#include "shapes/draw_tool/drawing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::document_round_trip<vector_draw::stroke::Drawing>(fuzz::text(data, size));
    return 0;
}
