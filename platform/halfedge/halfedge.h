// A compact half-edge polygon mesh over flat arrays: built in one go from positions and face
// lists, walked by face loops, edges and vertex rotations, and refined by Catmull-Clark one level
// at a time. A refined level numbers the parent's vertices first, then one vertex per parent edge
// in edge order, then one per parent face in face order. Edge e owns half-edges 2e and 2e + 1.
// Nothing here logs; every refusal is an error value.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace halfedge {

using Point = std::array<float, 3>;
inline constexpr std::uint32_t none = 0xffffffffu;

// Storage for the mesh's flat arrays: elements are left uninitialised until written, and large
// blocks are asked to be backed by huge pages, since a refined level touches hundreds of MB.
void* flat_allocate(std::size_t bytes);
void flat_free(void* p, std::size_t bytes);
template <class T> struct FlatAllocator {
    using value_type = T;
    FlatAllocator() = default;
    template <class U> FlatAllocator(const FlatAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(flat_allocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) { flat_free(p, n * sizeof(T)); }
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... A> void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
    template <class U> bool operator==(const FlatAllocator<U>&) const { return true; }
};
template <class T> using Flat = std::vector<T, FlatAllocator<T>>;

struct Error {
    enum class Kind {
        ShortFace,       // fewer than three corners
        VertexOutOfRange,
        RepeatedVertex,  // a corner equal to the next one
        ComplexEdge,     // a directed edge used by two faces
        ComplexVertex,   // faces about a vertex that no single rotation reaches
        TooLarge,        // counts past 32-bit indices
    };
    Kind kind;
    std::uint32_t face = none;
    std::uint32_t vertex = none;
    [[nodiscard]] std::string debug_text() const;
    friend bool operator==(const Error&, const Error&) = default;
};

class PolyMesh {
public:
    // `faces` is any list of faces, each a sized range of vertex indices.
    template <class Faces>
    [[nodiscard]] static std::expected<PolyMesh, Error> build(std::vector<Point> positions, const Faces& faces) {
        std::vector<std::uint32_t> offsets;
        offsets.reserve(std::size(faces) + 1);
        offsets.push_back(0);
        std::size_t total = 0;
        for (const auto& face : faces) {
            total += std::size(face);
            if (total >= (std::size_t{1} << 31)) return std::unexpected(Error{Error::Kind::TooLarge});
            offsets.push_back(static_cast<std::uint32_t>(total));
        }
        std::vector<std::uint32_t> corners;
        corners.reserve(total);
        for (const auto& face : faces) corners.insert(corners.end(), std::begin(face), std::end(face));
        return build_flat(std::move(positions), std::move(offsets), std::move(corners));
    }
    // Face f's corners are corners[offsets[f] .. offsets[f + 1]); offsets starts with 0.
    [[nodiscard]] static std::expected<PolyMesh, Error> build_flat(std::vector<Point> positions,
                                                                   std::vector<std::uint32_t> offsets,
                                                                   std::vector<std::uint32_t> corners);

    [[nodiscard]] std::size_t vertex_count() const { return positions_.size(); }
    [[nodiscard]] std::size_t edge_count() const { return to_.size() / 2; }
    [[nodiscard]] std::size_t face_count() const { return face_first_.size(); }

    [[nodiscard]] std::uint32_t to_vertex(std::uint32_t h) const { return to_[h]; }
    [[nodiscard]] std::uint32_t from_vertex(std::uint32_t h) const { return to_[h ^ 1u]; }
    // `none` for a boundary half-edge.
    [[nodiscard]] std::uint32_t face(std::uint32_t h) const { return face_[h]; }
    [[nodiscard]] std::uint32_t next(std::uint32_t h) const { return next_[h]; }
    [[nodiscard]] static std::uint32_t opposite(std::uint32_t h) { return h ^ 1u; }
    [[nodiscard]] bool is_boundary_edge(std::uint32_t e) const {
        return face_[2 * e] == none || face_[2 * e + 1] == none;
    }
    [[nodiscard]] std::uint32_t face_halfedge(std::uint32_t f) const { return face_first_[f]; }
    // The recorded outgoing half-edge; on a boundary vertex it is a boundary half-edge. `none`
    // for a vertex that no face uses.
    [[nodiscard]] std::uint32_t outgoing(std::uint32_t v) const { return outgoing_[v]; }

    // Outgoing half-edges of v in rotation order, from the recorded one.
    template <class F> void for_each_outgoing(std::uint32_t v, F&& visit) const {
        const std::uint32_t start = outgoing_[v];
        if (start == none) return;
        std::uint32_t h = start;
        do {
            visit(h);
            h = next_[h ^ 1u];
        } while (h != start);
    }
    // Corner vertices of face f in loop order from its first half-edge.
    template <class F> void for_each_corner(std::uint32_t f, F&& visit) const {
        const std::uint32_t start = face_first_[f];
        std::uint32_t h = start;
        do {
            visit(to_[h ^ 1u]);
            h = next_[h];
        } while (h != start);
    }
    [[nodiscard]] std::vector<std::uint32_t> face_corners(std::uint32_t f) const;
    [[nodiscard]] std::uint32_t valence(std::uint32_t v) const;

    [[nodiscard]] std::span<const Point> positions() const { return positions_; }
    [[nodiscard]] const Point& position(std::uint32_t v) const { return positions_[v]; }
    void set_position(std::uint32_t v, const Point& p) { positions_[v] = p; }
    // All positions at once; `positions` has one per vertex.
    void set_positions(Flat<Point> positions);

    // One Catmull-Clark level in place. A vertex that no face uses keeps its position; a vertex on
    // the boundary becomes (v + sum of its boundary edge midpoints) / (1 + number of those edges).
    [[nodiscard]] std::expected<void, Error> refine();
    [[nodiscard]] std::expected<void, Error> subdivide(std::uint32_t levels);

private:
    friend class Builder;
    PolyMesh() = default;
    Flat<Point> positions_;
    Flat<std::uint32_t> outgoing_;
    Flat<std::uint32_t> to_, face_, next_;
    Flat<std::uint32_t> face_first_;
};

} // namespace halfedge
