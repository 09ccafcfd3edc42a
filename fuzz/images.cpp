// Every image decoder, through the one budgeted entry the tools read images with.
#include "fuzz/fuzz.h"
#include "platform/images/images.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)images::decode_image(fuzz::bytes(data, size));
    return 0;
}
