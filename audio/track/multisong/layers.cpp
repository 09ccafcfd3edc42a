// The "Layers" and "Motifs" items: body grammars with their indented attachment lines, layer
// directives, writers and reference renaming.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <fmt/format.h>
#include <memory>
#include <numeric>

#include "audio/track/text_scan.h"
#include "audio/track/clips.h"
#include "audio/track/multisong/directives.h"
#include "audio/track/sounds.h"
#include "base/numbers.h"
#include "base/unicode.h"

namespace sulvane {
namespace {

using SfError = section_format::ParseError;

bool is_indented(std::string_view raw) { return !raw.empty() && (raw[0] == ' ' || raw[0] == '\t'); }

std::string_view first_token(std::string_view trimmed) { return split_first_ws(trimmed).head; }

Parsed<void> parse_loop(Layer& layer, std::string_view rest, std::size_t line) {
    TokenStream tokens(rest);
    auto first = tokens.next();
    if (!first) return fail(line, "loop needs a length");
    auto length = parse_float(*first, line, "loop");
    if (!length) return std::unexpected(length.error());
    auto second = tokens.next();
    float skip = 0;
    if (second) {
        if (*second != "skip") return fail(line, fmt::format("unexpected loop token '{}'", *second));
        auto value = tokens.next();
        if (!value) return fail(line, "loop skip needs a value");
        auto v = parse_float(*value, line, "skip");
        if (!v) return std::unexpected(v.error());
        if (!tokens.empty()) return fail(line, "extra tokens after loop skip");
        skip = *v;
    }
    auto& parts = layer.edit_parts();
    parts.loop_length = *length;
    parts.loop_skip = skip;
    return {};
}

// An object rather than a function, so that the sorts and order checks inline it.
constexpr auto note_before = [](const Note& a, const Note& b) {
    // Distinct numbers compare as they do under the total order; only equal starts (where -0
    // comes before 0) and NaN need it.
    if (a.start < b.start) return true;
    if (b.start < a.start) return false;
    return base::total_order_less(a.start, b.start);
};

// Each note in start order (stable), the layer itself left as it is.
template <class F> void for_each_by_start(const std::vector<Note>& notes, F&& f) {
    // Layers are nearly always in order already (the reader sorts them).
    if (std::is_sorted(notes.begin(), notes.end(), note_before)) {
        for (const Note& n : notes) f(n);
        return;
    }
    std::vector<std::size_t> order(notes.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return note_before(notes[a], notes[b]); });
    for (std::size_t i : order) f(notes[i]);
}

template <class P> void write_placement(std::string& out, const P& p, std::string line) {
    out += line;
    out += '\n';
    for (const auto& o : p.overrides) out += fmt::format("  {}\n", format_note_override(o));
    if (p.trim) out += fmt::format("  trim {} {}\n", p.trim->from, p.trim->count);
}

// Views of body lines held as strings, for the readers that take views.
std::vector<std::string_view> views_of(std::span<const std::string> lines) { return {lines.begin(), lines.end()}; }

// An upper guess of the notes among a body's lines (lines that are neither indented nor
// directives), so that the note list is allocated once. A body of a million junk lines fails at
// its first line: what it reserves before that is capped (larger layers grow past it).
std::size_t note_lines_at_most(std::span<const std::string_view> lines) {
    constexpr std::size_t cap = std::size_t{1} << 16;
    std::size_t count = 0;
    for (std::string_view line : lines) count += !line.empty() && line[0] != ' ' && line[0] != '\t' && line[0] != '@';
    return std::min(count, cap);
}

// A digest of everything the writer prints of the notes, in their order: the sound (a name is one
// object per text), the numbers and curves bit for bit, and the parts.
class NotesDigest {
  public:
    void add(std::uint64_t a, std::uint64_t b) {
        const unsigned __int128 product = static_cast<unsigned __int128>(a ^ 0xa0761d6478bd642full) *
                                          (b ^ 0xe7037ed1a0b428dbull);
        h_ = (std::rotl(h_, 29) ^ static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64)) *
             0x9e3779b97f4a7c15ull;
    }
    [[nodiscard]] std::uint64_t value() const { return h_; }

  private:
    std::uint64_t h_ = 0x243f6a8885a308d3ull;
};

std::uint64_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }
std::uint64_t bits(float a, float b) { return bits(a) | bits(b) << 32; }
std::uint64_t bits(CurveKind c) { return std::uint64_t{c.ease_in} | std::uint64_t{c.ease_out} << 8; }
// The one text object of the name.
std::uint64_t bits(const Name& name) { return reinterpret_cast<std::uintptr_t>(&name.str()); }

// Every field of a note and of its parts is here: one added to either must join the digest, or an
// edit of it alone would be written back as the file had it.
static_assert(sizeof(Note) == 48 && sizeof(NoteParts) == 48 && sizeof(PitchSegment) == 12 && sizeof(Arpeggio) == 16,
              "a changed Note needs its digest updated");

[[gnu::always_inline]] inline void add_note(NotesDigest& d, const Note& n) {
    // Two words a note: each field goes in whole, the sound and the second half scrambled by an
    // odd factor (one to one) first, so that no change of one field undoes a change of another.
    const bool held = n.held_parts.held();
    const std::uint64_t rest = bits(n.last_segment.curve) | std::uint64_t{!n.segments.empty()} << 16 |
                               std::uint64_t{held} << 17 | bits(n.volume) << 32;
    d.add(bits(n.start, n.pitch) ^ bits(n.sound) * 0x9fb21c651e98df25ull,
          bits(n.last_segment.delta, n.last_segment.length) ^ rest * 0xc2b2ae3d27d4eb4full);
    if (!n.segments.empty()) {
        d.add(n.segments.size(), 0);
        for (const PitchSegment& s : n.segments) d.add(bits(s.delta, s.length), bits(s.curve));
    }
    if (held) {
        const NoteParts& p = n.parts();
        d.add(bits(p.text), std::uint64_t{p.pitch_repeat} | std::uint64_t{p.volume_repeat} << 32);
        d.add(std::uint64_t{p.continues_word}, p.volume_curve.size());
        for (const WavePoint& w : p.volume_curve) d.add(bits(w.x, w.y), bits(w.curve));
        d.add(bits(p.arpeggio.rate), p.arpeggio.offsets.size());
        for (float o : p.arpeggio.offsets) d.add(bits(o), 1);
    }
}

std::uint64_t finish_digest(NotesDigest d, std::size_t notes) {
    d.add(notes, 2);
    return d.value();
}

std::uint64_t notes_digest(std::span<const Note> notes) {
    NotesDigest d;
    for (const Note& n : notes) add_note(d, n);
    return finish_digest(d, notes.size());
}

// Gathers, while a body is read, the lines of the notes that are exactly what the writer prints,
// in runs of such notes one after another. The lines are copied once the body is read, a stretch
// of lines that follow each other in the text at a time.
class KeptLinesBuilder {
  public:
    explicit KeptLinesBuilder(const std::vector<Note>& notes) : room_(room()), notes_(notes) {
        room_.runs.clear(), room_.pieces.clear();
    }

    // Note `index` (the last) was read from `line`, which is the writer's line for it or not.
    [[gnu::always_inline]] void note(std::size_t index, std::string_view line, bool printed) {
        // The notes before it are as they stay (only the last one takes curve lines): they join the
        // digest while they are still at hand, not in a walk over the whole list at the end.
        for (; digested_ < index; ++digested_) add_note(digest_, notes_[digested_]);
        if (!printed) return end_run();
        if (!open_ || index != run_end_) start_run(index);
        auto& pieces = room_.pieces;
        // A line right after the last one, past one line feed, lengthens its piece.
        if (Piece* last = pieces.empty() ? nullptr : &pieces.back();
            last && run_bytes_ != 0 && last->text + last->bytes + 1 == line.data() && last->text[last->bytes] == '\n') {
            last->bytes += line.size() + 1;
            joined_ = true;
        } else {
            pieces.push_back({line.data(), line.size()});
            joined_ = false;
        }
        run_bytes_ += line.size() + 1;
        last_line_ = line.size() + 1;
        run_end_ = index + 1;
    }
    // A curve line under note `index` (the last): its note line alone no longer says all of it.
    void curve(std::size_t index) {
        if (!open_ || run_end_ != index + 1 || last_line_ == 0) return;
        if (joined_) room_.pieces.back().bytes -= last_line_;
        else room_.pieces.pop_back();
        run_bytes_ -= last_line_;
        last_line_ = 0;
        run_end_ = index;
        if (run_end_ == run_first_) open_ = false;
    }
    // The kept lines of the notes as read, or none when they were not in order (the reader sorted
    // them) or no line is the writer's.
    [[nodiscard]] KeptLines finish(bool in_order) {
        end_run();
        if (!in_order || room_.runs.empty()) return {};
        std::size_t bytes = 0;
        for (const Piece& piece : room_.pieces) bytes += piece.bytes + 1;
        if (bytes > UINT32_MAX || notes_.size() > UINT32_MAX) return {};
        for (; digested_ < notes_.size(); ++digested_) add_note(digest_, notes_[digested_]);
        return KeptLines(finish_digest(digest_, notes_.size()), notes_.size(), room_.runs, bytes, [&](char* at) {
            for (const Piece& piece : room_.pieces) {
                std::memcpy(at, piece.text, piece.bytes);
                at[piece.bytes] = '\n';
                at += piece.bytes + 1;
            }
        });
    }

  private:
    struct Piece {
        const char* text;
        std::size_t bytes; // without the last line feed
    };
    // Room kept by the thread from one body to the next.
    struct Room {
        std::vector<KeptLines::Run> runs;
        std::vector<Piece> pieces;
    };
    static Room& room() {
        thread_local Room r;
        return r;
    }
    void start_run(std::size_t index) {
        end_run();
        open_ = true;
        run_first_ = index;
        run_bytes_ = 0;
    }
    void end_run() {
        if (!open_) return;
        room_.runs.push_back({static_cast<std::uint32_t>(run_first_), static_cast<std::uint32_t>(run_end_),
                              static_cast<std::uint32_t>(run_bytes_)});
        open_ = false;
        last_line_ = 0;
    }

    Room& room_;
    const std::vector<Note>& notes_;
    NotesDigest digest_;
    std::size_t digested_ = 0;
    bool open_ = false, joined_ = false;
    std::size_t run_first_ = 0, run_end_ = 0, run_bytes_ = 0, last_line_ = 0;
};

// Whether the layer's kept lines are still what its notes print.
bool kept_lines_hold(const Layer& layer) {
    const KeptLines& kept = layer.kept_lines;
    return kept.held() && kept.notes() == layer.notes.size() && kept.digest() == notes_digest(layer.notes);
}

// A first byte with which a line may be a common note line (add_common_note).
bool may_be_common_note(std::string_view raw) {
    if (raw.empty()) return false;
    const auto c = static_cast<unsigned char>(raw[0]);
    return c - 0x21u < 0x5Eu && c != '@' && c != '#';
}

} // namespace

Parsed<void> apply_layer_directive(Layer& layer, std::string_view keyword, std::string_view rest, std::size_t line) {
    if (keyword == "volume") {
        TokenStream tokens(rest);
        auto first = tokens.next();
        if (!first) return fail(line, "@volume needs a value or 'param <name>'");
        if (*first == "param") {
            auto name = tokens.next();
            if (!name) return fail(line, "@volume param needs a parameter name");
            float scale = 1;
            if (auto s = tokens.next()) {
                auto v = parse_float(*s, line, "volume scale");
                if (!v) return std::unexpected(v.error());
                scale = *v;
            }
            layer.edit_parts().volume_binding = VolumeBinding{std::string(*name), scale};
            return {};
        }
        auto v = parse_float(*first, line, "volume");
        if (!v) return std::unexpected(v.error());
        layer.volume = *v;
        if (layer.held_parts.held()) {
            layer.edit_parts().volume_binding.reset();
            layer.held_parts.drop_if_empty();
        }
        return {};
    }
    if (keyword == "pan" || keyword == "root") {
        auto v = parse_float(rest, line, keyword);
        if (!v) return std::unexpected(v.error());
        (keyword == "pan" ? layer.pan : layer.root) = *v;
        return {};
    }
    if (keyword == "mute" || keyword == "solo") {
        auto v = parse_bool(rest, line, keyword);
        if (!v) return std::unexpected(v.error());
        (keyword == "mute" ? layer.mute : layer.solo) = *v;
        return {};
    }
    if (keyword == "loop") return parse_loop(layer, rest, line);
    if (keyword == "effect") {
        auto e = parse_effect(rest, line);
        if (!e) return std::unexpected(e.error());
        layer.edit_parts().effects.push_back(std::move(*e));
        return {};
    }
    if (keyword == "tuning") {
        layer.edit_parts().tuning = std::string(rest);
        return {};
    }
    return fail(line, fmt::format("unknown layer directive '{}'", keyword));
}

std::string layer_directives(const Layer& layer) {
    std::vector<std::string> pieces;
    if (layer.parts().volume_binding) {
        if (std::fabs(layer.parts().volume_binding->scale - 1) > f32_epsilon) {
            pieces.push_back(fmt::format("@volume param {} {}", layer.parts().volume_binding->param,
                                         format_number(layer.parts().volume_binding->scale)));
        } else {
            pieces.push_back(fmt::format("@volume param {}", layer.parts().volume_binding->param));
        }
    } else if (layer.volume != 1) {
        pieces.push_back(fmt::format("@volume {}", format_number(layer.volume)));
    }
    if (layer.pan != 0) pieces.push_back(fmt::format("@pan {}", format_number(layer.pan)));
    if (layer.mute) pieces.emplace_back("@mute true");
    if (layer.solo) pieces.emplace_back("@solo true");
    if (layer.parts().loop_length) {
        if (layer.parts().loop_skip != 0) {
            pieces.push_back(fmt::format("@loop {} skip {}", format_number(*layer.parts().loop_length), format_number(layer.parts().loop_skip)));
        } else {
            pieces.push_back(fmt::format("@loop {}", format_number(*layer.parts().loop_length)));
        }
    }
    if (layer.parts().tuning) pieces.push_back(fmt::format("@tuning {}", *layer.parts().tuning));
    if (layer.root != 440) pieces.push_back(fmt::format("@root {}", format_number(layer.root)));
    for (const auto& e : layer.parts().effects) {
        // A reverb preset effect that names no preset yet applies nothing and has no printed form
        // ("@effect reverb" alone does not read back), so the file leaves it out.
        if (const auto* named = std::get_if<effects::NamedReverb>(&e); named && named->name.empty()) continue;
        pieces.push_back(fmt::format("@effect {}", format_effect(e)));
    }
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) out += ' ';
        out += pieces[i];
    }
    return out;
}

std::expected<Layer, SfError> Layer::parse(std::span<const std::string_view> lines) {
    Layer layer;
    layer.notes.reserve(note_lines_at_most(lines));
    RecentReads sounds;
    KeptLinesBuilder kept(layer.notes);
    std::optional<ClipKind> target;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t line = i + 1;
        std::string_view raw = lines[i];
        // Most lines are common note lines: read at once, without trimming or telling them apart.
        if (bool printed = false; may_be_common_note(raw) && add_common_note(layer, raw, &sounds, printed)) {
            target = ClipKind::Note;
            kept.note(layer.notes.size() - 1, raw, printed);
            continue;
        }
        auto trimmed = trim_ws(raw);
        if (trimmed.empty()) continue;
        // Each reader's result is looked at where it is made: most lines are notes, which then
        // pay for no second result.
        auto failed = [&](const Parsed<void>& ok) {
            return std::unexpected(SfError::at_line(line, ok.error()));
        };
        // Its first byte, not starts_with: that is a checked substr call on every line.
        if (trimmed[0] == '@') {
            for (auto directive : split_directives(trimmed)) {
                auto [keyword, rest] = split_first_ws(directive);
                if (auto ok = apply_layer_directive(layer, keyword, trim_ws(rest), line); !ok)
                    return failed(ok);
            }
        } else if (is_indented(raw)) {
            auto token = first_token(trimmed);
            if (token == "pitch" || token == "volume") {
                if (target != ClipKind::Note) {
                    return std::unexpected(SfError::at_line(line, LayerBodyError{LayerBodyError::Kind::CurveWithoutNote}));
                }
                if (auto ok = apply_note_curve(layer.notes.back(), trimmed, line); !ok) return failed(ok);
                kept.curve(layer.notes.size() - 1);
            } else if (target == ClipKind::Motif) {
                auto& p = layer.motif_instances.back();
                if (auto ok = apply_placement_override(p.overrides, p.trim, trimmed, line); !ok)
                    return failed(ok);
            } else if (target == ClipKind::Subtrack) {
                auto& p = layer.edit_parts().subtrack_instances.back();
                if (auto ok = apply_placement_override(p.overrides, p.trim, trimmed, line); !ok)
                    return failed(ok);
            } else {
                return std::unexpected(
                    SfError::at_line(line, LayerBodyError{LayerBodyError::Kind::OverrideWithoutPlacement}));
            }
        } else {
            auto kind = add_clip_line(layer, trimmed, line, &sounds);
            if (!kind) return std::unexpected(SfError::at_line(line, kind.error()));
            target = *kind;
            if (*kind == ClipKind::Note) kept.note(layer.notes.size() - 1, raw, false);
        }
    }
    // Files are usually written in order already; moving every note is then wasted.
    const bool in_order = std::is_sorted(layer.notes.begin(), layer.notes.end(), note_before);
    if (!in_order) std::stable_sort(layer.notes.begin(), layer.notes.end(), note_before);
    layer.kept_lines = kept.finish(in_order);
    return layer;
}

void Layer::serialize(std::string& out) const {
    if (auto d = layer_directives(*this); !d.empty()) {
        out += d;
        out += '\n';
    }
    {
        NoteLineWriter lines(out);
        if (kept_lines_hold(*this)) {
            // The notes as read, in order: the runs whose lines the file gave as the writer's are
            // those lines, the notes between them are written.
            std::size_t next = 0;
            const char* text = kept_lines.text();
            for (const KeptLines::Run& run : kept_lines.runs()) {
                for (; next < run.first; ++next) lines.line(notes[next]);
                lines.text(std::string_view(text, run.bytes));
                text += run.bytes;
                next = run.end;
            }
            for (; next < notes.size(); ++next) lines.line(notes[next]);
        } else {
            for_each_by_start(notes, [&](const Note& note) { lines.line(note); });
        }
    }
    for (const auto& p : motif_instances) write_placement(out, p, format_motif_instance(p));
    for (const auto& p : parts().subtrack_instances) write_placement(out, p, format_subtrack_instance(p));
}

std::expected<Layer, SfError> Layer::parse(std::span<const std::string> lines) { return parse(views_of(lines)); }

void Layer::rename_references(const section_format::Renames& renames) {
    if (renames.empty()) return;
    auto rename = [&](std::string& name) {
        if (auto it = renames.find(std::string_view(name)); it != renames.end()) name = it->second;
    };
    rename(name);
    for (auto& n : notes)
        if (auto it = renames.find(std::string_view(n.sound)); it != renames.end()) n.sound = it->second;
    for (auto& p : motif_instances) {
        rename(p.name);
        rename(p.sound);
        if (p.tuning) rename(*p.tuning);
    }
    if (!held_parts.held()) return;
    auto& parts = edit_parts();
    if (parts.tuning) rename(*parts.tuning);
    for (auto& p : parts.subtrack_instances) {
        rename(p.name);
        if (p.sound) rename(*p.sound);
        if (p.tuning) rename(*p.tuning);
    }
    for (auto& e : parts.effects) {
        if (auto* r = std::get_if<effects::NamedReverb>(&e)) rename(r->name);
    }
}

std::expected<Motif, SfError> Motif::parse(std::span<const std::string_view> lines) {
    Motif motif;
    motif.notes.reserve(note_lines_at_most(lines));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t line = i + 1;
        std::string_view raw = lines[i];
        auto trimmed = trim_ws(raw);
        if (trimmed.empty()) continue;
        if (is_indented(raw)) {
            auto token = first_token(trimmed);
            if (token != "pitch" && token != "volume") {
                return std::unexpected(SfError::at_line(line, MotifBodyError{MotifBodyError::Kind::NonCurveIndent}));
            }
            if (motif.notes.empty()) {
                return std::unexpected(SfError::at_line(line, MotifBodyError{MotifBodyError::Kind::CurveWithoutNote}));
            }
            if (auto ok = apply_note_curve(motif.notes.back(), trimmed, line); !ok) {
                return std::unexpected(SfError::at_line(line, ok.error()));
            }
            continue;
        }
        auto note = parse_motif_note(trimmed, line);
        if (!note) return std::unexpected(SfError::at_line(line, note.error()));
        motif.notes.push_back(std::move(*note));
    }
    return motif;
}

std::expected<Motif, SfError> Motif::parse(std::span<const std::string> lines) { return parse(views_of(lines)); }

void Motif::serialize(std::string& out) const {
    for (const auto& n : notes) {
        append_motif_note(out, n);
        out += '\n';
    }
}

} // namespace sulvane
