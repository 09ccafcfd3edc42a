// The "Layers" and "Motifs" items: body grammars with their indented attachment lines, layer
// directives, writers and reference renaming.
#include <algorithm>
#include <fmt/format.h>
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
    RecentSounds sounds;
    std::optional<ClipKind> target;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t line = i + 1;
        std::string_view raw = lines[i];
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
        }
    }
    // Files are usually written in order already; moving every note is then wasted.
    if (!std::is_sorted(layer.notes.begin(), layer.notes.end(), note_before)) {
        std::stable_sort(layer.notes.begin(), layer.notes.end(), note_before);
    }
    return layer;
}

void Layer::serialize(std::string& out) const {
    if (auto d = layer_directives(*this); !d.empty()) {
        out += d;
        out += '\n';
    }
    {
        NoteLineWriter lines(out);
        for_each_by_start(notes, [&](const Note& note) { lines.line(note); });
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
