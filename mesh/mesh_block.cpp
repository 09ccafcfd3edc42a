// Reading `# Meshes` bodies and the cage lines they share with object blocks.
#include <algorithm>
#include <fmt/format.h>

#include "base/numbers.h"
#include "base/unicode.h"
#include "mesh/geometry_lines.h"
#include "mesh/item_readers.h"
#include "mesh/names.h"

namespace game_mesh::parser {

std::vector<NumberedLine> number_lines(std::span<const std::string> lines) {
    std::vector<NumberedLine> out;
    out.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        out.push_back({lines[i], i + 1});
    return out;
}

// Turns the words after `@shade` into a Shade. `flat` stands alone, while `smooth` may be followed
// by one angle in degrees: `smooth` gives Mode::Smooth, and `smooth 30` gives Mode::SmoothAngle
// with angle 30. An empty list is refused first because args[0] is read right after.
Result<Shade> parse_shade(std::size_t line, Args args) {
    if (args.empty()) return line_error(line, "`@shade` expects `smooth` or `flat`");
    Shade shade;
    // Counts the words the chosen mode has consumed. For `smooth 30 40` it becomes 2 while args
    // holds 3 words, so the check at the end refuses the line.
    std::size_t used = 1;
    if (args[0] == "flat") {
        if (args.size() > 1) return line_error(line, "`@shade flat` takes no angle");
        shade = Shade::flat();
    } else if (args[0] == "smooth") {
        if (args.size() > 1) {
            auto angle = base::parse_f32(args[1]);
            if (!angle) {
                return line_error(line,
                                  fmt::format("expected a smoothing angle in degrees, found `{}`", args[1]));
            }
            shade = Shade::smooth_angle(*angle);
            used = 2;
        } else {
            shade = Shade::smooth();
        }
    } else {
        return line_error(line, fmt::format("expected a shading mode (smooth/flat), found `{}`", args[0]));
    }
    if (args.size() > used) return line_error(line, "`@shade` expects a single mode");
    return shade;
}

// Turns the collected `s` lines into one slot index per face. With inline geometry the result has
// exactly face_count entries. With outside geometry the face count is not known here, so the list
// reaches only to the highest face named. When several lines name the same face, the last one
// wins. The result stays empty when no slots are declared.
Result<std::vector<std::uint32_t>> finalize_material_slots(std::span<const SlotAssignment> assignments,
                                                           std::size_t face_count, std::size_t slot_count,
                                                           bool outside_geometry) {
    std::vector<std::uint32_t> result;
    if (slot_count == 0) {
        if (!assignments.empty()) {
            return line_error(assignments.front().line, "`s` face assignment without any `@slot`");
        }
        return result;
    }
    // Slot indices count from 0, so with 2 `@slot` entries only 0 and 1 pass. Both branches below
    // share this check, and the error carries the line of the offending `s`.
    auto slot_check = [&](const SlotAssignment& a) -> Result<void> {
        if (a.slot >= slot_count) {
            return line_error(
                a.line, fmt::format("`s` slot index {} is past the {} `@slot` entries", a.slot, slot_count));
        }
        return {};
    };
    if (!outside_geometry) {
        // Faces that no `s` line names keep slot 0, the first `@slot`.
        result.assign(face_count, 0);
        for (const auto& a : assignments) {
            if (a.face >= face_count) {
                return line_error(a.line,
                                  fmt::format("`s` face index {} is past the {} faces", a.face, face_count));
            }
            if (auto ok = slot_check(a); !ok) return std::unexpected(std::move(ok.error()));
            result[a.face] = a.slot;
        }
        return result;
    }
    // Without this return, largest would stay 0 and the list would get one entry that no line
    // asked for.
    if (assignments.empty()) return result;
    std::uint32_t largest = 0;
    for (const auto& a : assignments) {
        if (auto ok = slot_check(a); !ok) return std::unexpected(std::move(ok.error()));
        // The index comes straight from the text and decides how much memory is allocated below,
        // so it is bounded before the list is sized.
        if (a.face >= max_outside_face_slots) {
            return line_error(a.line, fmt::format("`s` face index {} is past the limit of {} faces", a.face,
                                                  max_outside_face_slots));
        }
        largest = std::max(largest, a.face);
    }
    // Gaps are filled with slot 0. For example, face 5 with slot 1 and face 2 with slot 3 give {0,
    // 0, 3, 0, 0, 1}. The first pass has checked every assignment, so the writes below stay in
    // range.
    result.assign(static_cast<std::size_t>(largest) + 1, 0);
    for (const auto& a : assignments)
        result[a.face] = a.slot;
    return result;
}

namespace detail {

// Moves to the next line that holds text and splits it into tokens. current_ is cleared first, so
// it stays empty once the lines run out. The directive keeps the number of its source line,
// however many blank lines were skipped.
void Directives::Iterator::next() {
    current_.reset();
    while (!rest_.empty()) {
        const NumberedLine& numbered = rest_.front();
        rest_ = rest_.subspan(1);
        auto text = base::trim(numbered.text);
        if (text.empty()) continue;
        current_.emplace(Directive{names::split_tokens(text), numbered.line});
        return;
    }
}

// Reads one directive into the lists that fields points to. True means it was taken, false means
// the keyword is not known here and the caller must decide, and an error means a known keyword was
// malformed. `g`, `t` and `d` add to the last group, UV layer or target, so they depend on line
// order.
Result<bool> GeometryLines::read(std::string_view keyword, Args args, std::size_t line) {
    auto& f = fields;
    if (keyword == "v") {
        auto position = parse_position(line, args);
        if (!position) return std::unexpected(std::move(position.error()));
        f.cage->positions.push_back(*position);
    } else if (keyword == "f") {
        auto indices = integers(line, args);
        if (!indices) return std::unexpected(std::move(indices.error()));
        if (indices->size() < 3) return line_error(line, "face `f` expects at least 3 indices");
        f.cage->faces.push_back(std::move(*indices));
    } else if (keyword == "w") {
        if (args.size() % 2 != 0) return line_error(line, "`w` expects joint-index/weight pairs");
        // Eight words make four pairs, which keeps i / 2 below within the four slots of
        // influences.
        if (args.size() > 8) return line_error(line, "`w` allows at most 4 influences");
        VertexWeights weights;
        for (std::size_t i = 0; i < args.size(); i += 2) {
            auto joint = base::parse_u32(args[i]);
            if (!joint) return line_error(line, fmt::format("expected a joint index, found `{}`", args[i]));
            auto weight = base::parse_f32(args[i + 1]);
            if (!weight) return line_error(line, fmt::format("expected a weight, found `{}`", args[i + 1]));
            weights.influences[i / 2] = Influence{*joint, *weight};
        }
        // Entries belong to vertices by position, so the n-th `w` line describes the n-th vertex.
        // A bare `w` passes the checks and adds an entry without influences, which holds the place
        // of an unweighted vertex.
        f.skin->push_back(weights);
    } else if (keyword == "@group") {
        auto name = parse_name(line, args, "@group");
        if (!name) return std::unexpected(std::move(name.error()));
        f.groups->push_back(VertexGroup{std::move(*name), {}});
    } else if (keyword == "g") {
        if (args.empty()) return line_error(line, "`g` expects a vertex index");
        auto vertex = base::parse_u32(args[0]);
        if (!vertex) return line_error(line, fmt::format("expected a vertex index, found `{}`", args[0]));
        // A `g` line without a weight counts as full weight.
        float weight = 1.0f;
        if (args.size() > 1) {
            auto w = base::parse_f32(args[1]);
            if (!w) return line_error(line, fmt::format("expected a weight, found `{}`", args[1]));
            weight = *w;
        }
        if (args.size() > 2) return line_error(line, "`g` expects `<vertex-index> [weight]`");
        if (f.groups->empty()) return line_error(line, "`g` weight before any `@group`");
        f.groups->edit_back().weights.push_back({*vertex, weight});
    } else if (keyword == "t") {
        auto values = floats(line, args);
        if (!values) return std::unexpected(std::move(values.error()));
        if (values->size() != 2) return line_error(line, "`t` expects `<u> <v>`");
        if (f.uv_layers->empty()) return line_error(line, "`t` texcoord before any `@uv`");
        f.uv_layers->edit_back().coords.push_back({(*values)[0], (*values)[1]});
    } else if (keyword == "@slot") {
        auto name = parse_name(line, args, "@slot");
        if (!name) return std::unexpected(std::move(name.error()));
        f.slots->push_back(std::move(*name));
    } else if (keyword == "s") {
        // next_u32 takes words off the front of this copy, so whatever remains after two calls is
        // surplus.
        Args rest = args;
        auto face = next_u32(line, rest, "`s` face index");
        if (!face) return std::unexpected(std::move(face.error()));
        auto slot = next_u32(line, rest, "`s` slot index");
        if (!slot) return std::unexpected(std::move(slot.error()));
        if (!rest.empty()) return surplus(line, "s");
        // Only collected here, because `@slot` and `f` lines may still follow.
        // finalize_material_slots checks the indices once the whole block is read.
        assignments.push_back({line, *face, *slot});
    } else if (keyword == "@target") {
        auto name = parse_name(line, args, "@target");
        if (!name) return std::unexpected(std::move(name.error()));
        f.morph_targets->push_back(MorphTarget{std::move(*name), {}});
    } else if (keyword == "d") {
        if (f.morph_targets->empty()) return line_error(line, "delta `d` before any `@target`");
        if (args.size() != 4) return line_error(line, "`d` expects `<index> <dx> <dy> <dz>`");
        auto vertex = base::parse_u32(args[0]);
        if (!vertex) return line_error(line, fmt::format("expected a vertex index, found `{}`", args[0]));
        Vec3 offset{};
        for (int i = 0; i < 3; ++i) {
            auto c = parse_component(line, args[1 + i]);
            if (!c) return std::unexpected(std::move(c.error()));
            offset[i] = *c;
        }
        f.morph_targets->edit_back().deltas.push_back({*vertex, offset});
    } else if (keyword == "@shade") {
        auto shade = parse_shade(line, args);
        if (!shade) return std::unexpected(std::move(shade.error()));
        *f.shade = *shade;
    } else if (keyword == "@geometry") {
        auto path = parse_name(line, args, "@geometry");
        if (!path) return std::unexpected(std::move(path.error()));
        *f.geometry = std::move(*path);
        // Kept so that a conflict with inline geometry, found only after the last line, can be
        // reported at the `@geometry` line.
        geometry_line = line;
    } else {
        return false;
    }
    return true;
}

} // namespace detail

// Reads a whole block line by line, then runs the checks that need all of it. The first error ends
// the reading and no partial mesh is returned.
Result<MeshData> parse_mesh_block(std::span<const NumberedLine> lines) {
    MeshData data;
    // Read apart and kept only when the block gives any of them.
    MeshParts parts;
    // The reader writes through pointers into data and parts, so both must stay in place until it
    // is finished.
    detail::GeometryLines reader{{&parts.geometry, &data.cage, &parts.skin, &parts.groups, &parts.uv_layers,
                                  &parts.slots, &parts.morph_targets, &data.shade},
                                 {},
                                 0};
    for (const auto& directive : detail::directives(lines)) {
        const std::size_t line = directive.line;
        const std::string_view keyword = directive.keyword();
        const Args args = directive.args();
        // Handled here because the reader does not know `@uv` and would return false. The `t`
        // lines that follow fill the layer added here.
        if (keyword == "@uv") {
            auto name = parse_name(line, args, "@uv");
            if (!name) return std::unexpected(std::move(name.error()));
            parts.uv_layers.push_back(UvLayer{std::move(*name), {}});
            continue;
        }
        auto handled = reader.read(keyword, args, line);
        if (!handled) return std::unexpected(std::move(handled.error()));
        if (!*handled) {
            return line_error(line, fmt::format("unexpected `{}` in a `# Meshes` block", keyword));
        }
    }
    // Checked after the loop so that the order of `@geometry`, `v` and `f` lines does not matter.
    if (parts.geometry && (!data.cage.positions.empty() || !data.cage.faces.empty())) {
        return line_error(reader.geometry_line,
                          "a mesh with `@geometry` cannot also have inline `v`/`f` lines");
    }
    auto face_slots = finalize_material_slots(reader.assignments, data.cage.faces.size(), parts.slots.size(),
                                              parts.geometry.has_value());
    if (!face_slots) return std::unexpected(std::move(face_slots.error()));
    parts.face_slots = std::move(*face_slots);
    // Must come before parts is moved away, since the reader still points into it.
    reader.fit();
    data.held_parts.set(std::move(parts));
    return data;
}

} // namespace game_mesh::parser
