// Our reader of PLY files (ascii and binary_little_endian): the header with its elements and
// properties, a cursor that yields body values one at a time, and the errors of both. The cage
// importer `CageMesh::from_ply` (mesh/mesh_data.h) is built on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace game_mesh::ply {

enum class ScalarType { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

class PlyError {
  public:
    struct NotPly {};
    struct MissingEndHeader {};
    struct MissingFormat {};
    struct UnsupportedFormat {
        std::string format;
    };
    struct MalformedHeaderLine {
        std::string line;
    };
    struct UnknownPropertyType {
        std::string type;
    };
    struct BodyEndedEarly {
        std::string element;
        std::uint64_t entry = 0;
        std::uint64_t count = 0;
    };
    struct NoVertexElement {};
    struct MissingCoordinate {
        char letter = 'x';
    };
    struct FaceIndexOutOfRange {
        std::uint32_t index = 0;
        std::size_t vertex_count = 0;
    };
    using Kind = std::variant<NotPly, MissingEndHeader, MissingFormat, UnsupportedFormat, MalformedHeaderLine,
                              UnknownPropertyType, BodyEndedEarly, NoVertexElement, MissingCoordinate,
                              FaceIndexOutOfRange>;

    PlyError(Kind kind) : kind_(std::move(kind)) {}
    [[nodiscard]] const Kind& kind() const { return kind_; }
    [[nodiscard]] std::string to_string() const;

  private:
    Kind kind_;
};

[[nodiscard]] std::expected<ScalarType, PlyError> parse_scalar_type(std::string_view word);
[[nodiscard]] std::size_t binary_size(ScalarType type);
[[nodiscard]] PlyError malformed(std::string_view line);

struct Property {
    bool is_list = false;
    // For a list: the type of its count.
    ScalarType type = ScalarType::Float32;
    ScalarType item_type = ScalarType::Float32;
    std::string name;
};

struct Element {
    std::string name;
    std::uint64_t count = 0;
    std::vector<Property> properties;
};

enum class Format { Ascii, BinaryLittleEndian };

struct Header {
    std::vector<Element> elements;
    Format format = Format::Ascii;
    std::size_t body_offset = 0;
    std::vector<std::string> skipped; // lines of no known keyword, trimmed, in order
};

[[nodiscard]] std::expected<Header, PlyError> parse_header(std::string_view bytes);

// The position of the scalar property named exactly `letter` among the element's scalar
// properties, in header order; list properties are not counted.
[[nodiscard]] std::optional<std::size_t> coordinate_slot(const Element& element, char letter);

class Body {
  public:
    Body(std::string_view bytes, const Header& header)
        : bytes_(bytes), pos_(header.body_offset), format_(header.format) {}
    // The next value as a double, or none when the body has no further value of that type.
    [[nodiscard]] std::optional<double> read(ScalarType type);
    // Nothing but white space is left.
    [[nodiscard]] bool at_end() const;

  private:
    std::string_view bytes_;
    std::size_t pos_;
    Format format_;
};

} // namespace game_mesh::ply
