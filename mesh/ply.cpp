/*
 * Turns the bytes of a PLY file, ascii or little-endian binary, into a `CageMesh`. `from_ply` has
 * `parse_header` list the elements and find where the body starts, then `read_cage` walks the
 * elements in header order and pulls each value through `Body::read`. Nothing in the body marks
 * where a value belongs, so unwanted values must be read as well to keep the shared read position
 * in step. Failures come back as a `PlyError`, and unknown header lines are judged only once the
 * body has been read.
 */
#include "mesh/ply.h"

#include <algorithm>
#include <cstring>
#include <fmt/format.h>

#include "base/numbers.h"
#include "base/unicode.h"
#include "mesh/fresh_memory.h"
#include "mesh/mesh_data.h"

namespace game_mesh::ply {

namespace {

// Merges the call operators of several lambdas into one object, so that `std::visit` picks the one
// matching the error's kind. A kind without a matching lambda does not compile.
template <class... F> struct Overload : F... { using F::operator()...; };

} // namespace

// `std::visit` needs the same return type from every lambda, so those returning a plain literal
// spell out `std::string`.
std::string PlyError::to_string() const {
    return std::visit(
        Overload{
            [](const NotPly&) -> std::string { return "not a PLY file: missing `ply` magic line"; },
            [](const MissingEndHeader&) -> std::string { return "PLY header has no `end_header` line"; },
            [](const MissingFormat&) -> std::string { return "PLY header has no `format` line"; },
            [](const UnsupportedFormat& e) {
                return fmt::format("unsupported PLY format `{}`, expected ascii or binary_little_endian",
                                   e.format);
            },
            [](const MalformedHeaderLine& e) {
                return fmt::format("malformed PLY header line `{}`", e.line);
            },
            [](const UnknownPropertyType& e) {
                return fmt::format("unknown PLY property type `{}`", e.type);
            },
            [](const BodyEndedEarly& e) {
                return fmt::format("PLY body ended early inside element `{}` entry {} of {}", e.element,
                                   e.entry, e.count);
            },
            [](const NoVertexElement&) -> std::string { return "PLY file has no `vertex` element"; },
            [](const MissingCoordinate& e) {
                return fmt::format("PLY `vertex` element has no `{}` property", e.letter);
            },
            [](const FaceIndexOutOfRange& e) {
                return fmt::format("PLY face references vertex index {}, but the file has {} vertices",
                                   e.index, e.vertex_count);
            },
        },
        kind_);
}

// Accepts the plain and the sized spelling of each type, so `uchar` and `uint8` mean the same. The
// match is exact and case-sensitive.
std::expected<ScalarType, PlyError> parse_scalar_type(std::string_view word) {
    if (word == "char" || word == "int8") return ScalarType::Int8;
    if (word == "uchar" || word == "uint8") return ScalarType::UInt8;
    if (word == "short" || word == "int16") return ScalarType::Int16;
    if (word == "ushort" || word == "uint16") return ScalarType::UInt16;
    if (word == "int" || word == "int32") return ScalarType::Int32;
    if (word == "uint" || word == "uint32") return ScalarType::UInt32;
    if (word == "float" || word == "float32") return ScalarType::Float32;
    if (word == "double" || word == "float64") return ScalarType::Float64;
    return std::unexpected(PlyError(PlyError::UnknownPropertyType{std::string(word)}));
}

// Widths in a binary body; ascii values are delimited by white space instead.
std::size_t binary_size(ScalarType type) {
    switch (type) {
    case ScalarType::Int8:
    case ScalarType::UInt8:
        return 1;
    case ScalarType::Int16:
    case ScalarType::UInt16:
        return 2;
    case ScalarType::Int32:
    case ScalarType::UInt32:
    case ScalarType::Float32:
        return 4;
    case ScalarType::Float64:
        return 8;
    }
    // Reached only by a value outside the enumerators above.
    return 8;
}

PlyError malformed(std::string_view line) {
    return PlyError(PlyError::MalformedHeaderLine{std::string(line)});
}

// The header text runs through the newline after `end_header`, and the body starts at the next
// byte. For `ply`, `format ascii 1.0` and `end_header` on lines ending in a single newline, that
// is 4 + 17 + 11 = 32, the value of `body_offset`.
std::expected<Header, PlyError> parse_header(std::string_view bytes) {
    auto marker = bytes.find("end_header");
    if (marker == std::string_view::npos) return std::unexpected(PlyError(PlyError::MissingEndHeader{}));
    auto after = marker + std::strlen("end_header");
    auto newline = bytes.find('\n', after);
    // The line must be finished by a newline, since without one there is no telling where the body
    // starts.
    if (after >= bytes.size() || newline == std::string_view::npos) {
        return std::unexpected(PlyError(PlyError::MissingEndHeader{}));
    }
    std::string_view text = bytes.substr(0, newline + 1);
    // Only the header has to be text; a binary body may hold any bytes and is left out of the
    // test.
    if (!base::is_valid_utf8(text)) return std::unexpected(PlyError(PlyError::NotPly{}));

    Header header;
    header.body_offset = text.size();
    bool first = true;
    bool has_format = false;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        std::string_view line = base::trim(raw);
        // The magic word must stand on the very first line. Blank lines are skipped only further
        // down, so a file that opens with one is refused.
        if (first) {
            if (line != "ply") return std::unexpected(PlyError(PlyError::NotPly{}));
            first = false;
            continue;
        }
        auto words = base::split_white_space(line);
        if (words.empty()) continue;
        std::string_view keyword = words[0];
        // Gives none past the end of the line, which lets each keyword below report a missing word
        // as a malformed line instead of indexing out of range.
        auto word = [&](std::size_t i) -> std::optional<std::string_view> {
            if (i < words.size()) return words[i];
            return std::nullopt;
        };
        if (keyword == "format") {
            // Only the format word is looked at; the version after it is ignored.
            auto format = word(1);
            if (!format) return std::unexpected(malformed(line));
            if (*format == "ascii") {
                header.format = Format::Ascii;
            } else if (*format == "binary_little_endian") {
                header.format = Format::BinaryLittleEndian;
            } else {
                return std::unexpected(PlyError(PlyError::UnsupportedFormat{std::string(*format)}));
            }
            has_format = true;
        } else if (keyword == "comment" || keyword == "obj_info" || keyword == "end_header") {
            continue;
        } else if (keyword == "element") {
            auto name = word(1);
            auto count_word = word(2);
            if (!name || !count_word) return std::unexpected(malformed(line));
            // The count is just a claim at this point. `read_cage` limits what it reserves by the
            // bytes actually there.
            auto count = base::parse_u64(*count_word);
            if (!count) return std::unexpected(malformed(line));
            header.elements.push_back(Element{std::string(*name), *count, {}});
        } else if (keyword == "property") {
            Property property;
            auto type_word = word(1);
            if (!type_word) return std::unexpected(malformed(line));
            std::optional<std::string_view> name;
            // In `property list uchar int vertex_indices` the words after `list` are the count
            // type, the item type and the name, so the name is word 4 here and word 2 for a
            // scalar.
            if (*type_word == "list") {
                auto count_type = word(2);
                if (!count_type) return std::unexpected(malformed(line));
                auto count = parse_scalar_type(*count_type);
                if (!count) return std::unexpected(count.error());
                auto item_type = word(3);
                if (!item_type) return std::unexpected(malformed(line));
                auto item = parse_scalar_type(*item_type);
                if (!item) return std::unexpected(item.error());
                property.is_list = true;
                // For a list, `type` holds the type of the count. The body reader can thus read
                // `type` first for either sort of property and then go on to the items.
                property.type = *count;
                property.item_type = *item;
                name = word(4);
            } else {
                auto type = parse_scalar_type(*type_word);
                if (!type) return std::unexpected(type.error());
                property.type = *type;
                name = word(2);
            }
            if (!name) return std::unexpected(malformed(line));
            property.name = std::string(*name);
            // A property belongs to the element declared last, so one that comes before any
            // element has no owner.
            if (header.elements.empty()) return std::unexpected(malformed(line));
            header.elements.back().properties.push_back(std::move(property));
        } else {
            // Kept instead of refused at once: `from_ply` decides about these lines when it knows
            // whether the body fits the rest of the header.
            header.skipped.emplace_back(line);
        }
    }
    if (!has_format) return std::unexpected(PlyError(PlyError::MissingFormat{}));
    return header;
}

// Counts scalar properties only, in step with the `scalar` counter in `read_cage`. With a list,
// `nx` and `x` declared in that order, the list is passed over, `nx` is slot 0 and `x` is slot 1.
// If a name occurs twice, the first one wins.
std::optional<std::size_t> coordinate_slot(const Element& element, char letter) {
    std::size_t slot = 0;
    for (const auto& property : element.properties) {
        if (property.is_list) continue;
        if (property.name.size() == 1 && property.name[0] == letter) return slot;
        ++slot;
    }
    return std::nullopt;
}

namespace {

// Copies the bytes because a value in the body can start at any offset, aligned or not. A double
// holds each of the stored types exactly, 32-bit integers included.
template <class T> double load(const char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return static_cast<double>(value);
}

bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

} // namespace

// White space after the last value still counts as the end, so a final newline in an ascii body
// does not matter.
bool Body::at_end() const {
    return std::all_of(bytes_.begin() + static_cast<std::ptrdiff_t>(std::min(pos_, bytes_.size())), bytes_.end(),
                       [](char c) { return is_ascii_space(c); });
}

// Returns the next value and moves past it, or none when the body has run out or an ascii word is
// not a number. In ascii the type is not consulted: `2.5` in an `int` property comes back as 2.5.
std::optional<double> Body::read(ScalarType type) {
    if (format_ == Format::BinaryLittleEndian) {
        std::size_t size = binary_size(type);
        // The subtraction is unsigned and relies on `pos_` never lying past the end. Each step
        // forward is therefore checked before it is taken.
        if (bytes_.size() - pos_ < size) return std::nullopt;
        const char* at = bytes_.data() + pos_;
        pos_ += size;
        // The machines this runs on are little-endian, so the stored bytes are the value's own.
        switch (type) {
        case ScalarType::Int8:
            return load<std::int8_t>(at);
        case ScalarType::UInt8:
            return load<std::uint8_t>(at);
        case ScalarType::Int16:
            return load<std::int16_t>(at);
        case ScalarType::UInt16:
            return load<std::uint16_t>(at);
        case ScalarType::Int32:
            return load<std::int32_t>(at);
        case ScalarType::UInt32:
            return load<std::uint32_t>(at);
        case ScalarType::Float32:
            return load<float>(at);
        case ScalarType::Float64:
            return load<double>(at);
        }
        return std::nullopt;
    }
    while (pos_ < bytes_.size() && is_ascii_space(bytes_[pos_]))
        ++pos_;
    if (pos_ >= bytes_.size()) return std::nullopt;
    std::size_t start = pos_;
    while (pos_ < bytes_.size() && !is_ascii_space(bytes_[pos_]))
        ++pos_;
    return base::parse_f64(bytes_.substr(start, pos_ - start));
}

} // namespace game_mesh::ply

namespace game_mesh {

namespace {

// Reads the elements in header order; `bytes` serves only to estimate sizes, while the values come
// from `body`. Vertex and face elements fill the cage, and all others are read and dropped.
std::expected<CageMesh, ply::PlyError> read_cage(std::string_view bytes, const ply::Header* header, ply::Body& body) {
    using namespace ply;
    CageMesh cage;
    bool has_vertex = false;
    for (const auto& element : header->elements) {
        // An element without properties reads nothing, however many entries it claims (a vertex
        // element always has its coordinates, checked below).
        if (element.properties.empty() && element.name != "vertex") continue;
        // This is the size of the whole body, so the estimate is an upper limit. With 300 bytes
        // and three properties, a claimed count of 1000000 reserves room for 100 entries. The
        // lower bound of 1 avoids dividing by zero for a vertex element without properties.
        std::size_t remaining = bytes.size() - std::min(bytes.size(), header->body_offset);
        // Every property value takes at least one byte, so no file can reserve more than it holds.
        std::size_t reserve = static_cast<std::size_t>(std::min<std::uint64_t>(
            element.count, remaining / std::max<std::size_t>(1, element.properties.size())));
        // The entry number counts from zero, and the count is the one the header declared.
        auto ended = [&](std::uint64_t entry) {
            return std::unexpected(PlyError(PlyError::BodyEndedEarly{element.name, entry, element.count}));
        };
        if (element.name == "vertex") {
            has_vertex = true;
            std::array<std::size_t, 3> slots{};
            const char letters[3] = {'x', 'y', 'z'};
            for (int i = 0; i < 3; ++i) {
                // Resolved before any entry is read, so a missing coordinate is reported even when
                // the element declares no entries.
                auto slot = coordinate_slot(element, letters[i]);
                if (!slot) return std::unexpected(PlyError(PlyError::MissingCoordinate{letters[i]}));
                slots[i] = *slot;
            }
            // Added to the present size because a second vertex element would append to the same
            // list.
            reserve_fresh(cage.positions, cage.positions.size() + reserve);
            for (std::uint64_t entry = 0; entry < element.count; ++entry) {
                Vec3 position{};
                std::size_t scalar = 0;
                for (const auto& property : element.properties) {
                    auto value = body.read(property.type);
                    if (!value) return ended(entry);
                    if (property.is_list) {
                        auto n = base::saturating_cast<std::uint64_t>(*value);
                        for (std::uint64_t k = 0; k < n; ++k) {
                            // List items of a vertex are not kept, but skipping the reads would
                            // shift every later value.
                            if (!body.read(property.item_type)) return ended(entry);
                        }
                        continue;
                    }
                    // With properties `nx x y z` the slots are {1, 2, 3}: the value at scalar 0
                    // matches none and is dropped, and the next three become the position.
                    for (int i = 0; i < 3; ++i) {
                        if (slots[i] == scalar) position[i] = static_cast<float>(*value);
                    }
                    // Lists never get here because of the `continue` above, which keeps the count
                    // equal to the slots of `coordinate_slot`.
                    ++scalar;
                }
                cage.positions.push_back(position);
            }
            continue;
        }
        const bool is_face = element.name == "face";
        if (is_face) reserve_fresh(cage.faces, cage.faces.size() + reserve);
        // Which properties give faces, found once rather than for every entry.
        std::vector<char> kept(element.properties.size());
        // Both spellings of the index list are accepted, and only as a list on a `face` element.
        // Other properties are still read, but their values go nowhere.
        for (std::size_t p = 0; p < kept.size(); ++p) {
            const auto& name = element.properties[p].name;
            kept[p] = is_face && element.properties[p].is_list &&
                      (name == "vertex_indices" || name == "vertex_index");
        }
        for (std::uint64_t entry = 0; entry < element.count; ++entry) {
            for (std::size_t p = 0; p < kept.size(); ++p) {
                const auto& property = element.properties[p];
                // For a list this value is the item count; for a scalar it is the value itself,
                // which is dropped.
                auto value = body.read(property.type);
                if (!value) return ended(entry);
                if (!property.is_list) continue;
                auto n = base::saturating_cast<std::uint64_t>(*value);
                const bool keep = kept[p] != 0;
                Face face;
                // A corrupt count cannot force a large allocation before the items arrive.
                if (keep) face.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(n, 1024)));
                // The ascii entry `3 0 1 2` gives n = 3 and then the face {0, 1, 2}. A count of 0
                // reads no items and still adds an empty face.
                for (std::uint64_t k = 0; k < n; ++k) {
                    auto item = body.read(property.item_type);
                    if (!item) return ended(entry);
                    if (keep) face.push_back(base::saturating_cast<std::uint32_t>(*item));
                }
                if (keep) cage.faces.push_back(std::move(face));
            }
        }
    }
    if (!has_vertex) return std::unexpected(PlyError(PlyError::NoVertexElement{}));
    // Indices are checked after all elements are read, because faces may come before the vertices
    // they refer to. With 8 vertices the valid indices are 0 to 7.
    for (const auto& face : cage.faces) {
        for (auto index : face) {
            if (index >= cage.positions.size()) {
                return std::unexpected(PlyError(PlyError::FaceIndexOutOfRange{index, cage.positions.size()}));
            }
        }
    }
    return cage;
}

} // namespace

std::expected<CageMesh, ply::PlyError> CageMesh::from_ply(std::string_view bytes) {
    using namespace ply;
    auto header = parse_header(bytes);
    if (!header) return std::unexpected(std::move(header.error()));
    Body body(bytes, *header);
    // A failure is not returned straight away, since a skipped header line may be its cause and
    // then makes the better message.
    auto cage = read_cage(bytes, &*header, body);
    // Header lines of no known keyword (notes some exporters write without `comment`) are skipped
    // only when the body then reads exactly as the rest of the header declares: one that declared
    // data would leave the values misread.
    if (!header->skipped.empty() && (!cage || !body.at_end()))
        return std::unexpected(malformed(header->skipped.front()));
    // Holds either the cage or the error from `read_cage`. When no header line was skipped, bytes
    // left over after the last element are ignored.
    return cage;
}

} // namespace game_mesh
