/*
 * Turns a Document into `.mesh` text by appending to one string that the helpers receive by
 * reference. Document::to_text calls document_body, which writes imports, metadata, meshes,
 * textures, materials, scenes and animations in that order and passes the larger items to their
 * own writers. Scene objects and meshes share geometry_lines, which sees either of them through
 * GeometryView. Line writers end with a line feed, while blank lines come from whoever opens or
 * closes a block, so changing one helper can shift the spacing around its neighbours.
 */
#include "mesh/writer.h"

#include <cmath>
#include <limits>

#include "base/numbers.h"
#include "base/unicode.h"
#include "mesh/euler.h"
#include "mesh/names.h"
#include "section_format/meta.h"

namespace game_mesh::parser::serialize {

namespace {

using names::append_quoted;

// A tag's value is read as its words joined by single blanks. One that reads back so is written as
// it is; any other (empty, blanks at its ends or in a row, a word that begins with a quote) as one
// quoted word, which reads back whole.
void tag_value(std::string& out, std::string_view value) {
    const names::TokenList words(value);
    std::string back;
    for (std::size_t i = 0; i < words.tokens.size(); ++i) {
        if (i) back += ' ';
        back += words.tokens[i];
    }
    // The empty value needs its own test, since joining no words also gives an empty string, which
    // would compare equal. `a b` comes back unchanged and stays bare; with two blanks between the
    // words it comes back with one and is quoted.
    if (!value.empty() && back == value) out += value;
    else append_quoted(out, value);
}

void num(std::string& out, float value) {
    base::append_f32(out, value);
}

// With just the float and 32-bit overloads, a std::size_t argument would be ambiguous and not
// compile, so the face counter in geometry_lines uses std::to_string directly.
void num(std::string& out, std::uint32_t value) {
    out += std::to_string(value);
}

// The blank goes before each component, so callers write their keyword without a trailing one: `v`
// with 1, 2, 3 becomes `v 1 2 3`.
void nums(std::string& out, const Vec3& v) {
    for (float c : v) {
        out += ' ';
        num(out, c);
    }
}

// A NaN component counts as not equal to the default.
bool differs(const Vec3& v, float value) {
    for (float c : v) {
        if (!(c == value)) return true;
    }
    return false;
}

// Both smooth modes share one keyword and differ only by the number after it, so SmoothAngle must
// write its angle whatever the value. Flat writes nothing.
void shade_line(std::string& out, const Shade& shade) {
    if (shade.mode == Shade::Mode::Smooth) {
        out += "@shade smooth\n";
    } else if (shade.mode == Shade::Mode::SmoothAngle) {
        out += "@shade smooth ";
        num(out, shade.angle);
        out += '\n';
    }
}

// Borrowed geometry of an object or a mesh, which keep their cage in different places. It owns
// nothing, so build it in the call that uses it and don't store it.
struct GeometryView {
    const CageMesh& cage;
    std::span<const VertexWeights> skin;
    std::span<const VertexGroup> groups;
    std::span<const UvLayer> uv_layers;
    std::span<const std::string> slots;
    std::span<const std::uint32_t> face_slots;
    std::span<const MorphTarget> morph_targets;
};

// Each block opens with its own blank line and is skipped whole when empty, so absent data leaves
// no gap. Positions and faces are written without a number: their order is what the indices in
// other lines count by, so it must not change.
void geometry_lines(std::string& out, const GeometryView& g) {
    if (!g.cage.positions.empty()) {
        out += '\n';
        for (const auto& p : g.cage.positions) {
            out += 'v';
            nums(out, p);
            out += '\n';
        }
    }
    if (!g.cage.faces.empty()) {
        out += '\n';
        for (const auto& face : g.cage.faces) {
            out += 'f';
            for (auto index : face) {
                out += ' ';
                num(out, index);
            }
            out += '\n';
        }
    }
    if (!g.slots.empty()) {
        out += '\n';
        for (const auto& slot : g.slots) {
            out += "@slot ";
            append_quoted(out, slot);
            out += '\n';
        }
        // Slot 0 is what a face has when no line names it, so just the exceptions are written:
        // face slots 0, 2, 0 give the single line `s 1 2`. Without slot names there is nothing to
        // refer to and the whole block is left out.
        for (std::size_t face = 0; face < g.face_slots.size(); ++face) {
            if (g.face_slots[face] == 0) continue;
            out += "s ";
            out += std::to_string(face);
            out += ' ';
            num(out, g.face_slots[face]);
            out += '\n';
        }
    }
    for (const auto& layer : g.uv_layers) {
        out += "\n@uv ";
        append_quoted(out, layer.name);
        out += '\n';
        for (const auto& uv : layer.coords) {
            out += "t ";
            num(out, uv[0]);
            out += ' ';
            num(out, uv[1]);
            out += '\n';
        }
    }
    if (!g.skin.empty()) {
        out += '\n';
        // A `w` line doesn't name its vertex, so an entry without influences still gets a bare
        // `w`; dropping it would move all later weights up by one vertex.
        for (const auto& weights : g.skin) {
            out += 'w';
            for (const auto& influence : weights.influences) {
                if (!influence) continue;
                out += ' ';
                num(out, influence->joint);
                out += ' ';
                num(out, influence->weight);
            }
            out += '\n';
        }
    }
    for (const auto& group : g.groups) {
        out += "\n@group ";
        append_quoted(out, group.name);
        out += '\n';
        for (const auto& entry : group.weights) {
            out += "g ";
            num(out, entry.vertex);
            // A weight of 1 is implied, so vertex 7 gives `g 7` at full weight and `g 7 0.5` at
            // half. The test is a negated less-than so that NaN, which fails any comparison, is
            // still written.
            if (!(std::fabs(entry.weight - 1.0f) < std::numeric_limits<float>::epsilon())) {
                out += ' ';
                num(out, entry.weight);
            }
            out += '\n';
        }
    }
    for (const auto& target : g.morph_targets) {
        out += "\n@target ";
        append_quoted(out, target.name);
        out += '\n';
        // Unlike the position lines, a delta names its vertex, so a target can list just the
        // vertices it moves.
        for (const auto& delta : target.deltas) {
            out += "d ";
            num(out, delta.vertex);
            nums(out, delta.offset);
            out += '\n';
        }
    }
}

// The silent stage depends on the caller: Build for modifiers, Runtime for morph weights. The same
// Runtime stage is therefore spelled out on a modifier and omitted on a weight, and both callers
// must keep passing the default of their own line kind.
void stage_suffix(std::string& out, EvaluationStage stage, EvaluationStage default_stage) {
    if (stage == default_stage) return;
    switch (stage) {
    case EvaluationStage::Import:
        out += " @stage import";
        break;
    case EvaluationStage::Build:
        out += " @stage build";
        break;
    case EvaluationStage::Runtime:
        out += " @stage runtime";
        break;
    }
}

void modifier_line(std::string& out, const StagedModifier& staged) {
    std::visit(
        [&](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, ModifierSpec::Subdivide>) {
                out += "subdivide ";
                num(out, m.levels);
            } else if constexpr (std::is_same_v<M, ModifierSpec::Mirror>) {
                out += m.axis == Axis::X ? "mirror x" : m.axis == Axis::Y ? "mirror y" : "mirror z";
            } else if constexpr (std::is_same_v<M, ModifierSpec::Bevel>) {
                out += "bevel ";
                num(out, m.width);
                out += " segments ";
                num(out, m.segments);
            } else if constexpr (std::is_same_v<M, ModifierSpec::Solidify>) {
                out += "solidify ";
                num(out, m.thickness);
            } else if constexpr (std::is_same_v<M, ModifierSpec::Array>) {
                out += "array ";
                num(out, m.count);
                // No blank after `offset`, because nums brings its own: a count of 3 gives `array
                // 3 offset 1 0 0`.
                out += " offset";
                nums(out, m.offset);
            } else if constexpr (std::is_same_v<M, ModifierSpec::Mask>) {
                out += "mask ";
                append_quoted(out, m.group);
                if (m.invert) out += " invert";
            } else {
                // Takes whichever alternative the branches above don't name, so a new modifier
                // kind needs its own branch before this one or it would be printed as
                // `fill_holes`.
                out += "fill_holes";
            }
        },
        staged.modifier.kind);
    stage_suffix(out, staged.stage, EvaluationStage::Build);
    out += '\n';
}

void rotation_line(std::string& out, std::string_view keyword, const Rotor& rotor) {
    // The rotor is compared after conversion, not before: a rotation whose three turns all come
    // out as zero gets no line. The keyword is a parameter because the placed rotation and the
    // pose share this form.
    Vec3 turns = euler::rotor_to_euler_turns(rotor);
    if (!differs(turns, 0.0f)) return;
    out += keyword;
    nums(out, turns);
    out += '\n';
}

void name_line(std::string& out, std::string_view keyword, const std::optional<std::string>& name) {
    // Only an absent name is dropped; a name that is present but empty still gets its line.
    if (!name) return;
    out += keyword;
    out += ' ';
    append_quoted(out, *name);
    out += '\n';
}

void hair_block(std::string& out, const Hair& hair) {
    // Written even when all settings below have their defaults, since this line alone records that
    // the object has hair.
    out += "\n@hair\n";
    name_line(out, "@scalp", hair.scalp);
    if (hair.children != 0) out += "@children " + std::to_string(hair.children) + "\n";
    if (!(hair.clump == 0)) {
        out += "@clump ";
        num(out, hair.clump);
        out += '\n';
    }
    if (!(hair.length_var == 0)) {
        out += "@length-var ";
        num(out, hair.length_var);
        out += '\n';
    }
    if (hair.seed != 0) out += "@seed " + std::to_string(hair.seed) + "\n";
    for (const auto& strand : hair.strands) {
        out += "\n@strand";
        // Tests presence, not value, so a strand anchored at 0 is written as `@strand 0` and stays
        // distinct from one without an anchor.
        if (strand.anchor) out += " " + std::to_string(*strand.anchor);
        out += '\n';
        for (const auto& p : strand.points) {
            out += 'p';
            nums(out, p);
            out += '\n';
        }
    }
}

void object_body(std::string& out, const Object& o) {
    out += '\n';
    if (o.is_override) out += "@override\n";
    if (differs(o.transform.translation, 0.0f)) {
        out += "@at";
        nums(out, o.transform.translation);
        out += '\n';
    }
    rotation_line(out, "@rotate", o.transform.rotation);
    rotation_line(out, "@pose", o.pose);
    if (differs(o.transform.scale, 1.0f)) {
        out += "@scale";
        nums(out, o.transform.scale);
        out += '\n';
    }
    name_line(out, "@parent", o.parent);
    name_line(out, "@material", o.material);
    if (o.parts().uv_box) {
        out += "@uv box ";
        num(out, *o.parts().uv_box);
        out += '\n';
    }
    shade_line(out, o.shade);
    for (const auto& tag : o.tags) {
        out += "@tag ";
        // Quoted like a name, so a key read from a quoted token keeps its blanks.
        append_quoted(out, tag.key);
        // A tag without a value ends after its key, while an empty value is written as a quoted
        // word, so the two remain different.
        if (tag.value) {
            out += ' ';
            tag_value(out, *tag.value);
        }
        out += '\n';
    }
    if (o.is_joint) out += "@joint\n";
    name_line(out, "@anchor", o.parts().anchor);
    name_line(out, "@instance", o.parts().instance);
    name_line(out, "@mesh", o.mesh);
    if (!o.parts().joints.empty()) {
        out += "@joints";
        for (const auto& joint : o.parts().joints) {
            out += ' ';
            append_quoted(out, joint);
        }
        out += '\n';
    }
    name_line(out, "@geometry", o.parts().geometry);
    // Weights have no silent value: one of 0 is written too, and only the stage can be left out.
    for (const auto& weight : o.parts().morph_weights) {
        out += "@weight ";
        append_quoted(out, weight.target);
        out += ' ';
        num(out, weight.value);
        stage_suffix(out, weight.stage, EvaluationStage::Runtime);
        out += '\n';
    }
    // The braces fill GeometryView by position, so this list and the one in mesh_body must follow
    // its member order.
    geometry_lines(out, {o.parts().cage, o.parts().skin, o.parts().groups, o.parts().uv_layers,
                         o.parts().slots, o.parts().face_slots, o.parts().morph_targets});
    if (!o.parts().modifiers.empty()) {
        out += '\n';
        for (const auto& modifier : o.parts().modifiers)
            modifier_line(out, modifier);
    }
    if (o.parts().hair) hair_block(out, *o.parts().hair);
}

void mesh_body(std::string& out, const MeshData& m) {
    if (m.parts().geometry) {
        out += '\n';
        name_line(out, "@geometry", m.parts().geometry);
    }
    // shade_line writes nothing for Flat, but the blank line before it would remain, hence the
    // test out here.
    if (m.shade.mode != Shade::Mode::Flat) {
        out += '\n';
        shade_line(out, m.shade);
    }
    const MeshParts& parts = m.parts();
    geometry_lines(out, {m.cage, parts.skin, parts.groups, parts.uv_layers, parts.slots, parts.face_slots,
                         parts.morph_targets});
}

// A material's texture text; a bare "alpha" would start the alpha clause, so it is quoted.
void texture_text(std::string& out, std::string_view text) {
    out += ' ';
    if (text == "alpha") {
        out += "\"alpha\"";
        return;
    }
    names::append_line_text(out, text);
}

void material_line(std::string& out, const Material& material, const std::vector<Texture>& textures) {
    append_quoted(out, material.name);
    // The index is checked against the texture list before use. With no index, or one past the
    // end, the material's own path is written instead, and if that is empty the line has no
    // texture text. A valid index is written as the texture's name, so the text doesn't depend on
    // list positions.
    if (material.texture && *material.texture < textures.size()) {
        texture_text(out, textures[*material.texture].name);
    } else if (!material.path.empty()) {
        texture_text(out, material.path);
    }
    if (material.colour) {
        out += " #";
        out += material.colour->to_string();
    }
    // Any mode other than Mask and Blend adds nothing, and only Mask carries a cutoff.
    if (material.alpha.mode == AlphaMode::Mode::Mask) {
        out += " alpha mask ";
        num(out, material.alpha.cutoff);
    } else if (material.alpha.mode == AlphaMode::Mode::Blend) {
        out += " alpha blend";
    }
    out += '\n';
}

void clip_body(std::string& out, const Animation& clip) {
    // A rate within float epsilon of 1 counts as the default and gets no line.
    if (std::fabs(clip.fps - 1.0f) > std::numeric_limits<float>::epsilon()) {
        out += "@fps ";
        num(out, clip.fps);
        out += '\n';
    }
    for (const auto& channel : clip.channels) {
        out += "\n@channel ";
        std::visit(
            [&](const auto& curve) {
                using C = std::decay_t<decltype(curve)>;
                // The property word comes from the curve's type, not from a stored field, so it
                // can't disagree with the shape of the keys below. The last word serves any type
                // not tested before it.
                const char* property = std::is_same_v<C, Curve::Translation> ? "translation"
                                       : std::is_same_v<C, Curve::Rotation>  ? "rotation"
                                       : std::is_same_v<C, Curve::Scale>     ? "scale"
                                                                             : "morph";
                // Target and property are joined first and quoted as one word: `arm` with a
                // translation curve gives `arm.translation`.
                append_quoted(out, channel.target + "." + property);
                if constexpr (std::is_same_v<C, Curve::Morph>) {
                    out += ' ';
                    append_quoted(out, curve.target);
                }
                out += channel.interpolation == Interpolation::Linear ? " linear\n" : " step\n";
                for (const auto& key : curve.keys) {
                    out += "k ";
                    num(out, key.time);
                    if constexpr (std::is_same_v<C, Curve::Rotation>) {
                        // Keys store the rotor's four components in the order s, xy, xz, yz,
                        // without the conversion to turns that rotation_line makes. The order is
                        // part of the format, so keep it.
                        for (float c : {rotor_s(key.value), rotor_xy(key.value), rotor_xz(key.value),
                                        rotor_yz(key.value)}) {
                            out += ' ';
                            num(out, c);
                        }
                    } else if constexpr (std::is_same_v<C, Curve::Morph>) {
                        out += ' ';
                        num(out, key.value);
                    } else {
                        nums(out, key.value);
                    }
                    out += '\n';
                }
            },
            channel.curve.kind);
    }
}

} // namespace

std::string modifier_text(const StagedModifier& staged) {
    std::string out;
    modifier_line(out, staged);
    // Removes the line feed that modifier_line adds on every path, so the string is never empty
    // here.
    out.pop_back();
    return out;
}

void object_block(std::string& out, const Object& object) {
    out += "@object ";
    names::append_line_text(out, object.name);
    out += '\n';
    object_body(out, object);
}

void document_body(std::string& out, const Document& d) {
    for (const auto& import : d.imports) {
        out += "@import ";
        out += import.path;
        if (import.alias) {
            out += " as ";
            out += *import.alias;
        }
        out += '\n';
    }
    if (!d.imports.empty()) out += '\n';

    section_format::meta::Meta meta{d.meta.title, d.meta.author, d.meta.description, d.meta.tags};
    // The metadata goes into a string of its own so that its blank line is added only when
    // something was written.
    std::string meta_text;
    meta.serialize(meta_text);
    if (!meta_text.empty()) {
        out += meta_text;
        out += '\n';
    }
    if (!d.meshes.empty()) {
        out += "# Meshes\n\n";
        for (const auto& mesh : d.meshes) {
            out += "## ";
            out += mesh.name;
            out += '\n';
            mesh_body(out, mesh.data);
            out += '\n';
        }
    }
    if (!d.textures.empty()) {
        out += "# Textures\n\n";
        for (const auto& texture : d.textures) {
            append_quoted(out, texture.name);
            out += ' ';
            names::append_line_text(out, texture.path);
            out += '\n';
        }
        out += '\n';
    }
    // Plain materials get no line, so a first pass checks whether any other exists; a document
    // with only plain ones must not end up with a bare heading.
    bool any_material = false;
    for (const auto& material : d.materials)
        any_material = any_material || !material.is_plain();
    if (any_material) {
        out += "# Materials\n\n";
        for (const auto& material : d.materials) {
            if (!material.is_plain()) material_line(out, material, d.textures);
        }
        out += '\n';
    }
    if (!d.scenes.empty()) {
        out += "# Scenes\n\n";
        for (const auto& scene : d.scenes) {
            out += "## ";
            out += scene.name;
            out += '\n';
            for (std::size_t i = 0; i < scene.objects.size(); ++i) {
                // Blank lines go between objects, not after them; the scene adds its own closing
                // one.
                if (i) out += '\n';
                object_block(out, scene.objects[i]);
            }
            out += '\n';
        }
    }
    if (!d.animations.empty()) {
        out += "# Animations\n\n";
        for (const auto& clip : d.animations) {
            out += "## ";
            out += clip.name;
            out += '\n';
            clip_body(out, clip);
            out += '\n';
        }
    }
}

} // namespace game_mesh::parser::serialize

namespace game_mesh {

std::string Document::to_text() const {
    std::string out;
    parser::serialize::document_body(out, *this);
    // Sections close with a blank line, so the tail varies with what was written last. Cutting the
    // string to its trimmed length and adding one line feed makes the ending uniform; an empty
    // document becomes a single line feed.
    out.resize(base::trim_end(out).size());
    out += '\n';
    return out;
}

} // namespace game_mesh
