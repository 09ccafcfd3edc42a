// Song tracks as the Song tool reads and writes them.
#include "fuzz/fuzz.h"
#include "song_editor/format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::document_round_trip<melvarn::format::Track>(fuzz::text(data, size));
    return 0;
}
