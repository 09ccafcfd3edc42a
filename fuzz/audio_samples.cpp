// Audio samples through the decoder the Sound and Song tools read them with.
#include "fuzz/files_on_disk.h"
#include "platform/audio_io/decoder.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The ID3 length reader on the bytes alone too, where no decoder stands before it.
    (void)audio_io::declared_mp3_milliseconds(fuzz::bytes(data, size));
    const auto path = fuzz::put("sample", fuzz::text(data, size));
    auto decoder = audio_io::Decoder::open(path);
    if (!decoder) return 0;
    std::vector<float> buffer(4096);
    // A bounded read: a header may claim any length.
    for (int i = 0; i < 64; ++i) {
        auto got = decoder->read(buffer);
        if (!got || *got == 0) break;
    }
    return 0;
}
