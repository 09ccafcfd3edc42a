/*
 * Turns a face set into pixel strokes over the 3D view. For each draw, anchor_map projects the
 * rig's empties into canvas frames, blended_points mixes the expressions into the point values,
 * and resolve_point places each value in the frame its name refers to. face_paths joins these into
 * strokes, which FaceLayer::draw puts on its canvas and returns as command buffers for the caller
 * to submit. The frames depend on camera and canvas size, so they are computed anew for each draw.
 * Without a canvas, a loaded face set or the head and eye objects, nothing is drawn.
 */
#include "characters/character_tool/face_layer.h"

#include <cmath>
#include <cstdio>

#include "canvas2d/canvas.h"
#include "canvas2d/gpu_renderer.h"

namespace character_editor::face_layer {

namespace {

using game_mesh::loader::LoadedObject;
using matrix4::Vec3;

// Returns a pointer into the caller's vector, valid only while that vector is unchanged. With
// duplicate names the first one wins.
const LoadedObject* first_named(const std::vector<LoadedObject>& objects, std::string_view name) {
    for (const auto& object : objects)
        if (object.name == name) return &object;
    return nullptr;
}

Vec3 position(const matrix4::Matrix4& m) { return {m.at(3, 0), m.at(3, 1), m.at(3, 2)}; }

// The fourth component is dropped without a divide, which holds for world matrices that keep w at
// 1.
Vec3 transformed(const matrix4::Matrix4& m, const Vec3& p) {
    const auto r = m.project(p);
    return {r[0], r[1], r[2]};
}

} // namespace

std::optional<AnchorMap> anchor_map(const std::vector<LoadedObject>& objects, const matrix4::Matrix4& view_projection,
                                    float width, float height) {
    const LoadedObject* head = first_named(objects, "Head");
    const LoadedObject* eye_l = first_named(objects, "Eye.L");
    const LoadedObject* eye_r = first_named(objects, "Eye.R");
    if (head == nullptr || eye_l == nullptr || eye_r == nullptr) return std::nullopt;

    const Vec3 l = position(eye_l->world), r = position(eye_r->world), h0 = position(head->world);
    // The distance between the eyes is the length of one face unit: a point value of 1 lies this
    // far along its anchor's local axis.
    const float d = std::sqrt((r[0] - l[0]) * (r[0] - l[0]) + (r[1] - l[1]) * (r[1] - l[1]) +
                              (r[2] - l[2]) * (r[2] - l[2]));
    Vec3 m{};
    for (int i = 0; i < 3; ++i)
        m[i] = static_cast<float>((static_cast<double>(l[i]) + static_cast<double>(r[i])) / 2.0);
    const Vec3 tip = transformed(head->world, {0, 0, 1});
    const Vec3 a{tip[0] - h0[0], tip[1] - h0[1], tip[2] - h0[2]};
    // Projects the midpoint of the eyes onto the head's z axis, giving a depth in the head's local
    // units. Dividing by the squared length takes the head's scale out: with a scale of 2 the axis
    // is {0, 0, 2}, and a midpoint 1 above the head's origin gives 1 * 2 / 4 = 0.5.
    const float t = ((m[0] - h0[0]) * a[0] + (m[1] - h0[1]) * a[1] + (m[2] - h0[2]) * a[2]) /
                    (a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);

    AnchorMap anchors;
    for (const auto& object : objects) {
        // Objects with vertices are skipped; only empties become anchors.
        if (!object.positions.empty()) continue;
        const auto o = view_projection.project(transformed(object.world, {0, 0, t}));
        const auto x = view_projection.project(transformed(object.world, {d, 0, t}));
        const auto y = view_projection.project(transformed(object.world, {0, d, t}));
        // A w of zero or less puts the point at or behind the camera plane, where the divide below
        // would fail or mirror it, so the whole anchor is left out.
        if (o[3] <= 0 || x[3] <= 0 || y[3] <= 0) continue;
        const auto pixel = [&](const matrix4::Vec4& p) {
            // Maps -1..1 to pixels and flips y, as canvas y grows downwards. On a 640 x 360
            // canvas, a divided point of {0.5, 0.5} lands at {480, 90}.
            return P2{(p[0] / p[3] + 1) / 2 * width, (1 - p[1] / p[3]) / 2 * height};
        };
        Frame frame;
        frame.origin = pixel(o);
        const P2 px = pixel(x), py = pixel(y);
        frame.x_axis = {px[0] - frame.origin[0], px[1] - frame.origin[1]};
        frame.y_axis = {frame.origin[0] - py[0], frame.origin[1] - py[1]};
        // A frame turned over on screen (seen from behind) would draw the face mirrored.
        const float cross =
            std::fma(frame.x_axis[0], frame.y_axis[1], -(frame.y_axis[0] * frame.x_axis[1]));
        // Axes of {50, 0} and {0, 50} give 2500 and are kept; from behind, x becomes {-50, 0} and
        // gives -2500. An anchor seen exactly edge-on gives 0 and is dropped as well.
        if (cross <= 0) continue;
        // Here the last object of a name wins, unlike in first_named.
        anchors.insert_or_assign(object.name, frame);
    }
    return anchors;
}

std::vector<game_shapes::Vector> blended_points(const game_shapes::Shapes& shapes,
                                                const std::vector<Expression>& expressions) {
    std::vector<game_shapes::Vector> points = shapes.base_points();
    for (const auto& expression : expressions) {
        // Written as a negated test so that a NaN weight is skipped too.
        if (!(expression.weight > 0)) continue;
        const auto* animation = shapes.animations.find(expression.name);
        if (animation == nullptr || animation->frames.empty()) continue;
        const float w = expression.weight;
        // Each expression moves the points left by the one before, so list order matters. From 0,
        // targets 10 then 20 at weight 0.5 give 5 and then 12.5; the other order gives 10 and
        // stays there. A weight above 1 overshoots the target.
        for (const auto& [index, v] : animation->frames.back().offsets) {
            if (index >= points.size()) continue;
            auto& p = points[index];
            p.x = p.x + (v.x - p.x) * w;
            p.y = p.y + (v.y - p.y) * w;
        }
    }
    return points;
}

std::optional<Resolved> resolve_point(std::string_view name, game_shapes::Vector value, const AnchorMap& anchors) {
    // The anchor is the text before the first dot: "Mouth.left.1" looks up "Mouth".
    const auto dot = name.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const auto found = anchors.find(std::string(name.substr(0, dot)));
    if (found == anchors.end()) return std::nullopt;
    const Frame& f = found->second;
    // With origin {100, 100}, axes {50, 0} and {0, 50}, the value {0.5, 1} resolves to {125, 150}
    // at scale 50.
    return Resolved{std::fma(value.x, f.x_axis[0], value.y * f.y_axis[0]) + f.origin[0],
                    std::fma(value.x, f.x_axis[1], value.y * f.y_axis[1]) + f.origin[1],
                    std::hypot(f.y_axis[0], f.y_axis[1])};
}

std::vector<StrokedPath> face_paths(const game_shapes::Shapes& shapes, const std::vector<Expression>& expressions,
                                    const AnchorMap& anchors) {
    const auto values = blended_points(shapes, expressions);
    std::vector<std::optional<Resolved>> resolved;
    resolved.reserve(values.size());
    // Unresolved points keep an empty entry, so that path commands can go on indexing this list by
    // point number.
    for (std::size_t i = 0; i < values.size(); ++i)
        resolved.push_back(resolve_point(shapes.points.at(i).first, values[i], anchors));

    std::vector<StrokedPath> out;
    for (const auto& path : shapes.paths) {
        if (!path.stroke) continue; // the face is only ever stroked
        StrokedPath stroked;
        std::optional<float> scale;
        bool complete = true;
        const auto at = [&](std::size_t index) -> std::optional<P2> {
            if (index >= resolved.size() || !resolved[index]) return std::nullopt;
            // The first point a path uses sets the scale for its whole stroke width, even if later
            // points belong to other anchors.
            if (!scale) scale = resolved[index]->scale;
            return P2{resolved[index]->x, resolved[index]->y};
        };
        for (const auto& command : path.commands) {
            using C = game_shapes::Command;
            std::optional<StrokedPath::Step> step;
            if (const auto* m = std::get_if<C::Move>(&command.step)) {
                if (auto p = at(m->to)) step = StrokedPath::Move{*p};
            } else if (const auto* l = std::get_if<C::Line>(&command.step)) {
                if (auto p = at(l->to)) step = StrokedPath::Line{*p};
            } else if (const auto* q = std::get_if<C::Quad>(&command.step)) {
                auto c = at(q->control);
                auto p = at(q->to);
                if (c && p) step = StrokedPath::Quad{*c, *p};
            } else if (const auto* b = std::get_if<C::Cubic>(&command.step)) {
                auto c1 = at(b->control1);
                auto c2 = at(b->control2);
                auto p = at(b->to);
                if (c1 && c2 && p) step = StrokedPath::Cubic{*c1, *c2, *p};
            } else {
                step = StrokedPath::Close{};
            }
            // One missing point drops the entire path, as a partial outline would join the wrong
            // points.
            if (!step) {
                complete = false;
                break;
            }
            stroked.steps.push_back(*step);
        }
        // A path with no points, such as a lone close, never sets a scale and is dropped here.
        if (!complete || !scale) continue;
        const auto& color = path.stroke->color;
        stroked.color = {color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a / 255.0f};
        // Stroke width is in face units: 0.1 at scale 50 gives 5 pixels.
        stroked.width = *scale * path.stroke->width;
        out.push_back(std::move(stroked));
    }
    return out;
}

// These are defaulted here, not in the header, because destroying the canvas pointer needs the
// full Canvas type, which the header only forward-declares.
FaceLayer::FaceLayer() = default;
FaceLayer::FaceLayer(FaceLayer&&) noexcept = default;
FaceLayer& FaceLayer::operator=(FaceLayer&&) noexcept = default;
FaceLayer::~FaceLayer() = default;

FaceLayer FaceLayer::create(const gpu::Device& device, const gpu::Queue& queue, std::uint32_t width,
                            std::uint32_t height) {
    FaceLayer layer;
    auto canvas = vexel_g::Canvas::create(std::make_unique<vexel_g::renderer::GpuRenderer>(device, queue));
    if (!canvas) {
        std::fprintf(stderr, "face-layer: %s\n", canvas.error().debug().c_str());
        return layer;
    }
    layer.canvas_ = std::make_unique<vexel_g::Canvas>(std::move(*canvas));
    layer.canvas_->set_size(width, height, 1.0f);
    return layer;
}

std::expected<void, std::string> FaceLayer::load_shapes(std::string_view text) {
    auto shapes = game_shapes::Shapes::from_str(text);
    // Returning before any member is touched is what keeps the old face set and its weights after
    // a failed read.
    if (!shapes) return std::unexpected(shapes.error().message());
    expressions.clear();
    // Must run before the move below empties `shapes`. The order of the animations here becomes
    // the order of blending.
    for (const auto& [name, animation] : shapes->animations) expressions.push_back({name, 0.0f});
    shapes_ = std::move(*shapes);
    return {};
}

void FaceLayer::set_size(std::uint32_t width, std::uint32_t height) {
    if (canvas_) canvas_->set_size(width, height, 1.0f);
}

std::vector<gpu::CommandBuffer> FaceLayer::draw(const gpu::Texture& target, const matrix4::Matrix4& view_projection,
                                                const std::vector<game_mesh::loader::LoadedObject>& objects) {
    if (!canvas_ || !shapes_ || objects.empty()) return {};
    const auto anchors = anchor_map(objects, view_projection, static_cast<float>(canvas_->width()),
                                    static_cast<float>(canvas_->height()));
    if (!anchors) return {};
    for (const auto& stroked : face_paths(*shapes_, expressions, *anchors)) {
        vexel_g::Path path;
        for (const auto& step : stroked.steps) {
            if (const auto* m = std::get_if<StrokedPath::Move>(&step)) path.move_to(m->to[0], m->to[1]);
            else if (const auto* l = std::get_if<StrokedPath::Line>(&step)) path.line_to(l->to[0], l->to[1]);
            else if (const auto* q = std::get_if<StrokedPath::Quad>(&step)) path.quad_to(q->control, q->to);
            else if (const auto* c = std::get_if<StrokedPath::Cubic>(&step))
                path.cubic_to(c->control1, c->control2, c->to);
            else path.close();
        }
        vexel_g::StrokeSettings settings;
        settings.miter_limit = 10.0f;
        settings.width = stroked.width;
        settings.start_cap = vexel_g::LineCap::Butt;
        settings.end_cap = vexel_g::LineCap::Butt;
        settings.join = vexel_g::LineJoin::Miter;
        canvas_->stroke_path(path, vexel_g::Paint::color({stroked.color[0], stroked.color[1], stroked.color[2],
                                                          stroked.color[3]}),
                             settings);
    }
    std::vector<gpu::CommandBuffer> out;
    if (auto buffer = canvas_->flush_to_output(target)) out.push_back(std::move(*buffer));
    return out;
}

} // namespace character_editor::face_layer
