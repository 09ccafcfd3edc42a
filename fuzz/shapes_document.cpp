// The Shape tool's document: any bytes (invalid UTF-8 replaced) that load store a text that loads
// and stores the same.
#include "fuzz/fuzz.h"
#include "shapes/shape_tool/document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    fuzz::document_round_trip<shape_editor::document::ShapesDocument>(input);
    return 0;
}
