// The line-based reader of Unity's text serialisation: documents by header, a few known kinds,
// top-level fields by their two-space prefix, and prefab instances through their modification list.
#include "mesh/unity.h"

#include <cmath>
#include <fmt/format.h>

#include "base/numbers.h"
#include "base/unicode.h"
#include "mesh/glb.h"
#include "section_format/line_file.h"

namespace game_mesh::unity {

namespace {

// The lines are views into the text given to parse, which must stay alive while documents are in
// use. The header line is not among them; the first line names the kind of document.
struct RawDocument {
    std::vector<std::string_view> lines;
    std::int64_t file_id = 0;
};

// Takes the first word between the first '&' and a possible second one: "!u!1 &123 stripped" gives
// 123. No '&', nothing after it or an unreadable number makes the header malformed.
std::optional<std::int64_t> header_file_id(std::string_view header) {
    std::size_t amp = header.find('&');
    if (amp == std::string_view::npos) return std::nullopt;
    std::string_view piece = header.substr(amp + 1);
    if (std::size_t second = piece.find('&'); second != std::string_view::npos) piece = piece.substr(0, second);
    auto words = base::split_white_space(piece);
    if (words.empty()) return std::nullopt;
    return base::parse_i64(words.front());
}

// "  K:" at the start of the first line that has it; only that line is ever tried.
std::optional<std::size_t> field_line(const RawDocument& doc, std::string_view key) {
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        std::string_view line = doc.lines[i];
        // The key must follow exactly two blanks, so the same key nested deeper is not mistaken
        // for a top-level field. For "m_Name" the line needs at least 6 + 3 characters, which also
        // keeps the index of the colon in range.
        if (line.size() >= key.size() + 3 && line.starts_with("  ") && line.substr(2, key.size()) == key &&
            line[2 + key.size()] == ':')
            return i;
    }
    return std::nullopt;
}

// Skips two blanks, the key and the colon. A field that is present but empty gives an empty view,
// which callers can tell from an absent field.
std::optional<std::string_view> field(const RawDocument& doc, std::string_view key) {
    auto i = field_line(doc, key);
    if (!i) return std::nullopt;
    return base::trim(doc.lines[*i].substr(key.size() + 3));
}

// An absent or unreadable reference becomes 0, which the rest of the code treats as no reference.
std::int64_t reference_field(const RawDocument& doc, std::string_view key) {
    auto value = field(doc, key);
    if (!value) return 0;
    return reference(*value).value_or(0);
}

std::string_view trim_leading(std::string_view line) {
    return base::trim_start(line);
}

// Files the transform under its own id and also links its GameObject to it. Both maps are needed:
// objects find their placement through transform_of, and parents are found by transform id.
void read_transform(const RawDocument& doc, Parsed& out) {
    TransformRecord record;
    record.father = reference_field(doc, "m_Father");
    record.prefab_instance = reference_field(doc, "m_PrefabInstance");
    Vec3 position = vector3(field(doc, "m_LocalPosition").value_or(""), {0, 0, 0});
    Vec3 scale = vector3(field(doc, "m_LocalScale").value_or(""), {1, 1, 1});
    // Unity's Y axis points up, while here height is the third component, so (1, 2, 3) is stored
    // as (1, 3, 2). Scale is swapped too, so that each factor stays with its axis.
    record.position = {position[0], position[2], position[1]};
    record.scale = {scale[0], scale[2], scale[1]};
    if (auto rotation = field(doc, "m_LocalRotation")) {
        Vec3 xyz = vector3(*rotation, {0, 0, 0});
        // An absent or unreadable w counts as 1, as absent x, y and z count as 0, so an empty
        // rotation is read as no rotation.
        float w = 1;
        if (auto text = flow_value(*rotation, "w")) w = base::parse_f32(*text).value_or(1.0f);
        record.rotation = convert_quaternion(xyz[0], xyz[1], xyz[2], w);
    }
    out.transforms[doc.file_id] = record;
    out.transform_of[reference_field(doc, "m_GameObject")] = doc.file_id;
}

// Keeps only the first material of a renderer, filed under the GameObject that owns it. If an
// object has several renderers, the last one with a usable GUID wins.
void read_renderer(const RawDocument& doc, Parsed& out) {
    auto game_object_text = field(doc, "m_GameObject");
    if (!game_object_text) return;
    auto game_object = reference(*game_object_text);
    if (!game_object) return;
    auto i = field_line(doc, "m_Materials");
    // Any text after the colon, such as the "[]" of an empty list, means no entries follow on the
    // next lines.
    if (!i || !base::trim(doc.lines[*i].substr(std::string_view("  m_Materials:").size())).empty()) return;
    if (*i + 1 >= doc.lines.size() || !doc.lines[*i + 1].starts_with("  - ")) return;
    // Dropping the four characters of "  - " leaves the braces that flow_value expects at both
    // ends.
    auto guid = flow_value(doc.lines[*i + 1].substr(4), "guid");
    if (!guid) return;
    out.material_guids[*game_object] = std::string(*guid);
}

// An instance without a readable source GUID is dropped entirely and does not enter order, so
// later steps can count on each recorded instance having one.
void read_prefab_instance(const RawDocument& doc, Parsed& out) {
    auto source = field(doc, "m_SourcePrefab");
    if (!source) return;
    auto guid = flow_value(*source, "guid");
    if (!guid) return;
    PrefabInstanceRecord record;
    record.source_guid = std::string(*guid);
    // The line is matched at any indentation, since it sits inside the modification block where
    // field would not find it. The first match is taken.
    for (auto line : doc.lines) {
        std::string_view stripped = trim_leading(line);
        if (stripped.starts_with("m_TransformParent:")) {
            record.transform_parent = file_id_in(stripped).value_or(0);
            break;
        }
    }

    // Overrides per target; targets remembered in the order their first override appears.
    std::vector<std::int64_t> targets;
    std::unordered_map<std::int64_t, std::unordered_map<std::string, std::string>> overrides;
    // The target and path are carried from line to line, as an override is spread over several:
    // the target, then propertyPath, then value.
    std::int64_t target = 0;
    std::optional<std::string> path;
    for (auto line : doc.lines) {
        std::string_view stripped = trim_leading(line);
        if (stripped.starts_with("- target:") || stripped.starts_with("target:")) {
            target = file_id_in(stripped).value_or(0);
        } else if (stripped.starts_with("propertyPath:")) {
            path = std::string(base::trim(stripped.substr(13)));
        } else if (stripped.starts_with("value:")) {
            // A value counts only after a propertyPath, and that path is cleared once used, so a
            // stray value line cannot overwrite the previous override.
            if (!path) continue;
            std::string_view rest = stripped.substr(6);
            // A name override is accepted whatever its target, and the last one wins. It goes
            // through scalar to undo quoting, while other values are stored as trimmed text.
            if (*path == "m_Name") {
                record.name_override = scalar(rest);
            } else {
                auto [it, fresh] = overrides.try_emplace(target);
                if (fresh) targets.push_back(target);
                it->second[*path] = std::string(base::trim(rest));
            }
            path.reset();
        }
    }
    // Several qualifying targets: the first in document order wins.
    std::optional<std::int64_t> root;
    // The target that places the instance is recognised by its overrides. One with m_RootOrder is
    // preferred, even if a target with only m_LocalPosition.x comes earlier; without either, the
    // record keeps its default placement.
    for (std::string_view level : {"m_RootOrder", "m_LocalPosition.x"}) {
        for (auto t : targets) {
            if (overrides[t].contains(std::string(level))) {
                root = t;
                break;
            }
        }
        if (root) break;
    }
    if (root) {
        const auto& values = overrides[*root];
        // Each component falls back on its own, so an instance that overrides only the x position
        // still gets 0 for y and z and 1 for each scale.
        auto number = [&](const char* key, float fallback) {
            auto it = values.find(key);
            if (it == values.end()) return fallback;
            return base::parse_f32(it->second).value_or(fallback);
        };
        float px = number("m_LocalPosition.x", 0), py = number("m_LocalPosition.y", 0),
              pz = number("m_LocalPosition.z", 0);
        float rx = number("m_LocalRotation.x", 0), ry = number("m_LocalRotation.y", 0),
              rz = number("m_LocalRotation.z", 0), rw = number("m_LocalRotation.w", 1);
        float sx = number("m_LocalScale.x", 1), sy = number("m_LocalScale.y", 1), sz = number("m_LocalScale.z", 1);
        // The same exchange of Y and Z as in read_transform, so instances and plain objects share
        // one set of axes.
        record.position = {px, pz, py};
        record.scale = {sx, sz, sy};
        record.rotation = convert_quaternion(rx, ry, rz, rw);
    }
    out.prefab_instances[doc.file_id] = std::move(record);
    out.order.push_back(doc.file_id);
}

bool is_hex_digit(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A hexadecimal number with an optional leading '+', as a valid character.
std::optional<char32_t> hex_char(std::u32string_view digits) {
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char32_t c : digits) {
        if (!is_hex_digit(c)) return std::nullopt;
        // Setting bit 0x20 turns upper-case letters into lower case, so 'F' and 'f' both give 15,
        // and "41" gives 4 * 16 + 1 = 65. double_quoted passes at most eight digits, which fit
        // easily in 64 bits.
        value = value * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    // Surrogates and values above 0x10FFFF are not characters and could not be encoded as valid
    // UTF-8.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return static_cast<char32_t>(value);
}

// Works on decoded characters instead of bytes, so the digit count after an escape cannot cut a
// multi-byte character in half.
std::string double_quoted(std::string_view inside) {
    std::u32string in = base::decode_utf8(inside);
    std::u32string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        char32_t c = in[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // A lone backslash at the end has nothing to escape and is kept as it is.
        if (i + 1 >= in.size()) {
            out += c;
            break;
        }
        char32_t e = in[++i];
        switch (e) {
        case 'n': out += U'\n'; break;
        case 't': out += U'\t'; break;
        case 'r': out += U'\r'; break;
        case '0': out += U'\0'; break;
        case 'x':
        case 'u':
        case 'U': {
            std::size_t want = e == 'x' ? 2 : e == 'u' ? 4 : 8;
            std::size_t take = std::min(want, in.size() - (i + 1));
            std::u32string_view digits(in.data() + i + 1, take);
            if (auto ch = hex_char(digits)) {
                out += *ch;
            } else {
                out += U'\\';
                out += e;
                out += digits;
            }
            i += take;
            break;
        }
        // For any other escape only the backslash goes, which also covers escaped quotes and the
        // escaped backslash.
        default: out += e;
        }
    }
    return base::encode_utf8(out);
}

} // namespace

std::string UnityError::to_string() const {
    return std::visit(
        [](const auto& k) -> std::string {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Read>) {
                return fmt::format("reading `{}`: {}", k.path, k.error);
            } else {
                // This branch takes every kind other than Read, so a further kind without a header
                // member would fail to compile here.
                return fmt::format("malformed Unity document header: `{}`", k.header);
            }
        },
        kind_);
}

// Double-quoted text has its escapes decoded, single-quoted text only its doubled quotes, and
// plain text is just trimmed. The length test keeps a lone quote from being taken as both the
// opening and the closing one.
std::string scalar(std::string_view text) {
    text = base::trim(text);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return double_quoted(text.substr(1, text.size() - 2));
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
        std::string_view inside = text.substr(1, text.size() - 2);
        std::string out;
        for (std::size_t i = 0; i < inside.size(); ++i) {
            out += inside[i];
            // A doubled quote stands for one: the first has been written already and the second is
            // skipped, so 'it''s' becomes it's.
            if (inside[i] == '\'' && i + 1 < inside.size() && inside[i + 1] == '\'') ++i;
        }
        return out;
    }
    return std::string(text);
}

// Splits the text between the braces at each comma and the piece at its first colon: "{x: 1, y:
// 2}" with key "y" gives "2". Nested braces and quoted commas are not recognised. The result is a
// view into the given text.
std::optional<std::string_view> flow_value(std::string_view text, std::string_view key) {
    text = base::trim(text);
    if (text.size() < 2 || text.front() != '{' || text.back() != '}') return std::nullopt;
    std::string_view inside = text.substr(1, text.size() - 2);
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = inside.find(',', start);
        std::string_view piece = inside.substr(start, comma == std::string_view::npos ? inside.npos : comma - start);
        if (std::size_t colon = piece.find(':'); colon != std::string_view::npos) {
            if (base::trim(piece.substr(0, colon)) == key) return base::trim(piece.substr(colon + 1));
        }
        if (comma == std::string_view::npos) return std::nullopt;
        start = comma + 1;
    }
}

// Each component is replaced only if it is present and readable, so a bad y leaves the default y
// and still takes x and z.
Vec3 vector3(std::string_view text, Vec3 defaults) {
    const char* keys[] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i) {
        if (auto value = flow_value(text, keys[i])) {
            if (auto number = base::parse_f32(*value)) defaults[static_cast<std::size_t>(i)] = *number;
        }
    }
    return defaults;
}

std::optional<std::int64_t> reference(std::string_view text) {
    auto value = flow_value(text, "fileID");
    if (!value) return std::nullopt;
    return base::parse_i64(*value);
}

// Unlike reference, this finds the marker anywhere in the line and needs no braces, which suits
// lines that still begin with their key. "target: {fileID: 42, guid: ab}" gives 42.
std::optional<std::int64_t> file_id_in(std::string_view text) {
    constexpr std::string_view marker = "fileID:";
    std::size_t at = text.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(at + marker.size());
    if (std::size_t next = rest.find(marker); next != std::string_view::npos) rest = rest.substr(0, next);
    rest = base::trim_start(rest);
    std::size_t run = 0;
    while (run < rest.size() && (rest[run] == '-' || (rest[run] >= '0' && rest[run] <= '9'))) ++run;
    std::string_view number = rest.substr(0, run);
    // Signs only in front: "-" alone or "1-2" are not numbers.
    if (number.empty() || number.find('-', 1) != std::string_view::npos) return std::nullopt;
    return base::parse_i64(number);
}

// Mirroring the Z axis turns a rotation (x, y, z, w) into (-x, -y, z, w). This leads from Unity's
// left-handed axes to the right-handed ones of glTF before the shared glb conversion is applied.
Rotor convert_quaternion(float x, float y, float z, float w) {
    return glb::convert_rotation(-x, -y, z, w);
}

// First cuts the text into documents at the "--- " lines, then reads each by its kind. One
// malformed header fails the whole text, whereas unknown kinds and unreadable fields are passed
// over.
std::expected<Parsed, UnityError> parse(std::string_view text) {
    std::vector<RawDocument> documents;
    // The callback can only say whether to go on, so the error is kept here and returned after the
    // loop has stopped.
    std::optional<UnityError> error;
    section_format::detail::for_each_line(text, [&](std::string_view line) {
        if (line.starts_with("--- ")) {
            std::string_view header = line.substr(4);
            auto id = header_file_id(header);
            if (!id) {
                error = UnityError(UnityError::MalformedHeader{std::string(header)});
                return false;
            }
            documents.push_back(RawDocument{{}, *id});
        } else if (!documents.empty()) {
            documents.back().lines.push_back(line);
        }
        return true;
    });
    if (error) return std::unexpected(*error);

    Parsed out;
    // Documents refer to each other by id only, so a transform or renderer may come before its
    // GameObject. Only GameObjects and prefab instances enter order, which later sets the order of
    // the scene's objects.
    for (const auto& doc : documents) {
        if (doc.lines.empty()) continue;
        std::string_view kind = base::trim(doc.lines.front());
        while (!kind.empty() && kind.back() == ':') kind.remove_suffix(1);
        if (kind == "GameObject") {
            GameObject object;
            object.name = scalar(field(doc, "m_Name").value_or(""));
            if (auto tag = field(doc, "m_TagString")) {
                std::string value = scalar(*tag);
                // "Untagged" is Unity's value for an object without a tag, so it is not carried
                // over.
                if (value != "Untagged") object.tag = std::move(value);
            }
            out.game_objects[doc.file_id] = std::move(object);
            out.order.push_back(doc.file_id);
        } else if (kind == "Transform" || kind == "RectTransform") {
            read_transform(doc, out);
        } else if (kind == "MeshRenderer" || kind == "SkinnedMeshRenderer") {
            read_renderer(doc, out);
        } else if (kind == "PrefabInstance") {
            read_prefab_instance(doc, out);
        }
    }
    return out;
}

} // namespace game_mesh::unity
