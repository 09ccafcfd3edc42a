// Sprites of the Image tool.
#include "fuzz/fuzz.h"
#include "image_tools/dotwright/sprite.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::document_round_trip<dotwright::sprite::Sprite>(fuzz::text(data, size));
    return 0;
}
