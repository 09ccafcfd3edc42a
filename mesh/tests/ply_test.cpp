// PLY files written by the test, read back through the file reader.
#include <gtest/gtest.h>

#include <string>

#include "base/files.h"
#include "mesh/mesh_data.h"
#include "mesh/ply.h"
#include "mesh/tests/test_files.h"

namespace {

using namespace game_mesh;
using mesh_test::put;

// Sends the bytes through a real file, so that writing and reading must keep them exactly, binary
// data included. The file is removed before parsing, so it does not stay behind when the parse
// fails.
std::expected<CageMesh, ply::PlyError> read_file(const std::string& name, const std::string& bytes) {
    auto path = mesh_test::write_temp(name, bytes);
    auto read = base::read_file(path);
    EXPECT_TRUE(read);
    mesh_test::remove_temp(path);
    return CageMesh::from_ply(*read);
}

// Folds both outcomes into one string, so a table can compare success and failure alike. A file
// that reads gives `parsed`.
std::string ply_error_of(const std::string& bytes) {
    auto cage = CageMesh::from_ply(bytes);
    return cage ? std::string("parsed") : cage.error().to_string();
}

const std::string ascii_triangle =
    "ply\nformat ascii 1.0\ncomment made by hand\nelement vertex 3\nproperty float x\nproperty float y\n"
    "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
    "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";

// Checks the plain reading first, and then that line endings make no difference.
TEST(MeshPly, ascii_file) {
    auto cage = read_file("triangle.ply", ascii_triangle);
    ASSERT_TRUE(cage) << cage.error().to_string();
    EXPECT_EQ(cage->positions, (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    EXPECT_EQ(cage->faces, (std::vector<game_mesh::Face>{{0, 1, 2}}));
    // Puts a carriage return before each newline, in the header and the body alike. The result
    // must equal the cage from the original text.
    std::string crlf;
    for (char c : ascii_triangle) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    // `value()` throws when the parse failed, so a refused file fails the test instead of being
    // compared.
    EXPECT_EQ(CageMesh::from_ply(crlf).value(), *cage);
}

// The reader has to walk the elements in the order of the header. The lists have lengths that vary
// by entry, so no element has a fixed size: one list skipped by the wrong number of bytes would
// shift the values read after it.
TEST(MeshPly, binary_file_with_faces_first_and_skipped_elements) {
    // The corner list is called `vertex_index` here and `vertex_indices` in the other tests; both
    // names must be accepted.
    std::string bytes =
        "ply\nformat binary_little_endian 1.0\nelement face 2\nproperty list uchar int vertex_index\n"
        "property list uchar float other\nelement edge 1\nproperty int a\nproperty list ushort uchar b\n"
        "element vertex 3\nproperty list uchar float before\nproperty double x\nproperty float y\n"
        "property uchar nx\nproperty short z\nend_header\n";
    // face 0: (2, 1, 0) plus an unrelated list; face 1: two corners.
    put<std::uint8_t>(bytes, 3);
    for (int i : {2, 1, 0})
        put<std::int32_t>(bytes, i);
    // One item in the `other` list, which the reader must step over to find face 1.
    put<std::uint8_t>(bytes, 1);
    put<float>(bytes, 9.5f);
    put<std::uint8_t>(bytes, 2);
    for (int i : {0, 1})
        put<std::int32_t>(bytes, i);
    // An empty list takes up its count byte and nothing more.
    put<std::uint8_t>(bytes, 0);
    // edge
    put<std::int32_t>(bytes, 7);
    // The count is two bytes wide here and the items one byte each, so the two types must not be
    // mixed up.
    put<std::uint16_t>(bytes, 2);
    put<std::uint8_t>(bytes, 1);
    put<std::uint8_t>(bytes, 2);
    // vertices
    for (int v = 0; v < 3; ++v) {
        // A list in front of `x` means that the coordinates do not start at the beginning of the
        // entry.
        put<std::uint8_t>(bytes, 1);
        put<float>(bytes, 0.5f);
        // Stored as `double` and narrowed to `float`; quarters are exact in both, so the test can
        // compare for equality.
        put<double>(bytes, v + 0.25);
        // For `v` 0 this is negative zero, which compares equal to the expected 0.
        put<float>(bytes, -1.0f * v);
        // Lies between `y` and `z` and has to be consumed without being taken for a coordinate.
        put<std::uint8_t>(bytes, 200);
        // Needs both bytes and the sign: -300 does not fit in one byte.
        put<std::int16_t>(bytes, static_cast<std::int16_t>(-300 + v));
    }
    auto cage = read_file("binary.ply", bytes);
    ASSERT_TRUE(cage) << cage.error().to_string();
    EXPECT_EQ(cage->positions, (std::vector<Vec3>{{0.25f, 0, -300}, {1.25f, -1, -299}, {2.25f, -2, -298}}));
    EXPECT_EQ(cage->faces, (std::vector<game_mesh::Face>{{2, 1, 0}, {0, 1}}));
    // The face with two corners is kept in `faces` but yields no triangle, so just the indices of
    // the first face appear.
    EXPECT_EQ(cage->triangle_indices(), (std::vector<std::uint32_t>{2, 1, 0}));
}

// The index list is declared with `float` items, so they must be converted to unsigned indices.
// The nine zeros of the vertices stand on one line, which shows that ASCII values are split at
// white space and need not follow one line per entry.
TEST(MeshPly, list_items_truncate_and_saturate) {
    auto cage =
        CageMesh::from_ply("ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                           "property float z\nelement face 1\nproperty list int float vertex_indices\n"
                           "end_header\n0 0 0 0 0 0 0 0 0\n4 2.9 -1 nan 1\n");
    ASSERT_TRUE(cage) << cage.error().to_string();
    // The count 4 is followed by 2.9, which is cut to 2, then -1 and nan, which both become 0, and
    // 1, which stays. Each result is below 3, so the face passes the check against the vertex
    // count.
    EXPECT_EQ(cage->faces, (std::vector<game_mesh::Face>{{2, 0, 0, 1}}));
}

// A slot is a position among the scalar properties. The list `l` is passed over, so `x` is 0 and
// `y` is 1; `nx` takes 2 although it is no coordinate, and `z` gets 3. A name that is not there
// gives no slot.
TEST(MeshPly, coordinate_slots_count_scalars_only) {
    auto header =
        ply::parse_header(std::string("ply\nformat ascii 1.0\nelement vertex 0\nproperty list uchar int l\n"
                                      "property float x\nproperty float y\nproperty float nx\n"
                                      "property float z\nend_header\n"));
    ASSERT_TRUE(header);
    const auto& vertex = header->elements.at(0);
    EXPECT_EQ(ply::coordinate_slot(vertex, 'x'), 0u);
    EXPECT_EQ(ply::coordinate_slot(vertex, 'y'), 1u);
    EXPECT_EQ(ply::coordinate_slot(vertex, 'z'), 3u);
    EXPECT_EQ(ply::coordinate_slot(vertex, 'w'), std::nullopt);
}

// Entries are numbered from 0, so a body with two whole vertices out of three ends in entry 2. An
// unreadable number such as `one` gives the same message as a body that is too short. A quoted
// header line is stripped of its outer spaces, and `end_header` must be followed by a newline to
// count. The missing `x` is reported even for zero vertices.
TEST(MeshPly, every_error_text) {
    const std::string head = "ply\nformat ascii 1.0\n";
    const std::string xyz = "element vertex 3\nproperty float x\nproperty float y\nproperty float z\n";
    const std::string face = "element face 1\nproperty list uchar int vertex_indices\n";
    std::string short_binary = "ply\nformat binary_little_endian 1.0\n" + xyz + "end_header\n";
    // Eight floats fill entries 0 and 1 and give `x` and `y` of entry 2.
    for (int i = 0; i < 8; ++i)
        put<float>(short_binary, 1.0f);
    // Three bytes where `z` needs four, so the body stops in the middle of a value.
    short_binary += "abc";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"PLY\nformat ascii 1.0\nend_header\n", "not a PLY file: missing `ply` magic line"},
        {"ply\nformat ascii 1.0\ncomment \xff\nend_header\n", "not a PLY file: missing `ply` magic line"},
        {"ply\nformat ascii 1.0\n", "PLY header has no `end_header` line"},
        {"ply\nformat ascii 1.0\nend_header", "PLY header has no `end_header` line"},
        {"ply\nelement vertex 0\nend_header\n", "PLY header has no `format` line"},
        {"ply\nformat binary_big_endian 1.0\nend_header\n",
         "unsupported PLY format `binary_big_endian`, expected ascii or binary_little_endian"},
        {"ply\nformat\nend_header\n", "malformed PLY header line `format`"},
        {head + "element vertex 1\nproperty list uchar int\nend_header\n",
         "malformed PLY header line `property list uchar int`"},
        {head + "property float x\nend_header\n", "malformed PLY header line `property float x`"},
        {head + "element vertex -1\nend_header\n", "malformed PLY header line `element vertex -1`"},
        {head + "element vertex\nend_header\n", "malformed PLY header line `element vertex`"},
        {head + "  vertex 3  \nend_header\n", "malformed PLY header line `vertex 3`"},
        {head + "element vertex 1\nproperty quad x\nend_header\n", "unknown PLY property type `quad`"},
        {head + xyz + "end_header\n0 0 0\n1 1 1\n",
         "PLY body ended early inside element `vertex` entry 2 of 3"},
        {head + xyz + "end_header\n0 0 0\n1 one 1\n2 2 2\n",
         "PLY body ended early inside element `vertex` entry 1 of 3"},
        {short_binary, "PLY body ended early inside element `vertex` entry 2 of 3"},
        {head + "element vertex 1\nproperty float x\nproperty float y\nend_header\n0 0\n",
         "PLY `vertex` element has no `z` property"},
        {head + "element vertex 0\nend_header\n", "PLY `vertex` element has no `x` property"},
        {head + face + "end_header\n3 0 1 2\n", "PLY file has no `vertex` element"},
        {head + xyz + face + "end_header\n0 0 0\n0 0 0\n0 0 0\n3 0 1 3\n",
         "PLY face references vertex index 3, but the file has 3 vertices"},
    };
    for (const auto& [bytes, error] : cases)
        EXPECT_EQ(ply_error_of(bytes), error) << bytes;
}

// A header line of no known keyword (an exporter's note without `comment`) is skipped when the body
// then reads exactly as declared, ASCII or binary; where it may have declared data it is refused.
TEST(MeshPly, unknown_header_lines_are_skipped_where_the_body_still_fits) {
    const std::string note = "Created by Blender3D 2.79 - www.blender.org, source file: 'a.blend'\n";
    const std::string xyz = "element vertex 3\nproperty float x\nproperty float y\nproperty float z\n";
    const std::string face = "element face 1\nproperty list uchar int vertex_indices\n";
    const std::string ascii = "ply\nformat ascii 1.0\n" + note + xyz + face + "end_header\n";
    auto header = ply::parse_header(ascii);
    ASSERT_TRUE(header.has_value());
    // The skipped line is kept without its newline, which `substr` cuts from the note.
    EXPECT_EQ(header->skipped, std::vector<std::string>{note.substr(0, note.size() - 1)});
    auto cage = CageMesh::from_ply(ascii + "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
    ASSERT_TRUE(cage.has_value()) << cage.error().to_string();
    EXPECT_EQ(cage->positions.size(), 3u);
    EXPECT_EQ(cage->faces, (std::vector<game_mesh::Face>{{0, 1, 2}}));

    // Nine floats are exactly the three vertices declared, so the body fits and the note can be
    // passed over.
    std::string binary = "ply\nformat binary_little_endian 1.0\n" + note + xyz + "end_header\n";
    for (int i = 0; i < 9; ++i) put<float>(binary, static_cast<float>(i));
    auto read = CageMesh::from_ply(binary);
    ASSERT_TRUE(read.has_value()) << read.error().to_string();
    // The last vertex holds the last three of the values 0 to 8, so skipping the note did not
    // shift the body.
    EXPECT_EQ(read->positions[2], (Vec3{6, 7, 8}));

    // A line that may have declared a property: the body holds more, or less, than the rest says.
    const std::string malformed = "malformed PLY header line `propety float w`";
    const std::string typo = "ply\nformat ascii 1.0\n" + xyz + "propety float w\nend_header\n";
    // The understood properties account for 9 values and the body has 12, one more per vertex. The
    // surplus suggests that the line did declare something.
    EXPECT_EQ(ply_error_of(typo + "0 0 0 9\n1 0 0 9\n0 1 0 9\n"), malformed);
    // With 6 values the body is too short. The error still names the header line and not the early
    // end, as the line is the likelier cause.
    EXPECT_EQ(ply_error_of(typo + "0 0 0\n1 0 0\n"), malformed);
}

// Counts in a header are claims that the body may not bear out, so neither memory nor time may
// depend on them alone. The first case claims 2 to the power 64 minus 1 entries: a loop over them
// would not finish, and the vertex that follows must still be read.
TEST(MeshPly, claimed_counts_allocate_nothing_up_front) {
    // An element without properties reads nothing, however many entries it claims.
    EXPECT_EQ(
        ply_error_of(
            "ply\nformat ascii 1.0\nelement junk 18446744073709551615\nelement vertex 1\nproperty float x\n"
            "property float y\nproperty float z\nend_header\n1 2 3\n"),
        "parsed");
    // A list claiming four billion items ends with the body, not with an allocation.
    std::string bytes =
        "ply\nformat binary_little_endian 1.0\nelement vertex 1000000000\nproperty float x\n"
        "property float y\nproperty float z\nelement face 1\nproperty list uint int vertex_indices\n"
        "end_header\n";
    // The body is empty, so the read fails in entry 0. Reserving space first would have asked for
    // 12 bytes for each of a billion vertices.
    EXPECT_EQ(ply_error_of(bytes), "PLY body ended early inside element `vertex` entry 0 of 1000000000");
    std::string faces =
        "ply\nformat binary_little_endian 1.0\nelement vertex 0\nproperty float x\nproperty float y\n"
        "property float z\nelement face 1\nproperty list uint int vertex_indices\nend_header\n";
    // The claimed item count fits in 32 unsigned bits but not in a signed `int`. At four bytes
    // each, the items would need 16 billion bytes.
    put<std::uint32_t>(faces, 4000000000u);
    // A single item is present, so the list starts well and then runs out.
    put<std::int32_t>(faces, 0);
    EXPECT_EQ(ply_error_of(faces), "PLY body ended early inside element `face` entry 0 of 1");
}

} // namespace
