// Standard MIDI files.
#include "fuzz/fuzz.h"
#include "platform/midi_file/midi_file.h"

// Parses the input once and drops the result, so refusal is no failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)midi_file::parse(fuzz::bytes(data, size));
    return 0;
}
