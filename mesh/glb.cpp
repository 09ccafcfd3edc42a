/*
 * Turns the bytes of a binary glTF file into one cage mesh with at most one UV layer.
 * geometry_from_glb checks the size and the binary chunk, lets tinygltf parse the rest with file
 * access and image decoding switched off, then walks the primitives mesh by mesh. For each,
 * read_primitive takes the attributes out of bounds-checked accessors, after which the indices are
 * checked against that primitive's own vertices, shifted past the vertices already gathered and
 * appended. Node transforms are not applied. The first failure ends the import with a GlbError.
 */
#include "mesh/glb.h"

#include <cmath>
#include <cstring>
#include <fmt/format.h>
#include <limits>
#include <optional>
#include <tiny_gltf.h>

#include "mesh/fresh_memory.h"

namespace game_mesh::glb {

// The visitor has one overload per error kind and no catch-all, so a kind added to the variant
// does not compile until it has a message here.
std::string GlbError::to_string() const {
    struct Visitor {
        std::string operator()(const Import& e) const {
            return fmt::format("failed to read GLB: {}", e.message);
        }
        std::string operator()(const UnsupportedMode& e) const {
            return fmt::format("primitive uses unsupported mode {}; only triangle meshes are supported",
                               mode_name(e.mode));
        }
        std::string operator()(const MissingPositions& e) const {
            return fmt::format("mesh primitive on node `{}` has no POSITION attribute", e.mesh);
        }
        std::string operator()(const BadIndices& e) const {
            return fmt::format("mesh primitive on node `{}` has an unreadable index accessor", e.mesh);
        }
        std::string operator()(const IndexOutOfRange& e) const {
            return fmt::format(
                "mesh primitive on node `{}` references vertex index {}, but it has {} vertices", e.mesh,
                e.index, e.vertex_count);
        }
    };
    return std::visit(Visitor{}, kind_);
}

std::string mode_name(int mode) {
    switch (mode) {
    case TINYGLTF_MODE_POINTS:
        return "Points";
    case TINYGLTF_MODE_LINE:
        return "Lines";
    case TINYGLTF_MODE_LINE_LOOP:
        return "LineLoop";
    case TINYGLTF_MODE_LINE_STRIP:
        return "LineStrip";
    case TINYGLTF_MODE_TRIANGLES:
        return "Triangles";
    case TINYGLTF_MODE_TRIANGLE_STRIP:
        return "TriangleStrip";
    case TINYGLTF_MODE_TRIANGLE_FAN:
        return "TriangleFan";
    // A number outside glTF's seven modes is shown as its digits, so 9 reads "9".
    default:
        return std::to_string(mode);
    }
}

// Takes glTF's y-up axes to z-up: (1, 2, 3) becomes (1, -3, 2). This is a pure rotation about x,
// not a mirroring, so the triangles keep their winding.
Vec3 convert_point(const Vec3& p) {
    return {p[0], -p[2], p[1]};
}

Rotor convert_rotation(float x, float y, float z, float w) {
    // The quaternion need not arrive normalised; the division below does that, so (0, 0, 0, 2)
    // becomes a rotor with w = 1. The negated comparison that follows also catches a NaN length,
    // for which every ordered comparison is false.
    float length = std::sqrt(w * w + y * y + z * z + x * x);
    // A zero quaternion has no direction; the identity keeps NaN out of the scene.
    if (!(length >= std::numeric_limits<float>::epsilon())) return identity_rotor();
    // The order here is w, y, z, x, not the x, y, z, w of the parameters.
    return make_rotor(w / length, y / length, z / length, x / length);
}

// Expands per-vertex coordinates to one per face corner, in face order, so a vertex shared by two
// faces appears twice: faces {0, 1, 2} and {2, 1, 3} give six entries. An index past the list
// yields (0, 0), which keeps the result in step with the corners.
std::vector<std::array<float, 2>> per_corner_uvs(const std::vector<Face>& faces,
                                                 const std::vector<std::array<float, 2>>& coords) {
    std::vector<std::array<float, 2>> out;
    reserve_fresh(out, faces.size() * 3);
    for (const auto& face : faces) {
        for (auto index : face)
            out.push_back(index < coords.size() ? coords[index] : std::array<float, 2>{0, 0});
    }
    return out;
}

namespace {

// One accessor's bytes after every offset and length was checked against its view and buffer.
struct AccessorData {
    // Points into the model's own buffer, so the model must outlive it.
    const unsigned char* data = nullptr;
    // Bytes from the start of one element to the start of the next, at least the element's size.
    std::size_t stride = 0;
    std::size_t count = 0;
    int component_type = 0;
    bool normalized = false;
};

std::size_t component_size(int type) {
    switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
        return 4;
    default:
        // Zero marks a component type that is not read; accessor_data turns it into nullopt.
        return 0;
    }
}

// False when the result does not fit; `out` then holds the wrapped value and must not be used.
bool add_ok(std::size_t a, std::size_t b, std::size_t& out) {
    return !__builtin_add_overflow(a, b, &out);
}
bool mul_ok(std::size_t a, std::size_t b, std::size_t& out) {
    return !__builtin_mul_overflow(a, b, &out);
}

// The readers below get at buffer bytes only through this function, which follows accessor, view
// and buffer and checks each link before forming a pointer. A negative index, as attribute() gives
// for a missing name, ends as nullopt like an unreadable accessor.
std::optional<AccessorData> accessor_data(const tinygltf::Model& model, int index, int type, int components) {
    if (index < 0 || static_cast<std::size_t>(index) >= model.accessors.size()) return std::nullopt;
    const auto& accessor = model.accessors[static_cast<std::size_t>(index)];
    // Sparse storage and accessors without a view are not read.
    if (accessor.sparse.isSparse || accessor.type != type) return std::nullopt;
    if (accessor.bufferView < 0 ||
        static_cast<std::size_t>(accessor.bufferView) >= model.bufferViews.size()) {
        return std::nullopt;
    }
    const auto& view = model.bufferViews[static_cast<std::size_t>(accessor.bufferView)];
    if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= model.buffers.size()) return std::nullopt;
    const auto& buffer = model.buffers[static_cast<std::size_t>(view.buffer)].data;
    std::size_t size = component_size(accessor.componentType);
    if (size == 0) return std::nullopt;
    const std::size_t element = size * static_cast<std::size_t>(components);
    // In glTF a view without a stride is tightly packed, so three floats then step by 12 bytes.
    const std::size_t stride = view.byteStride != 0 ? view.byteStride : element;
    // A shorter step would make neighbouring elements overlap.
    if (stride < element) return std::nullopt;
    std::size_t view_end = 0;
    if (!add_ok(view.byteOffset, view.byteLength, view_end) || view_end > buffer.size()) return std::nullopt;
    AccessorData data;
    data.stride = stride;
    data.count = accessor.count;
    data.component_type = accessor.componentType;
    data.normalized = accessor.normalized;
    // An empty accessor is handled apart, because count - 1 would wrap around.
    if (accessor.count > 0) {
        // The last element must end inside the view: offset + (count - 1) * stride + element.
        std::size_t span = 0, end = 0;
        // The last element needs no padding after it: three 12-byte elements at a stride of 16
        // take 2 * 16 + 12 = 44 bytes, not 48.
        if (!mul_ok(accessor.count - 1, stride, span) || !add_ok(span, element, span) ||
            !add_ok(accessor.byteOffset, span, end) || end > view.byteLength) {
            return std::nullopt;
        }
    } else if (accessor.byteOffset > view.byteLength) {
        return std::nullopt;
    }
    data.data = buffer.data() + view.byteOffset + accessor.byteOffset;
    return data;
}

// Copies the bytes because an element may start at an address not aligned for T. They are taken in
// the machine's own order, so this relies on a little-endian host, as glTF data is little-endian.
template <class T> T load(const unsigned char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// A component as a float; normalised integers are mapped as glTF prescribes.
float component(const AccessorData& a, const unsigned char* at) {
    // Unsigned bytes map 0..255 onto 0..1, so 51 becomes 0.2. read_floats has already turned away
    // the types that fall to the default.
    switch (a.component_type) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
        return load<float>(at);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return static_cast<float>(load<std::uint8_t>(at)) / 255.0f;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        return static_cast<float>(load<std::uint16_t>(at)) / 65535.0f;
    default:
        return 0;
    }
}

// N must agree with `type`, since it sets both the element size that is checked and the number of
// components read.
template <std::size_t N>
std::optional<std::vector<std::array<float, N>>> read_floats(const tinygltf::Model& model, int index,
                                                             int type, bool allow_normalized) {
    auto a = accessor_data(model, index, type, static_cast<int>(N));
    if (!a) return std::nullopt;
    bool is_float = a->component_type == TINYGLTF_COMPONENT_TYPE_FLOAT;
    bool is_normalized = allow_normalized && a->normalized &&
                         (a->component_type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                          a->component_type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
    // Integers without the normalized flag are refused rather than scaled, and so are normalised
    // ones where the caller wants floats only.
    if (!is_float && !is_normalized) return std::nullopt;
    const std::size_t size = component_size(a->component_type);
    std::vector<std::array<float, N>> out;
    reserve_fresh(out, a->count);
    for (std::size_t i = 0; i < a->count; ++i) {
        const unsigned char* at = a->data + i * a->stride;
        std::array<float, N> value;
        for (std::size_t c = 0; c < N; ++c)
            value[c] = component(*a, at + c * size);
        out.push_back(value);
    }
    return out;
}

// The index accessor's values, three at a time as triangles; a final group of one or two is
// dropped. None when the accessor cannot be read or holds a type indices cannot have.
std::optional<std::vector<Face>> read_triangles(const tinygltf::Model& model, int index) {
    auto a = accessor_data(model, index, TINYGLTF_TYPE_SCALAR, 1);
    if (!a) return std::nullopt;
    // The unnamed argument only carries the index type, so the width is chosen once for the whole
    // list instead of at every index.
    auto faces_of = [&]<class T>(T) {
        std::vector<Face> faces;
        reserve_fresh(faces, a->count / 3);
        const unsigned char* at = a->data;
        // Seven indices give faces at 0 and 3 and stop at 6. Writing i + 2 < count rather than i <
        // count - 2 keeps counts below two from wrapping.
        for (std::size_t i = 0; i + 2 < a->count; i += 3, at += 3 * a->stride) {
            faces.push_back(Face{load<T>(at), load<T>(at + a->stride), load<T>(at + 2 * a->stride)});
        }
        return faces;
    };
    switch (a->component_type) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return faces_of(std::uint8_t{});
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        return faces_of(std::uint16_t{});
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        return faces_of(std::uint32_t{});
    default:
        // An empty accessor has no value of the wrong type.
        if (a->count == 0) return std::vector<Face>{};
        // Signed and float components have a size and so pass accessor_data, but they cannot be
        // indices.
        return std::nullopt;
    }
}

// Four unsigned joints per vertex (8 or 16 bits), or none when the accessor cannot be read.
std::optional<std::vector<std::array<std::uint32_t, 4>>> read_joints(const tinygltf::Model& model,
                                                                     int index) {
    auto a = accessor_data(model, index, TINYGLTF_TYPE_VEC4, 4);
    if (!a) return std::nullopt;
    const std::size_t size = component_size(a->component_type);
    // From here on `size` is 1 or 2, which the choice between the two loads below depends on.
    if (a->component_type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
        a->component_type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
        return std::nullopt;
    }
    std::vector<std::array<std::uint32_t, 4>> out(a->count);
    for (std::size_t i = 0; i < a->count; ++i) {
        const unsigned char* at = a->data + i * a->stride;
        for (std::size_t c = 0; c < 4; ++c) {
            out[i][c] = size == 1 ? load<std::uint8_t>(at + c) : load<std::uint16_t>(at + 2 * c);
        }
    }
    return out;
}

// Gives -1 for a missing attribute, which accessor_data accepts as an index and answers with
// nullopt.
int attribute(const tinygltf::Primitive& primitive, const char* name) {
    auto it = primitive.attributes.find(name);
    return it == primitive.attributes.end() ? -1 : it->second;
}

// No file outside the byte buffer is ever read, and paths are never expanded by a shell.
bool no_file_exists(const std::string&, void*) {
    return false;
}
std::string keep_path(const std::string& path, void*) {
    return path;
}
bool refuse_read(std::vector<unsigned char>*, std::string* err, const std::string& path, void*) {
    // Appends, so that messages already gathered in `err` are kept.
    if (err) *err += fmt::format("external file `{}` is not read", path);
    return false;
}
bool refuse_write(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err) *err += "writing is not supported";
    return false;
}
// The library reads the binary chunk as long as its header says, past the end of a file cut short
// within it; such a file is refused before the library sees it. What else the header says wrong the
// library refuses itself.
bool binary_chunk_cut_short(std::string_view bytes) {
    // Reads four bytes as a little-endian number, highest byte first: 14 00 00 00 in hex gives 20.
    // It checks no bounds, so each caller must know that the bytes exist.
    auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int k = 3; k >= 0; --k)
            v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(k)]);
        return v;
    };
    // The 12-byte file header and the 8-byte header of the JSON chunk; the length of that chunk is
    // at offset 12.
    if (bytes.size() < 20) return false;
    // Summed in 64 bits, so a length near 2^32 cannot wrap to a small offset.
    const std::uint64_t json_end = 20 + std::uint64_t{u32(12)};
    // No room for a second chunk header, so there is no binary length to check. It also keeps the
    // subtraction below from going negative.
    if (json_end + 8 > bytes.size()) return false;
    // With 100 bytes of JSON the second chunk header starts at 120; a 200-byte file then has 72
    // bytes left for its data, and a declared 80 is refused.
    return u32(static_cast<std::size_t>(json_end)) > bytes.size() - json_end - 8;
}

// Only geometry is used, so images are never decoded.
bool skip_image(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int,
                void*) {
    // Reporting success lets the load go on with the image left undecoded.
    return true;
}

} // namespace

// Positions and readable triangles are required; coordinates, weights and material are optional
// and never cause an error. Indices are not compared with the vertex count here, which
// geometry_from_glb does before using them. The label serves only the error messages.
std::expected<PrimitiveGeometry, GlbError> read_primitive(const tinygltf::Primitive& primitive,
                                                          std::string_view mesh_label,
                                                          const tinygltf::Model& model) {
    if (primitive.mode != TINYGLTF_MODE_TRIANGLES) {
        return std::unexpected(GlbError(GlbError::UnsupportedMode{primitive.mode}));
    }
    auto positions = read_floats<3>(model, attribute(primitive, "POSITION"), TINYGLTF_TYPE_VEC3, false);
    if (!positions) return std::unexpected(GlbError(GlbError::MissingPositions{std::string(mesh_label)}));
    PrimitiveGeometry out;
    out.positions = std::move(*positions);
    for (auto& p : out.positions)
        p = convert_point(p);

    if (primitive.indices >= 0) {
        auto read = read_triangles(model, primitive.indices);
        if (!read) return std::unexpected(GlbError(GlbError::BadIndices{std::string(mesh_label)}));
        out.faces = std::move(*read);
    } else {
        // Without an index accessor each three consecutive vertices form a triangle: seven
        // vertices give {0, 1, 2} and {3, 4, 5}, and the last one stays unused.
        reserve_fresh(out.faces, out.positions.size() / 3);
        for (std::size_t i = 0; i + 2 < out.positions.size(); i += 3) {
            const auto v = static_cast<std::uint32_t>(i);
            out.faces.push_back(Face{v, v + 1, v + 2});
        }
    }
    // Texture coordinates that cannot be read count as absent.
    if (auto coords = read_floats<2>(model, attribute(primitive, "TEXCOORD_0"), TINYGLTF_TYPE_VEC2, true)) {
        // Needs the finished faces, since the coordinates are laid out by corner.
        out.uvs = per_corner_uvs(out.faces, *coords);
    }
    // So do skin weights: a vertex outside either list has no influence.
    auto joints = read_joints(model, attribute(primitive, "JOINTS_0"));
    auto weights = read_floats<4>(model, attribute(primitive, "WEIGHTS_0"), TINYGLTF_TYPE_VEC4, true);
    if (joints && weights) {
        bool any = false;
        // One entry per position even where the joint or weight list is shorter, so the result can
        // be indexed by vertex.
        out.weights.resize(out.positions.size());
        for (std::size_t v = 0; v < out.positions.size() && v < joints->size() && v < weights->size(); ++v) {
            // Influences are packed to the front: weights (0, 0.5, 0, 0.5) fill slots 0 and 1,
            // each with the joint from its original column.
            std::size_t slot = 0;
            for (std::size_t k = 0; k < 4; ++k) {
                float w = (*weights)[v][k];
                if (w == 0.0f) continue; // NaN counts as an influence
                out.weights[v].influences[slot++] = Influence{(*joints)[v][k], w};
                any = true;
            }
        }
        // Weights that are all zero come out the same as no weights at all.
        if (!any) out.weights.clear();
    }
    if (primitive.material >= 0 && static_cast<std::size_t>(primitive.material) < model.materials.size()) {
        out.material = model.materials[static_cast<std::size_t>(primitive.material)].name;
    }
    return out;
}

std::expected<GlbGeometry, GlbError> geometry_from_glb(std::string_view bytes) {
    tinygltf::Model model;
    std::string err, warn;
    // The loader takes the length as an unsigned int, so a longer input would be cut by the cast
    // below.
    if (bytes.size() > std::numeric_limits<unsigned int>::max()) {
        return std::unexpected(GlbError(GlbError::Import{"the file is larger than 4 GiB"}));
    }
    if (binary_chunk_cut_short(bytes))
        return std::unexpected(GlbError(GlbError::Import{"the binary chunk runs past the end of the file"}));
    // Turns exceptions thrown during loading into an ordinary Import error for the caller.
    try {
        tinygltf::TinyGLTF loader;
        loader.SetFsCallbacks(
            tinygltf::FsCallbacks{&no_file_exists, &keep_path, &refuse_read, &refuse_write, nullptr});
        loader.SetImageLoader(&skip_image, nullptr);
        bool ok = loader.LoadBinaryFromMemory(&model, &err, &warn,
                                              reinterpret_cast<const unsigned char*>(bytes.data()),
                                              static_cast<unsigned int>(bytes.size()), "");
        if (!ok)
            return std::unexpected(
                GlbError(GlbError::Import{err.empty() ? std::string("unknown error") : err}));
    } catch (const std::exception& e) {
        return std::unexpected(GlbError(GlbError::Import{e.what()}));
    }

    GlbGeometry out;
    std::vector<std::array<float, 2>> corners;
    // Corners of the faces so far; those of primitives without coordinates are (0, 0), filled in
    // only once a primitive with coordinates shows that the layer exists.
    std::size_t corner_count = 0;
    bool any_uvs = false;
    for (const auto& mesh : model.meshes) {
        const std::string label = mesh.name.empty() ? std::string("geometry") : mesh.name;
        for (const auto& primitive : mesh.primitives) {
            auto read = read_primitive(primitive, label, model);
            if (!read) return std::unexpected(std::move(read.error()));
            // A primitive's indices address its own vertices only; a corrupt index must not reach
            // into the next primitive's.
            for (const auto& face : read->faces) {
                for (auto index : face) {
                    if (index >= read->positions.size()) {
                        return std::unexpected(
                            GlbError(GlbError::IndexOutOfRange{label, index, read->positions.size()}));
                    }
                }
            }
            // The number of vertices gathered so far, taken before this primitive's are appended.
            // After 8 earlier vertices, the primitive's index 2 becomes 10.
            const std::uint32_t base = static_cast<std::uint32_t>(
                std::min<std::size_t>(out.cage.positions.size(), std::numeric_limits<std::uint32_t>::max()));
            if (out.cage.positions.empty()) {
                out.cage.positions = std::move(read->positions);
            } else {
                out.cage.positions.insert(out.cage.positions.end(), read->positions.begin(),
                                          read->positions.end());
            }
            // Counted now because the faces are moved out below, while the UV bookkeeping still
            // needs their number.
            const std::size_t primitive_faces = read->faces.size();
            if (base != 0) {
                for (auto& face : read->faces) {
                    for (auto& index : face)
                        index += base;
                }
            }
            if (out.cage.faces.empty()) {
                out.cage.faces = std::move(read->faces);
            } else {
                // A range insert grows geometrically, so many primitives do not copy the list each time.
                out.cage.faces.insert(out.cage.faces.end(), std::make_move_iterator(read->faces.begin()),
                                      std::make_move_iterator(read->faces.end()));
            }
            if (!read->uvs.empty()) {
                // Fills in the corners of earlier primitives: after two triangles without
                // coordinates, a first triangle with them starts at entry 6, behind six (0, 0)
                // pairs.
                if (!any_uvs) corners.assign(corner_count, {0, 0});
                corners.insert(corners.end(), read->uvs.begin(), read->uvs.end());
                any_uvs = true;
            } else if (any_uvs) {
                // Once the layer exists, primitives without coordinates pad it too, so it keeps
                // one entry per corner. Three per face is exact, as read_primitive builds
                // triangles only.
                corners.resize(corners.size() + primitive_faces * 3, {0, 0});
            }
            corner_count += primitive_faces * 3;
        }
    }
    // A file whose primitives yield no coordinates gets no layer rather than one full of zeros.
    if (any_uvs) out.uv_layers.push_back(UvLayer{"UVMap", std::move(corners)});
    return out;
}

} // namespace game_mesh::glb

namespace game_mesh {

std::expected<GlbGeometry, glb::GlbError> Document::mesh_geometry_from_glb(std::string_view bytes) {
    return glb::geometry_from_glb(bytes);
}

} // namespace game_mesh
