/*
 * Turns an editable song into packed, reference-counted pieces and back. A layer becomes a head of
 * bytes (two counts, its fields, its first notes) and further runs of bytes; the layers hang in a
 * tree of shared nodes, and the rest of the song is one shared value. Freezing packs a piece first
 * and then compares its bytes with the earlier copy, taking over the earlier allocation when they
 * match. Equality of pointers thus stands for "unchanged" later on, which lets thawing over a live
 * song and comparing two copies skip what they share. Packer and Unpacker must stay exact mirrors
 * of each other.
 */
#include "song_editor/frozen_song.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>
#include <unordered_map>

namespace melvarn {

namespace {

using Notes = std::vector<sulvane::Note>;

// Packing of notes and layer headers: every field in declaration order, small whole floats in a
// byte and other numbers as their bytes, counts as variable-length numbers, texts and lists after their count, an optional as a flag and
// its value, a variant as its index and its alternative. A note leads with a byte of flags for the
// fields that most notes leave as they are (see `NoteFlags`). A field added to one of these structs
// must be added to its list below (a note's to `put_note` and `get_note`).
static_assert(sizeof(sulvane::Note) == 48 && sizeof(sulvane::NoteParts) == 48, "a changed Note needs its packing updated");
static_assert(sizeof(sulvane::Layer) == 96 && sizeof(sulvane::LayerParts) == 48, "a changed Layer needs its packing updated");
static_assert(sizeof(sulvane::MotifInstance) == 168 && sizeof(sulvane::SubtrackInstance) == 176,
              "a changed placement needs its packing updated");
static_assert(sizeof(sulvane::NoteOverride) == 128, "a changed override needs its packing updated");
static_assert(std::variant_size_v<sulvane::Effect> == 12, "a new effect needs its packing");

// Declared without a body, so packing a type that has no field list below fails to compile instead
// of writing something wrong.
template <class T> struct Fields;
// One list serves both directions: `io` is a Packer with a const value or an Unpacker with a
// mutable one, so the order of writing and of reading cannot drift apart.
#define PACKED_FIELDS(Type, ...)                                                                                       \
    template <> struct Fields<Type> {                                                                                  \
        template <class IO, class V> static void each(IO& io, V& v) { io(__VA_ARGS__); }                               \
    }
PACKED_FIELDS(sulvane::CurveKind, v.ease_in, v.ease_out);
PACKED_FIELDS(sulvane::PitchSegment, v.delta, v.length, v.curve);
PACKED_FIELDS(sulvane::WavePoint, v.x, v.y, v.curve);
PACKED_FIELDS(sulvane::Arpeggio, v.offsets, v.rate);
PACKED_FIELDS(sulvane::NoteParts, v.volume_curve, v.text, v.continues_word, v.arpeggio, v.pitch_repeat,
              v.volume_repeat);
PACKED_FIELDS(sulvane::Trim, v.from, v.count);
PACKED_FIELDS(sulvane::NoteOverride, v.index, v.skip, v.pitch, v.start, v.duration, v.glide, v.volume, v.text,
              v.pitch_curve);
PACKED_FIELDS(sulvane::MotifInstance, v.name, v.start, v.sound, v.transpose, v.tuning, v.trim, v.overrides);
PACKED_FIELDS(sulvane::SubtrackInstance, v.name, v.start, v.sound, v.transpose, v.tuning, v.trim, v.overrides);
PACKED_FIELDS(sulvane::VolumeBinding, v.param, v.scale);
PACKED_FIELDS(sulvane::effects::Lowpass, v.cutoff);
PACKED_FIELDS(sulvane::effects::Highpass, v.cutoff);
PACKED_FIELDS(sulvane::effects::LowpassParam, v.max_cutoff, v.min_cutoff, v.param);
PACKED_FIELDS(sulvane::effects::HighpassParam, v.max_cutoff, v.min_cutoff, v.param);
PACKED_FIELDS(sulvane::effects::Echo, v.delay, v.feedback, v.mix);
PACKED_FIELDS(sulvane::effects::Tremolo, v.rate, v.depth);
PACKED_FIELDS(sulvane::effects::Bitcrusher, v.bits);
PACKED_FIELDS(sulvane::effects::Compressor, v.threshold, v.ratio, v.attack, v.release);
PACKED_FIELDS(sulvane::effects::Eq, v.low_db, v.high_db, v.low_freq, v.high_freq);
PACKED_FIELDS(sulvane::effects::DelaySync, v.beats, v.feedback, v.mix);
PACKED_FIELDS(sulvane::effects::Reverb, v.room_size, v.decay, v.mix, v.predelay);
PACKED_FIELDS(sulvane::effects::NamedReverb, v.name);
// The name first, so that it reads back without the rest (`packed_name`); the notes are packed apart.
PACKED_FIELDS(sulvane::LayerParts, v.volume_binding, v.loop_length, v.loop_skip, v.subtrack_instances, v.effects,
              v.tuning);
// A layer's kept note lines are not packed: a thawed layer writes its notes anew.
PACKED_FIELDS(sulvane::Layer, v.name, v.volume, v.mute, v.solo, v.pan, v.root, v.motif_instances, v.held_parts);
#undef PACKED_FIELDS

// The byte before a float packed whole; bytes below it are the small whole numbers -64 to 63.
constexpr unsigned char whole_float_mark = 0x80;

// What a packed note's first byte tells: which of its fields follow. A note of a run names its
// sound only where it differs from the note before it; the start, pitch and length always follow.
namespace NoteFlags {
constexpr std::uint8_t sound = 1;       // the sound's name follows
constexpr std::uint8_t segments = 2;    // the segments before the last follow
constexpr std::uint8_t last_shape = 4;  // the last segment's delta and curve follow (else +0 and ease)
constexpr std::uint8_t volume = 8;      // the volume follows (else 1)
constexpr std::uint8_t parts = 16;      // the note's parts follow
} // namespace NoteFlags

// Whether the two floats are the same bits: -0 is not 0, and a NaN keeps its payload.
bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// These traits let the standard containers and the compact ones share one branch in `put` and
// `get`; a container not named here would fall through to `Fields` and fail to compile.
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsOptional<sulvane::SlimOptional<T>> : std::true_type {};
template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type {};
template <class T> struct IsVector<sulvane::SlimVector<T>> : std::true_type {};
template <class T> struct IsSparse : std::false_type {};
template <class T> struct IsSparse<pellock::Sparse<T>> : std::true_type {};
template <class T> struct IsVariant : std::false_type {};
template <class... T> struct IsVariant<std::variant<T...>> : std::true_type {};

// Appends values to a string it does not own. Nothing in the output tells types apart, so the
// bytes can be read back only by asking for the same types in the same order.
class Packer {
  public:
    explicit Packer(std::string& out) : out_(out) {}
    // The comma fold runs strictly left to right, so the bytes follow the order of the arguments.
    template <class... T> void operator()(const T&... values) { (put(values), ...); }

  private:
    template <class T> void put(const T& value) {
        if constexpr (std::is_same_v<T, bool>) {
            put(static_cast<std::uint8_t>(value));
        } else if constexpr (std::is_same_v<T, std::size_t> || std::is_same_v<T, std::uint32_t>) {
            put_size(value);
        } else if constexpr (std::is_same_v<T, float>) {
            // Beats, pitches and levels are mostly small whole numbers: those take one byte below
            // `whole_float_mark`, every other value (-0 and NaN among them) the mark and its bytes.
            if (std::fabs(value) < 64 && value == std::trunc(value) && !(value == 0 && std::signbit(value))) {
                out_ += static_cast<char>(static_cast<int>(value) + 64);
            } else {
                out_ += static_cast<char>(whole_float_mark);
                char bytes[sizeof value];
                std::memcpy(bytes, &value, sizeof value);
                out_.append(bytes, sizeof value);
            }
        } else if constexpr (std::is_arithmetic_v<T>) {
            // The bytes go out in the machine's own order, and `get` copies them back the same
            // way.
            char bytes[sizeof(T)];
            std::memcpy(bytes, &value, sizeof(T));
            out_.append(bytes, sizeof(T));
        } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, sulvane::Name>) {
            put_size(value.size());
            out_ += std::string_view(value);
        } else if constexpr (IsOptional<T>::value) {
            put(value.has_value());
            if (value) put(*value);
        } else if constexpr (IsSparse<T>::value) {
            // What is written is whether the value is held, not whether it differs from a default,
            // so a held value that equals the default still packs differently from one that is not
            // held.
            put(value.held());
            if (value.held()) put(value.get());
        } else if constexpr (IsVector<T>::value) {
            put_size(value.size());
            for (const auto& v : value) put(v);
        } else if constexpr (IsVariant<T>::value) {
            // The index has to come first, because the reader must know which alternative to
            // create before it can read its fields.
            put_size(value.index());
            std::visit([&](const auto& v) { put(v); }, value);
        } else if constexpr (std::is_same_v<T, sulvane::Note>) {
            put_note(value);
        } else {
            Fields<T>::each(*this, value);
        }
    }
    // Writes the flags, then the fields they announce, in the order in which `get_note` takes
    // them. A plain note that repeats the sound before it comes to one flag byte plus its start,
    // pitch and last length.
    void put_note(const sulvane::Note& note) {
        // The first note of a packer has no predecessor, so its sound is written; this is what
        // makes a run readable without the run before it.
        const bool new_sound = !previous_sound_ || !(*previous_sound_ == note.sound);
        const bool last_shape =
            !same_bits(note.last_segment.delta, 0) || !(note.last_segment.curve == sulvane::CurveKind::ease());
        const auto flags = static_cast<std::uint8_t>(
            (new_sound ? NoteFlags::sound : 0) | (note.segments.empty() ? 0 : NoteFlags::segments) |
            (last_shape ? NoteFlags::last_shape : 0) | (same_bits(note.volume, 1) ? 0 : NoteFlags::volume) |
            (note.held_parts.held() ? NoteFlags::parts : 0));
        put(flags);
        if (new_sound) put(note.sound);
        // Keeps a pointer into the note rather than a copy of the name, so a note must stay in
        // place until the next one has been packed.
        previous_sound_ = &note.sound;
        put(note.start);
        put(note.pitch);
        if (flags & NoteFlags::segments) put(note.segments);
        if (last_shape) {
            put(note.last_segment.delta);
            put(note.last_segment.curve);
        }
        put(note.last_segment.length);
        if (flags & NoteFlags::volume) put(note.volume);
        if (flags & NoteFlags::parts) put(note.parts());
    }
    // Seven bits to a byte, lowest first, with the high bit set while more follow. 300 becomes
    // 0xAC 0x02: its low seven bits are 44, marked as 0xAC, and 300 >> 7 leaves 2. Zero still
    // takes one byte.
    void put_size(std::size_t n) {
        while (n >= 0x80) {
            out_ += static_cast<char>((n & 0x7f) | 0x80);
            n >>= 7;
        }
        out_ += static_cast<char>(n);
    }
    std::string& out_;
    // The sound of the note packed last: notes of one packer (a run) follow on from it.
    const sulvane::Name* previous_sound_ = nullptr;
};

// Reads what `Packer` wrote, from the front of `in`.
class Unpacker {
  public:
    // The view must outlive the reader and hold exactly what a Packer wrote, since the reads below
    // take lengths and counts from the bytes without checking them against the end.
    explicit Unpacker(std::string_view in) : in_(in) {}
    [[nodiscard]] bool done() const { return at_ == in_.size(); }
    [[nodiscard]] std::size_t at() const { return at_; }
    template <class... T> void operator()(T&... values) { (get(values), ...); }
    [[nodiscard]] std::size_t size() {
        std::size_t n = 0;
        for (int shift = 0;; shift += 7) {
            auto byte = static_cast<unsigned char>(in_[at_++]);
            // Widening before the shift keeps the bits of counts that need more than 32. For 0xAC
            // 0x02 this adds 44 and then 2 << 7, giving 300.
            n |= static_cast<std::size_t>(byte & 0x7f) << shift;
            if (byte < 0x80) return n;
        }
    }

  private:
    template <class T> void get(T& value) {
        if constexpr (std::is_same_v<T, bool>) {
            std::uint8_t byte = 0;
            get(byte);
            value = byte != 0;
        } else if constexpr (std::is_same_v<T, std::size_t> || std::is_same_v<T, std::uint32_t>) {
            value = static_cast<T>(size());
        } else if constexpr (std::is_same_v<T, float>) {
            const auto byte = static_cast<unsigned char>(in_[at_++]);
            // Undoes the shift by 64 in `put`: byte 69 reads as 5. A byte from the mark upwards
            // means that the float's own bytes follow.
            if (byte < whole_float_mark) {
                value = static_cast<float>(static_cast<int>(byte) - 64);
            } else {
                std::memcpy(&value, in_.data() + at_, sizeof value);
                at_ += sizeof value;
            }
        } else if constexpr (std::is_arithmetic_v<T>) {
            std::memcpy(&value, in_.data() + at_, sizeof(T));
            at_ += sizeof(T);
        } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, sulvane::Name>) {
            std::size_t n = size();
            value = in_.substr(at_, n);
            at_ += n;
        } else if constexpr (IsOptional<T>::value) {
            bool present = false;
            get(present);
            // `emplace` creates the value first so that its fields can be read in place. The other
            // branch clears whatever the target held before, so the result does not depend on its
            // defaults.
            if (present) get(value.emplace());
            else value.reset();
        } else if constexpr (IsSparse<T>::value) {
            bool held = false;
            get(held);
            if (held) get(value.edit());
            else value.set({});
        } else if constexpr (IsVector<T>::value) {
            // The elements are created before they are filled; the count is used up here, so the
            // loop starts at the first element's bytes.
            value.resize(size());
            for (auto& v : value) get(v);
        } else if constexpr (IsVariant<T>::value) {
            get_alternative(value, size(), std::make_index_sequence<std::variant_size_v<T>>{});
        } else if constexpr (std::is_same_v<T, sulvane::Note>) {
            get_note(value);
        } else {
            Fields<T>::each(*this, value);
        }
    }
    // Assigns each packed field whether its flag is set or not, so the note comes out the same
    // whatever it held before. The defaults used for absent fields must match the ones `put_note`
    // tests for.
    void get_note(sulvane::Note& note) {
        std::uint8_t flags = 0;
        get(flags);
        // Without the flag the name from the preceding note stays in place and is used again. A
        // reader therefore has to start at the beginning of a run, where the flag is set.
        if (flags & NoteFlags::sound) get(previous_sound_);
        note.sound = previous_sound_;
        get(note.start);
        get(note.pitch);
        if (flags & NoteFlags::segments) get(note.segments);
        else note.segments.clear();
        if (flags & NoteFlags::last_shape) {
            get(note.last_segment.delta);
            get(note.last_segment.curve);
        } else {
            note.last_segment.delta = 0;
            note.last_segment.curve = sulvane::CurveKind::ease();
        }
        get(note.last_segment.length);
        if (flags & NoteFlags::volume) get(note.volume);
        else note.volume = 1;
        if (flags & NoteFlags::parts) get(note.edit_parts());
        else note.held_parts.set({});
    }
    // Turns the index read at run time into a compile-time one: the fold tries I = 0, 1, 2 and so
    // on, and stops at the match after creating that alternative and reading its fields into it.
    template <class V, std::size_t... I> void get_alternative(V& value, std::size_t index, std::index_sequence<I...>) {
        (void)((index == I ? (get(value.template emplace<I>()), true) : false) || ...);
    }

    std::string_view in_;
    std::size_t at_ = 0;
    // A name of its own rather than a pointer, because the notes being read sit in a vector that
    // the caller is still growing.
    sulvane::Name previous_sound_;
};

// The layer without its notes, packed.
std::string pack_header(const sulvane::Layer& layer) {
    std::string out;
    Packer packer(out);
    Fields<sulvane::Layer>::each(packer, layer);
    return out;
}

// Works because the field list of a layer begins with its name: a length, then the characters. The
// result points into `header`, so nothing is copied or allocated.
std::string_view packed_name(std::string_view header) {
    Unpacker in(header);
    std::size_t n = in.size();
    return header.substr(in.at(), n);
}

// A frozen layer's head read apart: its note count, its packed fields and its first run.
struct Head {
    std::size_t notes = 0;
    std::string_view fields, first_run;
};
Head read_head(std::string_view head) {
    Unpacker in(head);
    // The two counts must be read in the order `freeze_layer` writes them. With 200 bytes of
    // fields and 20 notes the head starts 0xC8 0x01 0x14, so the fields begin at byte 3 and the
    // first run at byte 203.
    const std::size_t length = in.size();
    Head out;
    out.notes = in.size();
    out.fields = head.substr(in.at(), length);
    out.first_run = head.substr(in.at() + length);
    return out;
}

// The view stays good while some copy of the layer holds its head.
std::string_view frozen_name(const FrozenLayer& layer) { return packed_name(read_head(layer.head.view()).fields); }

const std::shared_ptr<const std::string>& empty_text() {
    // One allocation made at first use, which default-made texts then share.
    static const auto empty = std::make_shared<const std::string>();
    return empty;
}

// `layer` frozen, sharing with `previous` every run equal to its own; the runs before note
// `known` are taken to be equal without looking at them (an edit told where it lies).
FrozenLayer freeze_layer(sulvane::Layer& layer, const FrozenLayer* before, std::size_t known = 0) {
    FrozenLayer out;
    // The notes are held here while the layer is packed and given back by `Restore` on each way
    // out, an exception from an allocation included. `notes` is declared before `restore`, so it
    // is still alive when that destructor runs.
    Notes notes = std::move(layer.notes);
    layer.notes.clear();
    struct Restore {
        sulvane::Layer& layer;
        Notes& notes;
        ~Restore() { layer.notes = std::move(notes); }
    } restore{layer, notes};
    const std::size_t size = FrozenSong::notes_per_chunk;
    // Rounded up: 40 notes make runs of 16, 16 and 8, and no notes make no run at all.
    const std::size_t count = (notes.size() + size - 1) / size;
    // Each run is packed apart, so that it reads back alone and compares with the same run of another copy.
    auto pack_run = [&](std::string& to, std::size_t c) {
        Packer packer(to);
        for (std::size_t i = c * size; i < std::min(notes.size(), (c + 1) * size); ++i) packer(notes[i]);
    };
    const std::string fields = pack_header(layer);
    std::string head;
    Packer packer(head);
    // The note count is part of the head, so adding or removing a note renews the head even when
    // the change lies in a late run.
    packer(fields.size(), notes.size());
    head += fields;
    if (count > 0) pack_run(head, 0);
    // The head is packed and compared whatever `known` says, so a changed field or a change among
    // the first 16 notes is found here.
    bool all_shared = before && before->head.view() == head;
    out.head = all_shared ? before->head : PackedBytes(head);
    const std::size_t later = count > 0 ? count - 1 : 0;
    all_shared = all_shared && later == before->runs.size();
    // Runs after the first that the edit left alone, known without a look.
    const std::size_t kept = before ? std::min({known / size > 0 ? known / size - 1 : 0, later, before->runs.size()}) : 0;
    out.runs.reserve(later);
    for (std::size_t r = 0; r < kept; ++r) out.runs.push_back(before->runs[r]);
    std::string packed;
    for (std::size_t r = kept; r < later; ++r) {
        packed.clear();
        pack_run(packed, r + 1);
        // Runs are compared by position. A note inserted early shifts those behind it, so the runs
        // after it usually have to be stored anew, while a note changed in place renews just its
        // own run.
        if (before && r < before->runs.size() && before->runs[r].view() == packed) {
            out.runs.push_back(before->runs[r]);
        } else {
            out.runs.emplace_back(packed);
            all_shared = false;
        }
    }
    // Nothing differs, so the earlier layer itself is returned and `==` between the two holds by
    // shared pointers.
    if (all_shared) return *before;
    return out;
}

// Unlike `==` on frozen layers, this also finds equal bytes in separate allocations, as when the
// two were frozen without knowledge of each other. The pointer test comes first because it is
// cheap.
bool same_layer(const FrozenLayer& a, const FrozenLayer& b) {
    if (a == b) return true;
    if (!(a.head == b.head) || a.runs.size() != b.runs.size()) return false;
    for (std::size_t i = 0; i < a.runs.size(); ++i)
        if (!(a.runs[i] == b.runs[i])) return false;
    return true;
}

bool same_layer_lists(const FrozenLayers& a, const FrozenLayers& b) {
    if (&a == &b) return true;
    // Lists of one size have trees of one shape, which the paired walk in `each_unshared` relies
    // on.
    if (a.size() != b.size()) return false;
    bool same = true;
    // The walk cannot be stopped early, but once `same` is false the remaining layers are no
    // longer compared.
    a.each_unshared(b, [&](std::size_t, const auto& x, const auto& y) { same = same && same_layer(x, y); });
    return same;
}

FrozenLayers freeze_layers(std::vector<sulvane::Layer>& layers, const FrozenLayers* previous) {
    std::vector<FrozenLayer> out;
    out.reserve(layers.size());
    // The previous layers by name, made only once a layer is not where it was.
    std::optional<std::unordered_map<std::string_view, std::size_t>> by_name;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        // A poor match costs sharing, not correctness: `freeze_layer` is called without `known`
        // here and compares the bytes of everything it takes over.
        const FrozenLayer* match = nullptr;
        if (previous) {
            // The same position first: most edits leave the order of layers alone.
            if (i < previous->size() && frozen_name((*previous)[i]) == layers[i].name) {
                match = &(*previous)[i];
            } else {
                if (!by_name) {
                    by_name.emplace();
                    // Runs from the last layer to the first, so that among layers of the same name
                    // the earliest is written last and wins. The keys point into the heads held by
                    // `previous`, which outlives the map.
                    for (std::size_t j = previous->size(); j-- > 0;)
                        (*by_name)[frozen_name((*previous)[j])] = j;
                }
                if (auto found = by_name->find(layers[i].name); found != by_name->end())
                    match = &(*previous)[found->second];
            }
        }
        out.push_back(freeze_layer(layers[i], match));
    }
    return FrozenLayers(std::move(out));
}

sulvane::Layer thaw_layer(const FrozenLayer& frozen) {
    sulvane::Layer layer;
    const Head head = read_head(frozen.head.view());
    Unpacker fields(head.fields);
    Fields<sulvane::Layer>::each(fields, layer);
    layer.notes.reserve(head.notes);
    auto thaw_run = [&](std::string_view run) {
        // A fresh reader for each run matches the fresh Packer that wrote it, so the remembered
        // sound starts over. A layer without notes has an empty first run, and the loop does not
        // start.
        Unpacker in(run);
        while (!in.done()) in(layer.notes.emplace_back());
    };
    thaw_run(head.first_run);
    for (const auto& run : frozen.runs) thaw_run(run.view());
    return layer;
}

// Makes `layers`, which hold `from`, hold `to`: layers the two share are left as they are.
void thaw_layers_over(std::vector<sulvane::Layer>& layers, const FrozenLayers& to, const FrozenLayers& from) {
    if (&to == &from) return;
    // With another number of layers the trees may differ in shape and positions no longer pair up,
    // so the whole list is thawed anew.
    if (to.size() != from.size() || layers.size() != from.size()) {
        layers.clear();
        layers.reserve(to.size());
        for (std::size_t i = 0; i < to.size(); ++i) layers.push_back(thaw_layer(to[i]));
        return;
    }
    to.each_unshared(from, [&](std::size_t i, const auto& x, const auto& y) {
        // Layers can share a lowest node's position without sharing the node, so each pair is
        // tested again. The test is by pointer; equal bytes in separate allocations are thawed
        // once more, with the same result.
        if (!(x == y)) layers[i] = thaw_layer(x);
    });
}

} // namespace

SharedText::SharedText() : text_(empty_text()) {}

// Header of an allocation whose text begins right behind it, at `this + 1`.
struct PackedBytes::Block {
    std::atomic<std::size_t> holders;
    std::size_t size;
    [[nodiscard]] char* bytes() { return reinterpret_cast<char*>(this + 1); }
};

PackedBytes::PackedBytes(std::string_view bytes) {
    // Header and bytes come from one raw allocation, and the count starts at 1 for the object
    // being made. Empty input also gets a block, unlike a default-made object.
    void* memory = ::operator new(sizeof(Block) + bytes.size());
    block_ = new (memory) Block{{1}, bytes.size()};
    std::memcpy(block_->bytes(), bytes.data(), bytes.size());
}

PackedBytes::PackedBytes(const PackedBytes& other) noexcept : block_(other.block_) {
    // Relaxed order is enough, since the object copied from already keeps the block alive. A
    // default-made or moved-from object has no block to count.
    if (block_) block_->holders.fetch_add(1, std::memory_order_relaxed);
}

PackedBytes::~PackedBytes() {
    // `fetch_sub` returns the count before the change, so 1 means that this was the last holder.
    // The acquire-release order makes the other holders' use of the block finish before it is
    // freed.
    if (block_ && block_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // The block was built by placement new in raw memory, so it is destroyed by hand and the
        // memory released with the matching plain `operator delete`.
        block_->~Block();
        ::operator delete(block_);
    }
}

std::string_view PackedBytes::view() const {
    if (!block_) return {};
    return {block_->bytes(), block_->size};
}

// Builds the tree from the bottom up. 300 layers give 19 lowest nodes, then 2, then 1 root, so
// `levels_` ends at 2. An empty list keeps a null root.
FrozenLayers::FrozenLayers(std::vector<FrozenLayer> layers) : size_(layers.size()) {
    if (layers.empty()) return;
    // The lowest level, then each level above it, until one node holds everything.
    std::vector<std::shared_ptr<const Node>> level;
    for (std::size_t i = 0; i < layers.size(); i += fanout) {
        auto node = std::make_shared<Node>();
        node->layers.assign(std::make_move_iterator(layers.begin() + std::ptrdiff_t(i)),
                            std::make_move_iterator(layers.begin() + std::ptrdiff_t(std::min(i + fanout, layers.size()))));
        level.push_back(std::move(node));
    }
    while (level.size() > 1) {
        std::vector<std::shared_ptr<const Node>> above;
        for (std::size_t i = 0; i < level.size(); i += fanout) {
            auto node = std::make_shared<Node>();
            node->children.assign(level.begin() + std::ptrdiff_t(i),
                                  level.begin() + std::ptrdiff_t(std::min(i + fanout, level.size())));
            above.push_back(std::move(node));
        }
        level = std::move(above);
        ++levels_;
    }
    root_ = std::move(level.front());
}

// Needs `i` below `size()`. `span` is the number of layers under one child. In a list of 300,
// layer 290 goes through child 290 / 256 = 1, leaving 34, then child 34 / 16 = 2, leaving 2, the
// place in the lowest node.
const FrozenLayer& FrozenLayers::operator[](std::size_t i) const {
    const Node* node = root_.get();
    std::size_t span = 1;
    for (std::size_t l = 0; l < levels_; ++l) span *= fanout;
    for (std::size_t l = levels_; l > 0; --l) {
        node = node->children[i / span].get();
        i %= span;
        span /= fanout;
    }
    return node->layers[i];
}

// Needs `i` below `size()`, and so a root. Lists copied from this one earlier keep their old nodes
// and do not see the change; with 300 layers three nodes are copied.
void FrozenLayers::replace(std::size_t i, FrozenLayer layer) {
    std::size_t span = 1;
    for (std::size_t l = 0; l < levels_; ++l) span *= fanout;
    // Copies of the nodes on the layer's path, from the root down; every other node is shared.
    auto copy = std::make_shared<Node>(*root_);
    Node* node = copy.get();
    root_ = copy;
    for (std::size_t l = levels_; l > 0; --l) {
        auto& child = node->children[i / span];
        auto next = std::make_shared<Node>(*child);
        // The writable pointer is taken before `next` moves into the child, which is a pointer to
        // a const node.
        node = next.get();
        child = std::move(next);
        i %= span;
        span /= fanout;
    }
    node->layers[i] = std::move(layer);
}

FrozenSong::FrozenSong()
    : rest_(std::make_shared<const edit_song::Song>(edit_song::Song::defaults())),
      layers_(std::make_shared<const FrozenLayers>()), other_layers_(layers_) {}

FrozenSong FrozenSong::freeze(edit_song::Song& song, const FrozenSong* previous) {
    FrozenSong out;
    // The layers are frozen while they are still in the song; after this step they are moved out,
    // so that `rest_` neither compares nor copies them.
    out.layers_ = std::make_shared<const FrozenLayers>(freeze_layers(song.layers, previous ? &*previous->layers_ : nullptr));
    out.other_layers_ = std::make_shared<const FrozenLayers>(
        freeze_layers(song.other_layers, previous ? &*previous->other_layers_ : nullptr));
    std::vector<sulvane::Layer> layers = std::move(song.layers);
    std::vector<sulvane::Layer> other = std::move(song.other_layers);
    song.layers.clear();
    song.other_layers.clear();
    struct Restore {
        edit_song::Song& song;
        std::vector<sulvane::Layer>& layers;
        std::vector<sulvane::Layer>& other;
        ~Restore() {
            song.layers = std::move(layers);
            song.other_layers = std::move(other);
        }
    } restore{song, layers, other};
    // `song` has empty layer lists at this point, as does the stored rest, so this compares just
    // the other fields.
    if (previous && *previous->rest_ == song) out.rest_ = previous->rest_;
    else out.rest_ = std::make_shared<const edit_song::Song>(song);
    return out;
}

FrozenSong FrozenSong::refreeze(edit_song::Song& song, std::span<const LayerPlace> places) const {
    // Places name layers by position, so a changed number of layers makes them unusable and the
    // song is frozen in full, still sharing with this copy.
    if (song.layers.size() != layers_->size()) return freeze(song, this);
    FrozenSong out = *this;
    if (places.empty()) return out;
    // Copies a root pointer and two numbers; the nodes stay shared until `replace` copies a path.
    FrozenLayers layers = *layers_;
    for (const LayerPlace& place : places) {
        if (place.layer >= layers.size()) return freeze(song, this);
        // Compares against the working list, not `layers_`, so a second place in the same layer
        // builds on the result of the first.
        auto frozen = freeze_layer(song.layers[place.layer], &layers[place.layer], place.from_note);
        // An unchanged layer is left out of `replace`, which would otherwise copy its path and
        // make shared nodes look different.
        if (!(frozen == layers[place.layer])) layers.replace(place.layer, std::move(frozen));
    }
    out.layers_ = std::make_shared<const FrozenLayers>(std::move(layers));
    return out;
}

edit_song::Song FrozenSong::thaw() const {
    edit_song::Song song = *rest_;
    song.layers.reserve(layers_->size());
    for (std::size_t i = 0; i < layers_->size(); ++i) song.layers.push_back(thaw_layer((*layers_)[i]));
    song.other_layers.reserve(other_layers_->size());
    for (std::size_t i = 0; i < other_layers_->size(); ++i)
        song.other_layers.push_back(thaw_layer((*other_layers_)[i]));
    return song;
}

void FrozenSong::thaw_over(edit_song::Song& song, const FrozenSong& from) const {
    // Compared by pointer, since freezing reuses the earlier rest when nothing in it changed.
    if (rest_ != from.rest_) {
        edit_song::Song rest = *rest_;
        // The live layers move into the new rest before it replaces the song, because the calls
        // below renew only the layers that differ and need the others in place.
        rest.layers = std::move(song.layers);
        rest.other_layers = std::move(song.other_layers);
        song = std::move(rest);
    }
    thaw_layers_over(song.layers, *layers_, *from.layers_);
    thaw_layers_over(song.other_layers, *other_layers_, *from.other_layers_);
}

bool FrozenSong::same_layers(const FrozenSong& other) const {
    return same_layer_lists(*layers_, *other.layers_) && same_layer_lists(*other_layers_, *other.other_layers_);
}

} // namespace melvarn
