/*
 * Renders layers to interleaved stereo floats at 44100 Hz. A layer is first flattened, with its
 * motifs and subtracks, into one list of notes in absolute beats; a LayerRender then adds their
 * sampled and synthesised sound to its buffer note by note, sung notes last. The threaded form
 * spreads layers over workers, adds those of equal volume into one buffer in layer order, and
 * tries to reuse the buffer of identical layers. Its workers draw on one memory budget in
 * RenderShared. The finished buffers go to the mixer setup, which works out where in them playback
 * starts.
 */
#include "audio/track/player/render.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <thread>
#include <tuple>
#include <unordered_map>

#include <fmt/format.h>

#include "audio/song/extent.h"
#include "audio/synth.h"
#include "audio/track/player/effects.h"
#include "audio/track/player/envelopes.h"
#include "base/numbers.h"

namespace sulvane {

namespace {

// Never destroyed: a background render may still read it while the program exits.
std::shared_ptr<const Tuning> twelve_tone() {
    // The initialisation of a function-local static runs once even when several workers get here
    // together, so they all share the same tuning object.
    static const auto* tuning = new std::shared_ptr<const Tuning>(std::make_shared<const Tuning>(Tuning::standard()));
    return *tuning;
}

PlayerError extent_error(const ExtentError& e) { return PlayerError(PlayerError::Kind::Extent, e.message()); }

// The shift turns bytes into whole GiB, rounding down.
PlayerError over_budget(const RenderShared& shared) {
    return PlayerError(PlayerError::Kind::Extent,
                       fmt::format("the layers of this render would need more than the {} GiB they may hold together",
                                   shared.budget >> 30));
}

// Turns a count of stereo frames into a count of samples. A count past half the range gives the
// largest value instead of wrapping to a small one, so a later std::min against a buffer's size
// still picks the buffer's size.
std::uint64_t saturating_double(std::uint64_t x) {
    return x > std::numeric_limits<std::uint64_t>::max() / 2 ? std::numeric_limits<std::uint64_t>::max() : 2 * x;
}

// FNV-1a: xor the byte first, then multiply, with the product wrapping at 32 bits. Reading bytes
// as unsigned char keeps those from 0x80 up from being sign-extended into the high bits. A change
// here changes the jitter of every note that note_random serves.
std::uint32_t fnv1a32(std::string_view bytes) {
    std::uint32_t h = 0x811C9DC5u;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x01000193u;
    }
    return h;
}

// The tuning a placement names when the document holds it (shared with the document).
std::shared_ptr<const Tuning> named_tuning(const DocumentBank& bank, const std::optional<std::string>& name) {
    // Null means no name was given or the document has no such tuning; callers then stay with the
    // tuning they already have.
    if (!name) return nullptr;
    const Tuning* t = bank.tuning(*name);
    if (!t) return nullptr;
    // The aliasing constructor: the pointer leads to the tuning inside the document but shares
    // ownership of the document, so nothing is copied and the tuning lives as long as a note
    // refers to it.
    return std::shared_ptr<const Tuning>(bank.document, t);
}

// Layer buffers are hundreds of megabytes touched once, front to back: huge pages save most of
// the page faults of their first touch.
void advise_huge_pages(std::vector<float>& v) {
    // Only whole, aligned 2 MiB blocks inside the allocation are advised, so the start is rounded
    // up and the end down. A buffer from 3 MiB to 9 MiB is advised from 4 to 8; one that covers no
    // whole block is skipped. Capacity counts rather than size, because the call comes after
    // reserve and before the memory is filled. The result is ignored, as this is just a hint.
    constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
    auto begin = reinterpret_cast<std::uintptr_t>(v.data());
    auto end = begin + v.capacity() * sizeof(float);
    std::uintptr_t first = (begin + huge - 1) & ~(huge - 1);
    std::uintptr_t last = end & ~(huge - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

} // namespace

// The negated test sends NaN to frame 0 along with zero and negative times. The product is formed
// in single precision before it is widened; note starts, loop ends and loop skips all come through
// here, so equal times land on equal frames. Half a second gives frame 22050.
std::uint64_t frame_of_seconds(float seconds) {
    if (!(seconds > 0)) return 0;
    return base::saturating_cast<std::uint64_t>(static_cast<double>(seconds * 44100.0f));
}

// Claims bytes of the budget, or changes nothing and returns false. The first test keeps budget -
// bytes from wrapping, and comparing against that difference avoids an overflow in now + bytes.
// With a budget of 100 and 70 taken, 40 more is refused because 70 > 60. When another thread gets
// in between, the failed exchange reloads now and both tests run again. Relaxed order is enough
// because the counter guards no other data.
bool RenderShared::reserve(std::uint64_t bytes) {
    std::uint64_t now = reserved_bytes.load(std::memory_order_relaxed);
    do {
        if (bytes > budget || now > budget - bytes) return false;
    } while (!reserved_bytes.compare_exchange_weak(now, now + bytes, std::memory_order_relaxed));
    return true;
}

// Gives back at most what is counted, so a release larger than the count ends at zero instead of
// wrapping to a huge reservation that would refuse all later requests.
void RenderShared::release(std::uint64_t bytes) {
    std::uint64_t now = reserved_bytes.load(std::memory_order_relaxed);
    while (!reserved_bytes.compare_exchange_weak(now, now - std::min(now, bytes), std::memory_order_relaxed)) {
    }
}

// Two numbers from -1 to 1, derived from the note's start, pitch and sound name alone. The same
// note therefore gets the same jitter in each render, whichever thread renders it, and the reuse
// of copied layers depends on that.
std::pair<float, float> note_random(const Note& note) {
    std::uint32_t h = fnv1a32(note.sound);
    // The pitch bits are rotated by half a word so that a start and a pitch with equal bits don't
    // cancel out in the xor.
    std::uint32_t x = (std::bit_cast<std::uint32_t>(note.start) ^ std::rotl(std::bit_cast<std::uint32_t>(note.pitch), 16) ^ h) +
                      0x9E3779B9u;
    std::uint32_t u1 = synth::mix_bits(x);
    std::uint32_t u2 = synth::mix_bits(u1 + 0x9E3779B9u);
    constexpr float scale = 2.3283064e-10f; // 2^-32
    // Scales the 32-bit value to 0..1, then to -1..1: 0x80000000 becomes 0.5 and then 0.
    float r1 = std::fma(static_cast<float>(u1) * scale, 2.0f, -1.0f);
    float r2 = std::fma(static_cast<float>(u2) * scale, 2.0f, -1.0f);
    return {r1, r2};
}

// Appends copies of the notes, leaving the source untouched. With a placement, placed_note gets
// the note's index in its own list and may leave the note out. Sound, transposition and start are
// applied after that, so trims and overrides work on the notes as they were written, before the
// shift.
void push_placed_notes(std::span<const Note> notes, const std::optional<std::string>& sound,
                       const std::shared_ptr<const Tuning>& tuning, const Placement* placement, float start,
                       float transpose, float root, std::vector<VoicedNote>& out) {
    for (std::size_t i = 0; i < notes.size(); ++i) {
        std::optional<Note> copy;
        if (placement) {
            copy = placed_note(notes[i], i, placement->trim, placement->overrides);
            if (!copy) continue;
        } else {
            copy = notes[i];
        }
        if (sound) copy->sound = *sound;
        copy->pitch += transpose;
        copy->start += start;
        out.push_back({std::move(*copy), Voicing{tuning, root}});
    }
}

namespace {

// Every placed note must end within the ceiling; expansions must not pass the note limit.
std::expected<void, PlayerError> check_placed(const Layer& layer, std::vector<VoicedNote>& out, std::size_t from,
                                              const Tempo* tempo) {
    // The count covers everything flattened so far, not just this layer's share, which stops
    // nested placements that multiply one another before they fill memory.
    if (out.size() > max_voiced_notes) {
        return std::unexpected(PlayerError(
            PlayerError::Kind::Extent,
            fmt::format("layer '{}' places more than {} notes, the most a render may hold", layer.name, max_voiced_notes)));
    }
    // Without a tempo there is no way from beats to seconds, so the ends go unchecked.
    if (!tempo) return {};
    // Notes before from were checked when they were added. A negative duration counts as zero
    // here, so the note's start is still tested.
    for (std::size_t i = from; i < out.size(); ++i) {
        const Note& n = out[i].note;
        float end = tempo->seconds_at(n.start + std::max(n.duration(), 0.0f));
        auto f = checked_frames(static_cast<double>(end), fmt::format("a note placed in layer '{}'", layer.name));
        if (!f) return std::unexpected(extent_error(f.error()));
    }
    return {};
}

// Appends the layer's own notes, then its motifs' notes, then its subtracks by recursion, adding
// up start and transposition on the way: a subtrack at beat 4 inside one placed at beat 8 starts
// at beat 12. The placement passed in shapes just the layer's own notes; motifs and subtracks
// bring their own trims and overrides. On failure, out keeps what was added so far, so callers
// should drop it.
std::expected<void, PlayerError> flatten_checked(const Layer& layer, const std::optional<std::string>& sound,
                                                 const std::shared_ptr<const Tuning>& tuning, const Placement* placement,
                                                 float start, float transpose, float root, const DocumentBank& bank,
                                                 std::vector<std::string>& names, std::vector<VoicedNote>& out,
                                                 const Tempo* tempo) {
    std::size_t from = out.size();
    push_placed_notes(layer.notes, sound, tuning, placement, start, transpose, root, out);
    if (auto ok = check_placed(layer, out, from, tempo); !ok) return ok;
    for (const auto& m : layer.motif_instances) {
        const Motif* motif = bank.motif(m.name);
        if (!motif) return std::unexpected(PlayerError(PlayerError::Kind::UnknownMotif, m.name));
        auto t = tuning;
        float r = root;
        // A tuning named by the instance brings the layer's root with it; otherwise the tuning and
        // root in force are both passed on. The two must change together, since pitches are
        // measured from the root of their tuning.
        if (auto named = named_tuning(bank, m.tuning)) {
            t = std::move(named);
            r = layer.root;
        }
        Placement p{m.trim, m.overrides};
        std::optional<std::string> s;
        // An empty name means the motif's notes keep their own sounds.
        if (!m.sound.empty()) s = m.sound;
        from = out.size();
        push_placed_notes(motif->notes, s, t, &p, m.start + start, m.transpose + transpose, r, out);
        if (auto ok = check_placed(layer, out, from, tempo); !ok) return ok;
    }
    for (const auto& st : layer.parts().subtrack_instances) {
        // names is the chain of subtracks now being expanded, not all those seen, so placing one
        // layer twice side by side is allowed. The outermost layer isn't in the chain when
        // rendering starts: if A places B and B places A, A is expanded once more and the error
        // names B on its second visit.
        if (std::find(names.begin(), names.end(), st.name) != names.end()) {
            return std::unexpected(PlayerError(PlayerError::Kind::CyclicSubtrack, st.name));
        }
        const Layer* placed = bank.layer(st.name);
        if (!placed) return std::unexpected(PlayerError(PlayerError::Kind::UnknownLayer, st.name));
        // A subtrack without its own sound takes over the one in force around it.
        std::optional<std::string> s = st.sound ? st.sound : sound;
        auto t = tuning;
        float r = root;
        if (auto named = named_tuning(bank, st.tuning)) {
            t = std::move(named);
            r = placed->root;
        }
        Placement p{st.trim, st.overrides};
        names.push_back(st.name);
        auto ok = flatten_checked(*placed, s, t, &p, st.start + start, st.transpose + transpose, r, bank, names, out,
                                  tempo);
        // Popped before the result is looked at, so the chain is back in balance on the error path
        // too.
        names.pop_back();
        if (!ok) return ok;
    }
    return {};
}

} // namespace

// The form without a tempo: the note limit, unknown names and cycles are still checked, but not
// where the notes end in time. The caller passes the chain of names and the output list, so it can
// start with either already filled.
std::expected<void, PlayerError> flatten_into(const Layer& layer, const std::optional<std::string>& sound,
                                              const std::shared_ptr<const Tuning>& tuning, const Placement* placement,
                                              float start, float transpose, float root, const DocumentBank& bank,
                                              std::vector<std::string>& names, std::vector<VoicedNote>& out) {
    return flatten_checked(layer, sound, tuning, placement, start, transpose, root, bank, names, out, nullptr);
}

// Adds mono samples to both channels; frame f lives at 2f and 2f + 1. The buffer grows as far as
// needed, so frame 10 asks for 22 samples. end_frame is exclusive. When hold_frames has made room
// beforehand, no resize happens here and the budget stays exact.
void mix_mono_into_stereo(std::vector<float>& out, std::vector<float> mono, std::uint64_t start_frame,
                          std::optional<std::uint64_t> end_frame, float left_gain, float right_gain) {
    for (std::size_t i = 0; i < mono.size(); ++i) {
        std::uint64_t f = start_frame + i;
        if (end_frame && f >= *end_frame) break;
        if (2 * f + 1 >= out.size()) out.resize(2 * f + 2, 0.0f);
        out[2 * f] += left_gain * mono[i];
        out[2 * f + 1] += right_gain * mono[i];
    }
}

LayerRender::LayerRender(const DocumentBank& bank, const std::optional<std::filesystem::path>& base, const Tempo& tempo,
                         std::vector<VoicedNote> notes, float left_gain, float right_gain,
                         std::optional<std::uint64_t> loop_end, RenderShared& shared)
    : bank_(bank), base_(base), tempo_(tempo), notes_(std::move(notes)), left_gain_(left_gain),
      right_gain_(right_gain), loop_end_(loop_end), shared_(shared) {}

// Makes the buffer at least this many frames long, filling with silence, and never shortens it.
// New capacity is charged to the shared budget before it is allocated. The ceiling is tested
// before the frame count is doubled into samples.
std::expected<void, PlayerError> LayerRender::hold_frames(std::uint64_t frames) {
    if (frames > max_render_frames) {
        return std::unexpected(extent_error(ExtentError{"a note", frames}));
    }
    std::size_t need = static_cast<std::size_t>(2 * frames);
    if (need <= out.size()) return {};
    if (need > out.capacity()) {
        // Growing at least twofold keeps a long run of small extensions from copying the buffer
        // each time. If the budget refuses that, just the needed size is tried: with capacity 1000
        // and need 1200, first 1000 more floats are asked for, then 200.
        std::size_t grown = std::max(need, out.capacity() * 2);
        std::size_t extra = grown - out.capacity();
        if (!shared_.reserve(extra * sizeof(float))) {
            grown = need;
            extra = grown - out.capacity();
            if (!shared_.reserve(extra * sizeof(float))) {
                return std::unexpected(over_budget(shared_));
            }
        }
        // Reserving first lets the huge page advice come before resize writes its zeros, which are
        // the first touch of the new memory.
        out.reserve(grown);
        advise_huge_pages(out);
    }
    out.resize(need, 0.0f);
    return {};
}

// Adds one note played from a recorded sample. The sample runs to its own end at the note's rate,
// not to the end of the note; the note's length acts through the volume envelope.
std::expected<void, PlayerError> LayerRender::sampled_part(const VoicedNote& v, const Sound& sound, float offset,
                                                           float factor, std::uint64_t start_frame) {
    const SampleZone& zone = choose_zone(sound.samples, v.note.pitch);
    auto data = load_sample(resolve_path(base_, zone.file), sample_cache, &shared_.samples);
    if (!data) return std::unexpected(data.error());
    const Tuning& tuning = *v.voicing.tuning;
    // Pitch 0 plays the sample at its recorded speed, and the rate is the frequency ratio to that.
    // At rate 2 a sample of 44100 frames lasts 22050.
    float rate = pitch_to_frequency_in(tuning, v.note.pitch + offset, v.voicing.root) /
                 pitch_to_frequency_in(tuning, 0, v.voicing.root);
    const auto& sample = **data;
    if (!(rate > 0) || sample.empty()) return {};
    double frames = std::floor(static_cast<double>(sample.size()) / static_cast<double>(rate));
    // A very high rate could round the length down to zero; at least one frame is kept.
    std::uint64_t n = std::max<std::uint64_t>(base::saturating_cast<std::uint64_t>(frames), 1);
    // The end stops at the largest value instead of wrapping, so a huge length is still seen as
    // too long below.
    std::uint64_t end = start_frame > std::numeric_limits<std::uint64_t>::max() - n ? std::numeric_limits<std::uint64_t>::max()
                                                                                  : start_frame + n;
    // The cut comes before the ceiling test, so a sample that is long but ends inside a short loop
    // is not refused. A note starting at or after the cut adds nothing.
    if (loop_end_) {
        end = std::min(end, *loop_end_);
        if (end <= start_frame) return {};
        n = std::min(n, end - start_frame);
    }
    if (end > max_render_frames) {
        return std::unexpected(extent_error(ExtentError{fmt::format("a sampled note of '{}'", v.note.sound), end}));
    }
    if (auto ok = hold_frames(end); !ok) return ok;
    auto envelope = volume_envelope(v.note, factor);
    mix_mono_into_stereo(out, resample_with_volume(sample, rate, envelope, n, sound.volume), start_frame, loop_end_,
                         left_gain_, right_gain_);
    return {};
}

// Adds one note's synthesised part. The sound is taken by value because it is moved into the
// voice; everything read from it, such as harmonics, vibrato and tremolo, has to be resolved
// before that move.
std::expected<void, PlayerError> LayerRender::synth_part(const VoicedNote& v, Sound sound, float offset, float factor,
                                                         std::uint64_t start_frame) {
    const Note& note = v.note;
    std::shared_ptr<const std::vector<WaveTable>> tables;
    // Wave tables depend on the sound's harmonics and not on the note, so they are resolved once
    // per sound name and kept for the rest of this layer.
    if (auto it = table_cache.find(note.sound); it != table_cache.end()) {
        tables = it->second;
    } else {
        auto resolved = resolve_waves(bank_, sound.harmonics);
        if (!resolved) return std::unexpected(resolved.error());
        tables = std::make_shared<const std::vector<WaveTable>>(std::move(*resolved));
        table_cache.emplace(note.sound, tables);
    }
    auto vibrato = resolve_lfo_table(bank_, sound.vibrato);
    if (!vibrato) return std::unexpected(vibrato.error());
    auto tremolo = resolve_lfo_table(bank_, sound.tremolo);
    if (!tremolo) return std::unexpected(tremolo.error());
    auto pitch_curve = frequency_envelope(note, *v.voicing.tuning, v.voicing.root, offset);
    auto volume_curve = volume_envelope(note, factor);
    // The sounding time is the difference of two positions on the tempo's time line, so it follows
    // the tempo between the note's start and its end.
    float end_beat = note.start + note.duration();
    double seconds = static_cast<double>(tempo_.seconds_at(end_beat)) - static_cast<double>(tempo_.seconds_at(note.start));
    // A negative, NaN or unrepresentable sounding time has no meaning; the note's synthesised
    // part is left out.
    if (!(seconds >= 0) || seconds > 9.2e9) return {};
    // The bound above keeps this within 64 bits: 9.2e9 seconds are 9.2e18 nanoseconds, just under
    // the largest signed value of about 9.22e18.
    auto duration = std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(seconds * 1e9)));
    synth::Voice voice(std::move(sound), duration, 440.0f);
    // A copy, since the cached tables serve later notes of the same sound.
    voice.tables = *tables;
    voice.vibrato_table = std::move(*vibrato);
    voice.tremolo_table = std::move(*tremolo);
    voice.pitch_curve = std::move(pitch_curve);
    voice.volume_curve = std::move(volume_curve);
    std::uint64_t total = *voice.total_frames();
    std::uint64_t end = start_frame > std::numeric_limits<std::uint64_t>::max() - total
                            ? std::numeric_limits<std::uint64_t>::max()
                            : start_frame + total;
    if (loop_end_) {
        end = std::min(end, *loop_end_);
        if (end <= start_frame) return {};
    }
    if (end > max_render_frames) {
        return std::unexpected(extent_error(ExtentError{fmt::format("a note of '{}'", note.sound), end}));
    }
    if (auto ok = hold_frames(end); !ok) return ok;
    // Taken after hold_frames, which may move the buffer.
    float* dst = out.data() + 2 * start_frame;
    std::uint64_t count = end - start_frame;
    float buf[1024];
    // The voice is drained in pieces of at most 1024 samples, so 2500 frames come as 1024, 1024
    // and 452. A short piece means the voice has ended. Samples are added, not stored, because
    // notes overlap.
    for (std::uint64_t done = 0; done < count;) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, std::size(buf)));
        std::size_t got = voice.fill(std::span<float>(buf, want));
        for (std::size_t i = 0; i < got; ++i) {
            dst[2 * (done + i)] += buf[i] * left_gain_;
            dst[2 * (done + i) + 1] += buf[i] * right_gain_;
        }
        done += got;
        if (got < want) break;
    }
    return {};
}

// Renders the next note and tells whether more are left, so the caller loops until false or an
// error. An error leaves next_note where it was.
std::expected<bool, PlayerError> LayerRender::step() {
    if (next_note >= notes_.size()) return false;
    const VoicedNote& v = notes_[next_note];
    const Note& note = v.note;
    const Sound* found = bank_.sound(note.sound);
    // A sound with a voice is sung: its index is set aside for render_voice_notes, which runs once
    // the other notes are done.
    if (found && !found->voice.empty()) {
        sung_notes.push_back(next_note++);
        return next_note < notes_.size();
    }
    if (!found && !default_instrument(note.sound)) {
        return std::unexpected(PlayerError(PlayerError::Kind::UnknownSound, note.sound));
    }
    auto sound = resolve_sound(bank_, note.sound);
    if (!sound) return std::unexpected(sound.error());
    // The sound here is the note's own copy, so its arpeggio can replace the sound's without
    // touching other notes.
    if (!note.parts().arpeggio.offsets.empty()) sound->arpeggio = note.parts().arpeggio;
    auto [r1, r2] = note_random(note);
    // With a detune of 0.1 and r1 of -0.5 the pitch moves by -0.05; with a volume jitter of 0.2
    // and r2 of 0.5 the gain factor is 1.1.
    float offset = sound->detune * r1;
    float factor = 1.0f + r2 * sound->vol_jitter;
    std::uint64_t start_frame = frame_of_seconds(tempo_.seconds_at(note.start));
    if (start_frame > max_render_frames) {
        return std::unexpected(extent_error(ExtentError{fmt::format("a note of '{}'", note.sound), start_frame}));
    }
    // A sound may have both parts, and they add up. The sampled part must go first, since the
    // synthesised one takes the sound away.
    if (!sound->samples.empty()) {
        if (auto ok = sampled_part(v, *sound, offset, factor, start_frame); !ok) return std::unexpected(ok.error());
    }
    if (!sound->harmonics.empty() || sound->noise != 0) {
        if (auto ok = synth_part(v, std::move(*sound), offset, factor, start_frame); !ok) {
            return std::unexpected(ok.error());
        }
    }
    ++next_note;
    return next_note < notes_.size();
}

namespace {

// Flattens one layer, drops what a window doesn't need, renders the rest and fits the length to
// the loop. The result has pan applied but neither the layer's volume, which the mixer applies as
// a gain, nor its effects.
std::expected<std::vector<float>, PlayerError> render_layer_in(const Layer& layer, const DocumentBank& bank,
                                                               const std::optional<std::filesystem::path>& base,
                                                               const Tempo& tempo, RenderShared& shared,
                                                               const std::optional<RenderWindow>& window) {
    if (auto own = layer_frames(layer, tempo); !own) return std::unexpected(extent_error(own.error()));
    float pan = std::clamp(layer.pan, -1.0f, 1.0f);
    // Equal power panning: -1..1 becomes an angle from 0 to a quarter turn. In the centre both
    // gains are about 0.707, and at -1 the left is 1 and the right 0, so the sum of their squares
    // stays 1.
    float angle = (pan + 1.0f) * 0.7853982f;
    float left = std::cos(angle), right = std::sin(angle);
    auto tuning = named_tuning(bank, layer.parts().tuning);
    if (!tuning) tuning = twelve_tone();
    std::optional<std::uint64_t> loop_end;
    if (layer.parts().loop_length) {
        float seconds = tempo.seconds_at(*layer.parts().loop_length);
        auto checked = checked_frames(static_cast<double>(seconds), fmt::format("the loop of layer '{}'", layer.name));
        if (!checked) return std::unexpected(extent_error(checked.error()));
        loop_end = frame_of_seconds(seconds);
    }
    std::vector<VoicedNote> notes;
    std::vector<std::string> names;
    if (auto ok = flatten_checked(layer, std::nullopt, tuning, nullptr, 0, 0, layer.root, bank, names, notes, &tempo);
        !ok) {
        return std::unexpected(ok.error());
    }
    // Noted before the window drops notes, so that a layer emptied by the window can be told from
    // one that had none.
    const bool had_notes = !notes.empty();
    // A looping layer is rendered whole, since its loop can bring any of its notes into the
    // window. Otherwise a note stays if it starts before the window's end and its release ends no
    // more than a second before the window's start: for a window from 10 to 20, one ending at 9.5
    // stays and one ending at 8.5 goes.
    if (window && !loop_end) {
        std::erase_if(notes, [&](const VoicedNote& v) {
            const Sound* s = bank.sound(v.note.sound);
            double release = s ? base::max_ignore_nan(s->release.duration, 0.0f) : 0.0;
            double start = tempo.seconds_at(v.note.start);
            double end = tempo.seconds_at(v.note.start + v.note.duration()) + release;
            return !(start < window->to) || end < window->from - 1.0;
        });
    }
    // Reserve (not size) the buffer for the synthesised notes' extent, so it is not moved again
    // and again as notes extend it; its length still follows the last frame written.
    std::uint64_t extent = 0;
    for (const auto& v : notes) {
        const Sound* s = bank.sound(v.note.sound);
        float release = s ? s->release.duration : 0.0f;
        float end = tempo.seconds_at(v.note.start + v.note.duration()) + base::max_ignore_nan(release, 0.0f);
        extent = std::max(extent, frame_of_seconds(end) + 1);
    }
    // A window's notes are cut where it ends, as a loop cuts them.
    std::optional<std::uint64_t> cut = loop_end;
    if (window && !loop_end) cut = frame_of_seconds(static_cast<float>(window->to));
    if (cut) extent = std::min(extent, *cut);
    LayerRender render(bank, base, tempo, std::move(notes), left, right, cut, shared);
    // A refusal here is not an error: the buffer then grows in hold_frames, which reports the
    // budget if it really runs out.
    if (extent <= max_render_frames && shared.reserve(extent * 2 * sizeof(float))) {
        render.out.reserve(static_cast<std::size_t>(extent * 2));
        advise_huge_pages(render.out);
    }
    for (;;) {
        auto more = render.step();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
    }
    if (auto ok = render.render_voice_notes(); !ok) return std::unexpected(ok.error());
    // A loop's buffer must be exactly as long as the loop, because the mixer wraps at the buffer's
    // end. Silence is added when the notes stop early.
    if (loop_end) {
        if (auto ok = render.hold_frames(*loop_end); !ok) return std::unexpected(ok.error());
        render.out.resize(static_cast<std::size_t>(saturating_double(*loop_end)));
    }
    // One silent frame stands for a layer whose notes all lie outside the window; an empty buffer
    // would leave it without a slot in the mixer.
    if (window && had_notes && render.out.empty()) render.out.assign(2, 0.0f);
    // A member is not moved implicitly on return, so without std::move the whole buffer would be
    // copied.
    return std::move(render.out);
}

} // namespace

// Without a shared state the layer gets a budget and sample store of its own, which end with the
// call.
std::expected<std::vector<float>, PlayerError> render_layer(const Layer& layer, const DocumentBank& bank,
                                                            const std::optional<std::filesystem::path>& base,
                                                            const Tempo& tempo, RenderShared* shared,
                                                            std::optional<RenderWindow> window) {
    if (shared) return render_layer_in(layer, bank, base, tempo, *shared, window);
    RenderShared own;
    return render_layer_in(layer, bank, base, tempo, own, window);
}

std::expected<std::vector<float>, PlayerError> render_layer_buffer(const Layer& layer, const DocumentBank& bank,
                                                                   const std::optional<std::filesystem::path>& base,
                                                                   const Tempo& tempo, const Params& params,
                                                                   RenderShared* shared, std::optional<RenderWindow> window) {
    auto out = render_layer(layer, bank, base, tempo, shared, window);
    if (!out) return out;
    // The effects run in place over the finished stereo buffer. They are resolved after rendering,
    // so an error in the notes is reported before one in the effects.
    auto chain = apply_layer_effects(layer.parts().effects, tempo, bank);
    if (!chain) return std::unexpected(chain.error());
    track::player::effects::apply_effects(*out, *chain, 44100, params);
    return out;
}

namespace {

// One buffer that the alike layers of a threaded render are added into, in layer order, so the
// sum is the same float for float as the mix adding them one by one. A layer rendered before its
// turn waits, parked, for the ones before it; whoever adds the one in turn adds those after it.
struct LayerSum {
    // Guards the other members of the sum. added is the place whose turn is next, and room is
    // signalled after each round of adding.
    std::mutex mutex;
    std::condition_variable room;
    std::size_t added = 0;
    std::vector<float> buffer;
    // By place in the sum: the layer's index and its buffer (none when its render failed).
    std::map<std::size_t, std::pair<std::size_t, std::shared_ptr<const std::vector<float>>>> parked;
};

// All but the name: a layer equal to another in these renders the same buffer, float for float
// (the notes' jitter comes from the notes themselves), so a song of copied layers renders each once.
auto sounding_body(const Layer& l) {
    // The tuple holds references, so the layer must outlive it. A new layer field that affects the
    // sound belongs in this list; without it, layers that differ in that field alone would pass
    // for copies.
    return std::tie(l.volume, l.parts().volume_binding, l.mute, l.solo, l.parts().loop_length, l.pan, l.parts().loop_skip, l.notes,
                    l.motif_instances, l.parts().subtrack_instances, l.parts().effects, l.parts().tuning, l.root);
}

// The buffer a rendered layer of a sum holds until it is added, and, for a layer with copies,
// until its last copy is added too; the budget gets its bytes back when the last holder lets go.
using HeldBuffer = std::shared_ptr<const std::vector<float>>;

HeldBuffer hold(std::vector<float> buffer, RenderShared& shared) {
    // The capacity is read before the buffer is moved from. The deleter refers to shared, so
    // shared must outlive every holder; in the threaded render it is declared ahead of the sums
    // and copies and so is destroyed after them.
    const std::uint64_t bytes = buffer.capacity() * sizeof(float);
    return HeldBuffer(new std::vector<float>(std::move(buffer)), [&shared, bytes](const std::vector<float>* b) {
        delete b;
        shared.release(bytes);
    });
}

// The first of each set of copies publishes its buffer here for the others. What it keeps for
// them is held to an eighth of the render's budget, so the renders keep the rest; past that a
// copy renders on its own.
struct CopiedLayers {
    struct Entry {
        bool published = false;
        HeldBuffer buffer; // null once every copy took it, when it did not fit, or when the render failed
        // How many copies have yet to call take; counted up while copies are looked for, before
        // any worker starts.
        std::size_t left = 0;
    };
    std::mutex mutex;
    std::condition_variable ready;
    std::map<std::size_t, Entry> of_first;
    std::uint64_t kept_bytes = 0, most_bytes = 0;

    // Must be called for every first layer, even with a null buffer after a failure, or its copies
    // would wait for ever. A buffer that would pass the limit is published as null: with a budget
    // of 8 GiB, 1 GiB may be kept.
    void publish(std::size_t first, HeldBuffer buffer) {
        {
            std::lock_guard lock(mutex);
            Entry& e = of_first.at(first);
            e.published = true;
            if (buffer && kept_bytes + bytes_of(*buffer) <= most_bytes) {
                kept_bytes += bytes_of(*buffer);
                e.buffer = std::move(buffer);
            }
        }
        ready.notify_all();
    }
    // The first's buffer once it is rendered; null where the copy renders on its own.
    HeldBuffer take(std::size_t first) {
        std::unique_lock lock(mutex);
        Entry& e = of_first.at(first);
        ready.wait(lock, [&] { return e.published; });
        HeldBuffer b = e.buffer;
        if (--e.left == 0 && e.buffer) {
            kept_bytes -= bytes_of(*e.buffer);
            e.buffer.reset();
        }
        return b;
    }
    static std::uint64_t bytes_of(const std::vector<float>& b) { return b.capacity() * sizeof(float); }
};

// Layers summed together share a key; none for a layer that keeps its own buffer.
std::optional<std::uint32_t> sum_key(const Layer& layer) {
    // A loop needs its own length and wrap point, and a bound volume its own gain, so these layers
    // stay apart. The others group by the exact bits of their volume, since one gain will serve
    // the whole sum.
    if (layer.parts().loop_length || layer.parts().volume_binding) return std::nullopt;
    return std::bit_cast<std::uint32_t>(layer.volume);
}

// The caller holds the sum's mutex. If the budget refuses the growth, the sum is left as it was.
std::expected<void, PlayerError> add_into(LayerSum& sum, const std::vector<float>& buffer, RenderShared& shared) {
    std::vector<float>& out = sum.buffer;
    if (buffer.size() > out.size()) {
        if (buffer.size() > out.capacity() && !shared.reserve((buffer.size() - out.capacity()) * sizeof(float))) {
            return std::unexpected(over_budget(shared));
        }
        out.resize(buffer.size(), 0.0f);
    }
    // Four at a time in vector registers: a song of thousands of layers spends its first quarter
    // second mostly here. Each sample is still the same float sum, in the same order.
    using Four = float __attribute__((vector_size(16)));
    float* o = out.data();
    const float* b = buffer.data();
    const std::size_t n = buffer.size(), blocks = n - n % 4;
    for (std::size_t i = 0; i < blocks; i += 4) {
        Four x, y;
        // memcpy makes the load valid at any address, while reading through a pointer to the
        // vector type would require 16-byte alignment.
        std::memcpy(&x, o + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        x += y;
        std::memcpy(o + i, &x, sizeof x);
    }
    // The rest that fills no block of four: with 10 samples, 8 go above and 2 here.
    for (std::size_t i = blocks; i < n; ++i) o[i] += b[i];
    return {};
}

} // namespace

// Plans which layers share a sum and which are copies, renders them on a set of workers, then
// gives back one entry per layer. A layer that is left out, or was added to an earlier one's sum,
// has no buffer of its own.
std::expected<LayerBuffers, PlayerError> render_layers_threaded(std::span<const std::shared_ptr<const Layer>> layers,
                                                                const DocumentBank& bank,
                                                                const std::optional<std::filesystem::path>& base,
                                                                const Tempo& tempo, const Params& params,
                                                                bool respect_mute_solo,
                                                                const ThreadedRenderOptions& options) {
    bool any_solo = false;
    if (respect_mute_solo) {
        for (const auto& l : layers) any_solo = any_solo || l->solo;
    }
    auto rendered = [&](const Layer& layer) {
        // Mute wins over solo: a layer with both stays silent, yet its solo still silences the
        // layers without one.
        return !respect_mute_solo || (!layer.mute && (!any_solo || layer.solo));
    };
    // Each summed layer's sum and its place among that sum's layers.
    struct Member {
        std::size_t sum, place;
    };
    std::vector<std::optional<Member>> members(layers.size());
    std::vector<std::size_t> heads; // the first layer of each sum, where its buffer goes
    RenderShared shared;
    shared.budget = options.memory_budget;
    CopiedLayers copies;
    copies.most_bytes = options.memory_budget / 8;
    // For a summed layer that copies an earlier one of its sum, that one's index.
    std::vector<std::optional<std::size_t>> copy_of(layers.size());
    if (options.sum_alike) {
        std::map<std::uint32_t, std::size_t> sum_of;
        std::vector<std::size_t> sizes;
        // The first layers of each sum by a hash of their text, to find copies among.
        std::unordered_map<std::size_t, std::vector<std::size_t>> firsts;
        std::string text;
        for (std::size_t i = 0; i < layers.size(); ++i) {
            auto key = rendered(*layers[i]) ? sum_key(*layers[i]) : std::nullopt;
            if (!key) continue;
            // Sums are numbered in order of first appearance. Volumes 0.5, 0.8, 0.5 give two sums
            // with heads 0 and 1, and the third layer gets place 1 in sum 0.
            auto [it, fresh] = sum_of.try_emplace(*key, heads.size());
            if (fresh) {
                heads.push_back(i);
                sizes.push_back(0);
            }
            members[i] = Member{it->second, sizes[it->second]++};
            text.clear();
            layers[i]->serialize(text);
            // The hash just narrows the search; the comparison of sum and sounding body decides,
            // so a collision cannot turn different layers into copies.
            auto& same_text = firsts[std::hash<std::string>{}(text) ^ it->second];
            auto first = std::find_if(same_text.begin(), same_text.end(), [&](std::size_t f) {
                return members[f]->sum == it->second && sounding_body(*layers[f]) == sounding_body(*layers[i]);
            });
            if (first == same_text.end()) {
                same_text.push_back(i);
            } else {
                copy_of[i] = *first;
                ++copies.of_first[*first].left;
            }
        }
    }
    // Sized once and for all, because a LayerSum holds a mutex and can't be moved.
    std::vector<LayerSum> sums(heads.size());
    // hardware_concurrency may return 0, hence the lower bound of 1. The upper bound is kept at 1
    // or more as well, since std::clamp needs its bounds in order.
    const std::size_t count = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, std::max<std::size_t>(layers.size(), 1));
    const std::size_t park_limit = count;
    // No slot is written by more than one worker: a failed render parks a null buffer, so the
    // adding step below skips it and doesn't write a second result. The slots are read after the
    // workers are joined.
    std::vector<std::optional<std::expected<std::vector<float>, PlayerError>>> results(layers.size());
    // As many workers as the machine has threads, each taking the next layer: a song of thousands
    // of small layers does not start a thread for each.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // Behind the window's own threads: a song rendering on every core must not hold its frames.
        (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
        for (std::size_t i = next++; i < layers.size(); i = next++) {
            const Layer& layer = *layers[i];
            if (!rendered(layer)) continue;
            HeldBuffer part;
            if (copy_of[i]) part = copies.take(*copy_of[i]);
            if (!part) {
                // Not a copy, or a copy whose first failed: it renders, and says its own error.
                auto buffer = render_layer_buffer(layer, bank, base, tempo, params, &shared, options.window);
                if (!members[i]) {
                    results[i] = std::move(buffer);
                    continue;
                }
                if (buffer) part = hold(std::move(*buffer), shared);
                else results[i] = std::unexpected(buffer.error());
                // Published before this worker parks its part and perhaps waits, so copies are not
                // held up by the sum. contains needs no lock, as no key is added once the workers
                // run.
                if (!copy_of[i] && copies.of_first.contains(i)) copies.publish(i, part);
            }
            LayerSum& sum = sums[members[i]->sum];
            std::unique_lock lock(sum.mutex);
            // A failed layer is parked too, as null; without it the sum would stop at its place
            // and the later ones would never be added.
            sum.parked.emplace(members[i]->place, std::pair(i, std::move(part)));
            // Adds the unbroken run from the place in turn: with places 3 and 4 parked and 2
            // arriving, all three are added and added becomes 5. If 2 is still missing, nothing
            // happens here.
            for (auto it = sum.parked.begin(); it != sum.parked.end() && it->first == sum.added;
                 it = sum.parked.erase(it), ++sum.added) {
                auto& [index, samples] = it->second;
                if (!samples) continue;
                if (auto ok = add_into(sum, *samples, shared); !ok) results[index] = std::unexpected(ok.error());
            }
            sum.room.notify_all();
            // Layers are taken in order, so the one in turn is rendering: a slow one holds no
            // more than a worker's count of later ones waiting.
            sum.room.wait(lock, [&] { return sum.parked.size() <= park_limit; });
        }
    };
    {
        std::vector<std::jthread> workers;
        workers.reserve(count);
        for (std::size_t k = 0; k < count; ++k) {
            try {
                workers.emplace_back(work);
            } catch (const std::system_error&) {
                std::fputs("failed to spawn thread\n", stderr);
                std::abort();
            }
        }
    } // every worker is joined here
    // The sum goes to its first layer's slot unless that slot holds an error, which must survive
    // to be returned below.
    for (std::size_t s = 0; s < heads.size(); ++s) {
        if (!results[heads[s]]) results[heads[s]] = std::move(sums[s].buffer);
    }
    LayerBuffers out;
    out.reserve(layers.size());
    for (auto& r : results) {
        if (!r) {
            out.emplace_back(std::nullopt);
            continue;
        }
        // Going through in layer order makes the reported error that of the earliest failing
        // layer, whichever worker failed first in time.
        if (!*r) return std::unexpected(r->error());
        out.emplace_back(std::move(**r));
    }
    return out;
}

// Makes one slot per layer, holding the index of its mixer layer or nothing when it has no
// samples. mixer_layers and target_gains grow together, so the same index serves both. The buffers
// are taken by value and their samples moved on.
MixerSetup build_mixer_from(std::span<const std::shared_ptr<const Layer>> layers, LayerBuffers buffers,
                            const Tempo& tempo, std::uint64_t start_frame, const Params& overrides,
                            const Params& defaults) {
    MixerSetup setup;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const Layer& layer = *layers[i];
        if (i >= buffers.size() || !buffers[i] || buffers[i]->empty()) {
            setup.slots.emplace_back(std::nullopt);
            continue;
        }
        auto& samples = *buffers[i];
        std::uint64_t n = samples.size();
        bool looping = layer.parts().loop_length.has_value();
        std::uint64_t u =
            looping ? saturating_double(frame_of_seconds(tempo.seconds_at(base::max_ignore_nan(layer.parts().loop_skip, 0.0f)))) : 0;
        std::uint64_t w = saturating_double(start_frame);
        std::uint64_t loop_start = std::min(n, u);
        // A start past the end of a looping buffer is wrapped into the loop: with n 1000, u 200
        // and w 1100 it becomes 200 + 100 % 800 = 300. The test u < n also keeps the divisor above
        // zero. Without a loop, the position is held at n below, which is the end.
        if (looping && w >= n && u < n) w = loop_start + (w - n) % (n - loop_start);
        MixerLayer m;
        m.looping = looping;
        m.loop_start = static_cast<std::size_t>(loop_start);
        m.pos = static_cast<std::size_t>(std::min(n, w));
        m.samples = std::move(samples);
        setup.slots.emplace_back(setup.mixer_layers.size());
        setup.mixer_layers.push_back(std::move(m));
        // For a summed buffer this is the first layer's volume, which fits them all because a sum
        // takes just layers of equal volume.
        setup.target_gains.push_back(layer.parts().volume_binding ? eval_volume_binding(*layer.parts().volume_binding, overrides, defaults)
                                                          : layer.volume);
    }
    return setup;
}

} // namespace sulvane
