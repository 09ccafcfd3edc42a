// MIDI files converted to tracks: the track an import builds is written as text that the Song
// tool reads back, and that text round-trips.
#include "audio/track/midi_import.h"
#include "fuzz/fuzz.h"
#include "song_editor/format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto imported = sulvane::song_from_midi(fuzz::bytes(data, size));
    if (!imported) return 0;
    const std::string text = imported->document.serialize();
    if (!melvarn::format::Track::load(text, std::nullopt)) fuzz::fail("an imported track does not read back", text, "");
    fuzz::document_round_trip<melvarn::format::Track>(text);
    return 0;
}
