// Reading one `@object` block: transform, references, tags, morph weights, the hair block, the
// shared cage lines and the modifier stack, then the consistency checks after the last line.
#include <fmt/format.h>

#include "base/numbers.h"
#include "base/unicode.h"
#include "mesh/euler.h"
#include "mesh/geometry_lines.h"
#include "mesh/item_readers.h"
#include "mesh/names.h"

namespace game_mesh::parser {

namespace {

// The bare `p` belongs here too, so `parse_object` hands it to `read_hair` before the geometry
// reader or the modifier fallback can see it. A keyword added to this list needs its own branch in
// `read_hair`, which treats whatever is left over as `@strand`.
bool is_hair_keyword(std::string_view k) {
    return k == "@hair" || k == "@scalp" || k == "@children" || k == "@clump" || k == "@length-var" ||
           k == "@seed" || k == "@strand" || k == "p";
}

// Handles one line of the hair block and changes `parts.hair` only after the whole line has been
// accepted. Arguments are judged before the block is looked up, so a line that is both malformed
// and ahead of `@hair` reports its arguments.
Result<void> read_hair(ObjectParts& parts, std::string_view keyword, Args args, std::size_t line) {
    // Gives the directives that need an open block a pointer to edit, or the error that names the
    // missing `@hair`. `@hair` itself does without it, and `p` makes its own stricter test.
    auto need_hair = [&]() -> Result<Hair*> {
        if (!parts.hair) return line_error(line, "hair directive before `@hair`");
        return &parts.hair.edit();
    };
    if (keyword == "@hair") {
        if (!args.empty()) return surplus(line, "@hair");
        // A second `@hair` replaces the block, dropping the strands and settings read so far.
        parts.hair = Hair{};
        return {};
    }
    if (keyword == "p") {
        auto point = floats(line, args);
        if (!point) return std::unexpected(std::move(point.error()));
        if (point->size() != 3) return line_error(line, "`p` expects `<x> <y> <z>`");
        // Points go to the strand opened last. The strand list may only be looked at once
        // `parts.hair` is known to be set, so the order of the two tests matters.
        if (!parts.hair || parts.hair->strands.empty())
            return line_error(line, "`p` point before any `@strand`");
        parts.hair.edit().strands.back().points.push_back({(*point)[0], (*point)[1], (*point)[2]});
        return {};
    }
    if (keyword == "@scalp") {
        auto name = parse_name(line, args, "@scalp");
        if (!name) return std::unexpected(std::move(name.error()));
        auto hair = need_hair();
        if (!hair) return std::unexpected(std::move(hair.error()));
        (*hair)->scalp = std::move(*name);
        return {};
    }
    if (keyword == "@children" || keyword == "@seed") {
        // `next_u32` takes its word off the front of this copy, so anything still in `rest`
        // afterwards is surplus.
        Args rest = args;
        auto value = next_u32(line, rest, keyword);
        if (!value) return std::unexpected(std::move(value.error()));
        if (!rest.empty()) return surplus(line, keyword);
        auto hair = need_hair();
        if (!hair) return std::unexpected(std::move(hair.error()));
        (keyword == "@children" ? (*hair)->children : (*hair)->seed) = *value;
        return {};
    }
    if (keyword == "@clump" || keyword == "@length-var") {
        auto value = single_float(line, args, keyword);
        if (!value) return std::unexpected(std::move(value.error()));
        auto hair = need_hair();
        if (!hair) return std::unexpected(std::move(hair.error()));
        (keyword == "@clump" ? (*hair)->clump : (*hair)->length_var) = *value;
        return {};
    }
    // @strand
    if (args.size() > 1) return line_error(line, "`@strand` expects an optional anchor vertex index");
    // The strand is filled in apart from the block and joins it only at the end; the `p` lines
    // that follow then add its points. Without an argument the anchor keeps the default of
    // `GuideStrand`.
    GuideStrand strand;
    if (!args.empty()) {
        auto anchor = base::parse_u32(args[0]);
        if (!anchor)
            return line_error(line, fmt::format("expected a scalp vertex index, found `{}`", args[0]));
        strand.anchor = *anchor;
    }
    auto hair = need_hair();
    if (!hair) return std::unexpected(std::move(hair.error()));
    (*hair)->strands.push_back(std::move(strand));
    return {};
}

// Reads the target, the value and an optional stage pair. `@weight smile 0.5 @stage runtime`
// leaves two words in `rest`, and the second goes to `parse_stage`; `@weight smile 0.5` leaves
// none, and the stage keeps its default.
Result<void> read_morph_weight(ObjectParts& parts, Args args, std::size_t line) {
    if (args.empty()) return line_error(line, "`@weight` expects `<target> <value>`");
    MorphWeight weight;
    weight.target = std::string(args[0]);
    if (args.size() < 2) return missing(line, "`@weight` value");
    auto value = base::parse_f32(args[1]);
    if (!value) return unreadable(line, "`@weight` value", args[1]);
    weight.value = *value;
    Args rest = args.subspan(2);
    // Tested ahead of the general case so that a forgotten stage name gets the message listing the
    // stages, not the usage text.
    if (rest.size() == 1 && rest[0] == "@stage") {
        return line_error(line, "`@stage` expects a stage (import/build/runtime)");
    }
    if (rest.size() == 2 && rest[0] == "@stage") {
        auto stage = parse_stage(line, rest[1]);
        if (!stage) return std::unexpected(std::move(stage.error()));
        weight.stage = *stage;
    } else if (!rest.empty()) {
        return line_error(line, "`@weight` expects `<target> <value> [@stage <import|build|runtime>]`");
    }
    // Weights are appended without looking for the target among the earlier ones, so two lines for
    // one target both stay, in file order.
    parts.morph_weights.push_back(std::move(weight));
    return {};
}

// Expects `args` without the `@stage` pair, which `read_modifier` has already cut off. The
// branches check the shape of the line and that its numbers parse, but set no limits of their own
// on the values.
Result<ModifierSpec> read_modifier_kind(std::string_view keyword, Args args, std::size_t line) {
    if (keyword == "subdivide") {
        Args rest = args;
        auto levels = next_u32(line, rest, "subdivide level");
        if (!levels) return std::unexpected(std::move(levels.error()));
        if (!rest.empty()) return surplus(line, "subdivide");
        return ModifierSpec{ModifierSpec::Subdivide{*levels}};
    }
    if (keyword == "mirror") {
        // The axis is judged before the word count, so `mirror w x` complains about `w` and
        // `mirror x y` about the surplus word.
        if (args.empty()) return line_error(line, "mirror expects an axis");
        Axis axis;
        if (args[0] == "x") {
            axis = Axis::X;
        } else if (args[0] == "y") {
            axis = Axis::Y;
        } else if (args[0] == "z") {
            axis = Axis::Z;
        } else {
            return line_error(line, fmt::format("expected an axis (x/y/z), found `{}`", args[0]));
        }
        if (args.size() > 1) return surplus(line, "mirror");
        return ModifierSpec{ModifierSpec::Mirror{axis}};
    }
    if (keyword == "bevel") {
        if (args.empty()) return missing(line, "bevel width");
        auto width = base::parse_f32(args[0]);
        if (!width) return unreadable(line, "bevel width", args[0]);
        Args rest = args.subspan(1);
        // One segment unless the line says otherwise: `bevel 0.1` gives 1 and `bevel 0.1 segments
        // 3` gives 3. `bevel 0.1 segments` leaves a single word in `rest` and ends in the usage
        // error.
        std::uint32_t segments = 1;
        if (rest.size() == 2 && rest[0] == "segments") {
            auto n = base::parse_u32(rest[1]);
            if (!n) return line_error(line, fmt::format("expected a segment count, found `{}`", rest[1]));
            segments = *n;
        } else if (!rest.empty()) {
            return line_error(line, "bevel expects `<width> [segments <n>]`");
        }
        return ModifierSpec{ModifierSpec::Bevel{*width, segments}};
    }
    if (keyword == "solidify") {
        if (args.empty()) return missing(line, "solidify thickness");
        auto thickness = base::parse_f32(args[0]);
        if (!thickness) return unreadable(line, "solidify thickness", args[0]);
        if (args.size() > 1) return surplus(line, "solidify");
        return ModifierSpec{ModifierSpec::Solidify{*thickness}};
    }
    if (keyword == "array") {
        Args rest = args;
        auto count = next_u32(line, rest, "array count");
        if (!count) return std::unexpected(std::move(count.error()));
        // With the count taken off, `rest` must be empty or hold exactly four words. `array 3
        // offset 2 0 0` gives count 3 and offset {2, 0, 0}, `array 3` keeps the zero offset, and
        // an offset of two numbers is refused.
        Vec3 offset{0, 0, 0};
        if (rest.size() == 4 && rest[0] == "offset") {
            for (int i = 0; i < 3; ++i) {
                auto c = parse_component(line, rest[1 + i]);
                if (!c) return std::unexpected(std::move(c.error()));
                offset[i] = *c;
            }
        } else if (!rest.empty()) {
            return line_error(line, "array expects `<count> [offset <x> <y> <z>]`");
        }
        return ModifierSpec{ModifierSpec::Array{*count, offset}};
    }
    if (keyword == "mask") {
        if (args.empty()) return line_error(line, "mask expects a group name");
        // The flag is looked for only as the second word, so `mask invert` names a group called
        // `invert` and does not invert.
        bool invert = false;
        if (args.size() == 2 && args[1] == "invert") {
            invert = true;
        } else if (args.size() != 1) {
            return line_error(line, "mask expects `<group> [invert]`");
        }
        return ModifierSpec{ModifierSpec::Mask{std::string(args[0]), invert}};
    }
    if (keyword == "fill_holes") {
        if (!args.empty()) return surplus(line, "fill_holes");
        return ModifierSpec{ModifierSpec::FillHoles{}};
    }
    // `parse_object` sends every bare word that neither the hair nor the geometry reader knows
    // through here, so a mistyped geometry line is also reported as an unknown modifier.
    return line_error(line, fmt::format("unknown modifier `{}`", keyword));
}

// Cuts a trailing `@stage` pair off before the modifier's own arguments are read, so the branches
// of `read_modifier_kind` need not know about stages. For `bevel 0.1 segments 2 @stage runtime`
// the five arguments shrink to the first three. Without the pair the stage is Build.
Result<StagedModifier> read_modifier(std::string_view keyword, Args args, std::size_t line) {
    EvaluationStage stage = EvaluationStage::Build;
    // The size test has to come first: the sizes are unsigned, and with fewer than two arguments
    // the subtraction would wrap round to a huge index.
    if (args.size() >= 2 && args[args.size() - 2] == "@stage") {
        auto parsed = parse_stage(line, args.back());
        if (!parsed) return std::unexpected(std::move(parsed.error()));
        stage = *parsed;
        args = args.first(args.size() - 2);
    } else if (!args.empty() && args.back() == "@stage") {
        return line_error(line, "`@stage` expects a stage (import/build/runtime)");
    }
    auto kind = read_modifier_kind(keyword, args, line);
    if (!kind) return std::unexpected(std::move(kind.error()));
    return StagedModifier{std::move(*kind), stage};
}

// Puts one space between words whatever stood between them in the line, so the original spacing of
// a tag value is not kept.
std::string join(Args words) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i) out += ' ';
        out += words[i];
    }
    return out;
}

} // namespace

// Goes through the directives once, filling `object` and `parts`, and leaves checks that involve
// several directives until after the loop, because the lines may come in any order. The first
// error ends the read. Repeating a single-valued directive such as `@at` overwrites the earlier
// value, while `@tag`, `@weight` and modifiers add up.
Result<Object> parse_object(std::string name, std::span<const NumberedLine> lines) {
    Object object;
    object.name = std::move(name);
    // Read apart and kept only when the block gives any of them.
    ObjectParts parts;
    // The reader is given the addresses of fields in `parts` and of `object.shade` and fills them
    // in place. Both locals must therefore stay where they are, with their contents not moved
    // away, until the reader is finished.
    detail::GeometryLines geometry{{&parts.geometry, &parts.cage, &parts.skin, &parts.groups,
                                    &parts.uv_layers, &parts.slots, &parts.morph_targets, &object.shade},
                                   {},
                                   0};
    // Remembered for the checks after the loop, when the directive itself is no longer at hand. If
    // the directive is repeated, the last line is the one reported.
    std::size_t mesh_line = 0;
    std::size_t override_line = 0;
    for (const auto& directive : detail::directives(lines)) {
        const std::size_t line = directive.line;
        const std::string_view keyword = directive.keyword();
        const Args args = directive.args();

        // Stores a name argument in the given field and leaves the field alone when the name
        // cannot be read. The error reaches the caller through `done`.
        auto set_name = [&](Name& field) -> Result<void> {
            auto value = parse_name(line, args, keyword);
            if (!value) return std::unexpected(std::move(value.error()));
            field = std::move(*value);
            return {};
        };
        // Collects the outcome of the branches that hand their line to a helper; it is tested once
        // at the end of the loop body. The other branches return their errors directly.
        Result<void> done{};
        if (keyword == "@at" || keyword == "@rotate" || keyword == "@pose") {
            auto v = parse_vector(line, args);
            if (!v) return std::unexpected(std::move(v.error()));
            if (keyword == "@at") {
                object.transform.translation = *v;
            } else if (keyword == "@rotate") {
                object.transform.rotation = euler::euler_turns_to_rotor(*v);
            } else {
                object.pose = euler::euler_turns_to_rotor(*v);
            }
        } else if (keyword == "@scale") {
            auto values = floats(line, args);
            if (!values) return std::unexpected(std::move(values.error()));
            // One number serves all three axes, so `@scale 2` becomes {2, 2, 2}. Two numbers are
            // refused, since it would be unclear which axis was left out.
            if (values->size() == 1) {
                object.transform.scale = {(*values)[0], (*values)[0], (*values)[0]};
            } else if (values->size() == 3) {
                object.transform.scale = {(*values)[0], (*values)[1], (*values)[2]};
            } else {
                return line_error(line, "`@scale` expects 1 or 3 numbers");
            }
        } else if (keyword == "@parent") {
            done = set_name(object.parent);
        } else if (keyword == "@material") {
            done = set_name(object.material);
        } else if (keyword == "@anchor") {
            done = set_name(parts.anchor);
        } else if (keyword == "@instance") {
            done = set_name(parts.instance);
        } else if (keyword == "@mesh") {
            done = set_name(object.mesh);
            mesh_line = line;
        } else if (keyword == "@joint") {
            if (!args.empty()) return surplus(line, "@joint");
            object.is_joint = true;
        } else if (keyword == "@override") {
            if (!args.empty()) return surplus(line, "@override");
            object.is_override = true;
            override_line = line;
        } else if (keyword == "@joints") {
            // Assigning replaces the list, so of several `@joints` lines only the last one counts,
            // and one without arguments empties it.
            parts.joints.assign(args.begin(), args.end());
        } else if (keyword == "@tag") {
            if (args.empty()) return line_error(line, "`@tag` expects a key");
            // A tag with only a key has no value at all. `@tag note two words` gets the key `note`
            // and the value `two words`.
            Tag tag{std::string(args[0]), std::nullopt};
            if (args.size() > 1) tag.value = join(args.subspan(1));
            object.tags.push_back(std::move(tag));
        } else if (keyword == "@weight") {
            done = read_morph_weight(parts, args, line);
        } else if (keyword == "@uv") {
            if (args.empty()) return line_error(line, "`@uv` expects `box <scale>` or a layer name");
            // The word `box` is taken by the box form, so this directive cannot open a layer of
            // that name.
            if (args[0] == "box") {
                if (args.size() < 2) return missing(line, "`@uv box` scale");
                auto scale = base::parse_f32(args[1]);
                if (!scale) return unreadable(line, "`@uv box` scale", args[1]);
                if (args.size() > 2) return surplus(line, "@uv box");
                parts.uv_box = *scale;
            } else {
                if (args.size() > 1) return line_error(line, "`@uv` expects a single layer name");
                // The layer starts out empty in the same list whose address the geometry reader
                // holds.
                parts.uv_layers.push_back(UvLayer{std::string(args[0]), {}});
            }
        } else if (keyword == "@import") {
            return reserved(line, keyword);
        } else if (is_hair_keyword(keyword)) {
            done = read_hair(parts, keyword, args, line);
        } else {
            // An error means a bad geometry line, while a false result means the keyword is not
            // one of the reader's. It has to be asked before the modifier fallback, or bare
            // keywords such as `v` and `f` would be taken for unknown modifiers.
            auto handled = geometry.read(keyword, args, line);
            if (!handled) return std::unexpected(std::move(handled.error()));
            if (!*handled) {
                if (keyword.starts_with('@'))
                    return line_error(line, fmt::format("unknown directive `{}`", keyword));
                auto modifier = read_modifier(keyword, args, line);
                if (!modifier) return std::unexpected(std::move(modifier.error()));
                // Appending keeps the modifier stack in the order of the lines.
                parts.modifiers.push_back(std::move(*modifier));
            }
        }
        if (!done) return std::unexpected(std::move(done.error()));
    }

    // True when the faces come from a named mesh or from `@geometry` and not from `f` lines of
    // this block, in which case the cage's face count says nothing about them.
    const bool outside = object.mesh.has_value() || parts.geometry.has_value();
    auto face_slots =
        finalize_material_slots(geometry.assignments, parts.cage.faces.size(), parts.slots.size(), outside);
    if (!face_slots) return std::unexpected(std::move(face_slots.error()));
    parts.face_slots = std::move(*face_slots);

    // Vertices without faces, or faces without vertices, already count as a cage for the checks
    // below.
    const bool has_cage = !parts.cage.positions.empty() || !parts.cage.faces.empty();
    // An override may still change things such as the transform, parent, material, tags and morph
    // weights, which are not tested here. This check comes before the `@mesh` one, so an override
    // that names a mesh gets this message.
    if (object.is_override &&
        (has_cage || object.mesh || parts.geometry || !parts.morph_targets.empty() || !parts.groups.empty() ||
         !parts.uv_layers.empty() || !parts.slots.empty() || !parts.modifiers.empty() || parts.hair)) {
        return line_error(override_line, "an `@override` object cannot carry geometry-defining fields");
    }
    if (parts.geometry && has_cage) {
        return line_error(geometry.geometry_line,
                          "an object with `@geometry` cannot also have inline `v`/`f` lines");
    }
    // Modifiers, hair and morph weights are left out of the test on purpose of use: an object that
    // names a shared mesh can still carry its own.
    if (object.mesh && (parts.geometry || has_cage || !parts.skin.empty() || !parts.groups.empty() ||
                        !parts.uv_layers.empty() || !parts.slots.empty() || !parts.morph_targets.empty())) {
        return line_error(mesh_line, "an object with `@mesh` cannot also carry inline geometry");
    }
    // Must come before the move on the next line, because the reader still points into `parts`.
    geometry.fit();
    object.held_parts.set(std::move(parts));
    return object;
}

} // namespace game_mesh::parser
