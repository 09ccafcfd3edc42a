#include "song_editor/frozen_song.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>
#include <unordered_map>

namespace melvarn {

namespace {

using Notes = std::vector<sulvane::Note>;

// Packing of notes: every field in declaration order, numbers as their bytes, lists and texts
// after their length. A field added to Note must be added to both functions below.
static_assert(sizeof(sulvane::Note) == 184, "a changed Note needs its packing updated");

template <class T> void put(std::string& out, T value) {
    static_assert(std::is_arithmetic_v<T>);
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}
void put_size(std::string& out, std::size_t n) {
    while (n >= 0x80) {
        out += static_cast<char>((n & 0x7f) | 0x80);
        n >>= 7;
    }
    out += static_cast<char>(n);
}
void put_text(std::string& out, const std::string& text) {
    put_size(out, text.size());
    out += text;
}
void put_curve(std::string& out, sulvane::CurveKind curve) {
    put(out, curve.ease_in);
    put(out, curve.ease_out);
}
void put_segment(std::string& out, const sulvane::PitchSegment& s) {
    put(out, s.delta);
    put(out, s.length);
    put_curve(out, s.curve);
}

void pack(std::string& out, const sulvane::Note& note) {
    put_text(out, note.sound);
    put(out, note.start);
    put(out, note.pitch);
    put_size(out, note.segments.size());
    for (const auto& s : note.segments) put_segment(out, s);
    put_segment(out, note.last_segment);
    put(out, note.volume);
    put_size(out, note.volume_curve.size());
    for (const auto& p : note.volume_curve) {
        put(out, p.x);
        put(out, p.y);
        put_curve(out, p.curve);
    }
    put_text(out, note.text);
    put(out, static_cast<std::uint8_t>(note.continues_word));
    put_size(out, note.arpeggio.offsets.size());
    for (float v : note.arpeggio.offsets) put(out, v);
    put(out, note.arpeggio.rate);
    put(out, note.pitch_repeat);
    put(out, note.volume_repeat);
}

// Reads what `pack` wrote, from the front of `in`.
class Unpacker {
  public:
    explicit Unpacker(std::string_view in) : in_(in) {}
    [[nodiscard]] bool done() const { return at_ == in_.size(); }
    sulvane::Note note() {
        sulvane::Note note;
        note.sound = text();
        note.start = get<float>();
        note.pitch = get<float>();
        note.segments.resize(size());
        for (auto& s : note.segments) s = segment();
        note.last_segment = segment();
        note.volume = get<float>();
        note.volume_curve.resize(size());
        for (auto& p : note.volume_curve) {
            p.x = get<float>();
            p.y = get<float>();
            p.curve = curve();
        }
        note.text = text();
        note.continues_word = get<std::uint8_t>() != 0;
        note.arpeggio.offsets.resize(size());
        for (float& v : note.arpeggio.offsets) v = get<float>();
        note.arpeggio.rate = get<float>();
        note.pitch_repeat = get<std::uint32_t>();
        note.volume_repeat = get<std::uint32_t>();
        return note;
    }

  private:
    template <class T> T get() {
        T value;
        std::memcpy(&value, in_.data() + at_, sizeof(T));
        at_ += sizeof(T);
        return value;
    }
    std::size_t size() {
        std::size_t n = 0;
        for (int shift = 0;; shift += 7) {
            auto byte = static_cast<unsigned char>(in_[at_++]);
            n |= static_cast<std::size_t>(byte & 0x7f) << shift;
            if (byte < 0x80) return n;
        }
    }
    std::string text() {
        std::size_t n = size();
        std::string out(in_.substr(at_, n));
        at_ += n;
        return out;
    }
    sulvane::CurveKind curve() {
        sulvane::CurveKind c;
        c.ease_in = get<std::uint8_t>();
        c.ease_out = get<std::uint8_t>();
        return c;
    }
    sulvane::PitchSegment segment() {
        sulvane::PitchSegment s;
        s.delta = get<float>();
        s.length = get<float>();
        s.curve = curve();
        return s;
    }

    std::string_view in_;
    std::size_t at_ = 0;
};

const std::shared_ptr<const std::string>& empty_text() {
    static const auto empty = std::make_shared<const std::string>();
    return empty;
}

// `layer` frozen, sharing with `previous` every run equal to its own; the runs before note
// `known` are taken to be equal without looking at them (an edit told where it lies).
std::shared_ptr<const FrozenLayer> freeze_layer(sulvane::Layer& layer, const std::shared_ptr<const FrozenLayer>* previous,
                                                std::size_t known = 0) {
    const FrozenLayer* before = previous ? previous->get() : nullptr;
    FrozenLayer out;
    Notes notes = std::move(layer.notes);
    layer.notes.clear();
    struct Restore {
        sulvane::Layer& layer;
        Notes& notes;
        ~Restore() { layer.notes = std::move(notes); }
    } restore{layer, notes};
    bool all_shared = before && *before->header == layer;
    out.header = all_shared ? before->header : std::make_shared<const sulvane::Layer>(layer);
    const std::size_t size = FrozenSong::notes_per_chunk;
    const std::size_t count = (notes.size() + size - 1) / size;
    all_shared = all_shared && count == before->chunks.size();
    const std::size_t kept = before ? std::min({known / size, count, before->chunks.size()}) : 0;
    out.chunks.reserve(count);
    if (kept) out.chunks.assign(before->chunks.begin(), before->chunks.begin() + std::ptrdiff_t(kept));
    std::string packed;
    for (std::size_t c = kept; c < count; ++c) {
        packed.clear();
        for (std::size_t i = c * size; i < std::min(notes.size(), (c + 1) * size); ++i) pack(packed, notes[i]);
        if (before && c < before->chunks.size() && *before->chunks[c] == packed) {
            out.chunks.push_back(before->chunks[c]);
        } else {
            out.chunks.push_back(std::make_shared<const std::string>(packed));
            all_shared = false;
        }
    }
    if (all_shared) return *previous;
    return std::make_shared<const FrozenLayer>(std::move(out));
}

bool same_layer(const FrozenLayer& a, const FrozenLayer& b) {
    if (&a == &b) return true;
    if (a.header != b.header && *a.header != *b.header) return false;
    if (a.chunks.size() != b.chunks.size()) return false;
    for (std::size_t i = 0; i < a.chunks.size(); ++i)
        if (a.chunks[i] != b.chunks[i] && *a.chunks[i] != *b.chunks[i]) return false;
    return true;
}

bool same_layer_lists(const FrozenLayers& a, const FrozenLayers& b) {
    if (&a == &b) return true;
    if (a.size() != b.size()) return false;
    bool same = true;
    a.each_unshared(b, [&](std::size_t, const auto& x, const auto& y) { same = same && same_layer(*x, *y); });
    return same;
}

FrozenLayers freeze_layers(std::vector<sulvane::Layer>& layers, const FrozenLayers* previous) {
    std::vector<std::shared_ptr<const FrozenLayer>> out;
    out.reserve(layers.size());
    // The previous layers by name, made only once a layer is not where it was.
    std::optional<std::unordered_map<std::string_view, std::size_t>> by_name;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const std::shared_ptr<const FrozenLayer>* match = nullptr;
        if (previous) {
            // The same position first: most edits leave the order of layers alone.
            if (i < previous->size() && (*previous)[i]->header->name == layers[i].name) {
                match = &(*previous)[i];
            } else {
                if (!by_name) {
                    by_name.emplace();
                    for (std::size_t j = previous->size(); j-- > 0;)
                        (*by_name)[(*previous)[j]->header->name] = j;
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
    sulvane::Layer layer = *frozen.header;
    layer.notes.reserve(frozen.chunks.size() * FrozenSong::notes_per_chunk);
    for (const auto& c : frozen.chunks) {
        Unpacker in(*c);
        while (!in.done()) layer.notes.push_back(in.note());
    }
    return layer;
}

// Makes `layers`, which hold `from`, hold `to`: layers the two share are left as they are.
void thaw_layers_over(std::vector<sulvane::Layer>& layers, const FrozenLayers& to, const FrozenLayers& from) {
    if (&to == &from) return;
    if (to.size() != from.size() || layers.size() != from.size()) {
        layers.clear();
        layers.reserve(to.size());
        for (std::size_t i = 0; i < to.size(); ++i) layers.push_back(thaw_layer(*to[i]));
        return;
    }
    to.each_unshared(from, [&](std::size_t i, const auto& x, const auto& y) {
        if (x != y) layers[i] = thaw_layer(*x);
    });
}

} // namespace

SharedText::SharedText() : text_(empty_text()) {}

FrozenLayers::FrozenLayers(std::vector<std::shared_ptr<const FrozenLayer>> layers) : size_(layers.size()) {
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

const std::shared_ptr<const FrozenLayer>& FrozenLayers::operator[](std::size_t i) const {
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

void FrozenLayers::replace(std::size_t i, std::shared_ptr<const FrozenLayer> layer) {
    std::size_t span = 1;
    for (std::size_t l = 0; l < levels_; ++l) span *= fanout;
    // Copies of the nodes on the layer's path, from the root down; every other node is shared.
    auto copy = std::make_shared<Node>(*root_);
    Node* node = copy.get();
    root_ = copy;
    for (std::size_t l = levels_; l > 0; --l) {
        auto& child = node->children[i / span];
        auto next = std::make_shared<Node>(*child);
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
    if (previous && *previous->rest_ == song) out.rest_ = previous->rest_;
    else out.rest_ = std::make_shared<const edit_song::Song>(song);
    return out;
}

FrozenSong FrozenSong::refreeze(edit_song::Song& song, std::span<const LayerPlace> places) const {
    if (song.layers.size() != layers_->size()) return freeze(song, this);
    FrozenSong out = *this;
    if (places.empty()) return out;
    FrozenLayers layers = *layers_;
    for (const LayerPlace& place : places) {
        if (place.layer >= layers.size()) return freeze(song, this);
        auto frozen = freeze_layer(song.layers[place.layer], &layers[place.layer], place.from_note);
        if (frozen != layers[place.layer]) layers.replace(place.layer, std::move(frozen));
    }
    out.layers_ = std::make_shared<const FrozenLayers>(std::move(layers));
    return out;
}

edit_song::Song FrozenSong::thaw() const {
    edit_song::Song song = *rest_;
    song.layers.reserve(layers_->size());
    for (std::size_t i = 0; i < layers_->size(); ++i) song.layers.push_back(thaw_layer(*(*layers_)[i]));
    song.other_layers.reserve(other_layers_->size());
    for (std::size_t i = 0; i < other_layers_->size(); ++i)
        song.other_layers.push_back(thaw_layer(*(*other_layers_)[i]));
    return song;
}

void FrozenSong::thaw_over(edit_song::Song& song, const FrozenSong& from) const {
    if (rest_ != from.rest_) {
        edit_song::Song rest = *rest_;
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
