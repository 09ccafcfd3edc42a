/*
 * Turns an error's kind and texts into the sentence shown to the user, and finds a document's
 * items by name. The kind picks the wording while subject and detail fill its gaps; an extent
 * error already carries its whole sentence as the subject. The lookups share one linear search and
 * hand out pointers into the document.
 */
#include "audio/track/player/errors.h"

#include <fmt/format.h>

namespace sulvane {

std::string PlayerError::message() const {
    switch (kind_) {
    case Kind::CouldNotCreateSink: return "could not create sink";
    case Kind::UnknownSound: return fmt::format("unknown sound '{}'", subject_);
    case Kind::UnknownSong: return fmt::format("unknown song '{}'", subject_);
    case Kind::UnknownLayer: return fmt::format("unknown layer '{}'", subject_);
    case Kind::UnknownMotif: return fmt::format("unknown motif '{}'", subject_);
    case Kind::CyclicSubtrack: return fmt::format("cyclic subtrack '{}'", subject_);
    case Kind::UnknownReverb: return fmt::format("unknown reverb '{}'", subject_);
    case Kind::UnknownWave: return fmt::format("unknown wave '{}'", subject_);
    case Kind::UnknownVoice: return fmt::format("unknown voice '{}'", subject_);
    case Kind::InvalidNoteText: return fmt::format("invalid note text: {}", subject_);
    case Kind::NoteWithoutText: return fmt::format("note on voice sound '{}' has no text", subject_);
    case Kind::OpenAudio: return fmt::format("could not open audio file '{}': {}", subject_, detail_);
    case Kind::DecodeAudio: return fmt::format("could not decode audio file '{}': {}", subject_, detail_);
    case Kind::Extent: return subject_;
    }
    // Reached only if kind_ holds a value outside the enum. With no default case, a compiler that
    // warns of unhandled enumerators points out a newly added kind.
    return {};
}

namespace {
// Gives null when no name matches. The pointer leads into the list itself, so whoever keeps it
// must keep the document alive too.
template <class T> const T* first_named(const section_format::SectionList<T>& list, std::string_view name) {
    for (const auto& item : list.items) {
        if (item.name == name) return &item.value;
    }
    return nullptr;
}
} // namespace

const Sound* DocumentBank::sound(std::string_view name) const { return first_named(document->sounds, name); }
const Wave* DocumentBank::wave(std::string_view name) const { return first_named(document->waves, name); }
const Tuning* DocumentBank::tuning(std::string_view name) const { return first_named(document->tunings, name); }
const Motif* DocumentBank::motif(std::string_view name) const { return first_named(document->motifs, name); }
const Layer* DocumentBank::layer(std::string_view name) const { return first_named(document->layers, name); }
const ReverbPreset* DocumentBank::reverb(std::string_view name) const { return first_named(document->reverbs, name); }
const Song* DocumentBank::song(std::string_view name) const { return first_named(document->songs, name); }

} // namespace sulvane
