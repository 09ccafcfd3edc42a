// Shaders, bind groups and render pipelines.
//
// Shaders are GLSL 4.50 without the #version line. A module holds the source of all its stages; each
// stage is compiled with "#version 450 core", QUORLIN_VERTEX or QUORLIN_FRAGMENT defined to 1, and the
// entry point defined to `main`, so one file can guard its stages with #ifdef and name its entry points:
//     #ifdef QUORLIN_VERTEX
//     layout(location = 0) in vec2 position;
//     void vs_main() { gl_Position = vec4(position, 0.0, 1.0); }
//     #endif
// GL binding points: resource (group g, binding b) is GLSL `layout(binding = g * 16 + b)`, unless its
// layout entry names another GL binding (needed for b >= 16). GL combines a texture with a sampler: a
// texture entry names the sampler entry of its group it is sampled with, and the GLSL sampler2D (or
// sampler2DShadow...) sits at the texture's GL binding. Sampler entries have no GL binding of their own.
#pragma once

#include "platform/gpu/resources.h"
#include "platform/gpu/types.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace gpu {

namespace detail {
struct ShaderModuleState;
struct BindGroupLayoutState;
struct BindGroupState;
struct PipelineLayoutState;
struct RenderPipelineState;
} // namespace detail

inline constexpr std::uint32_t gl_bindings_per_group = 16;

struct ShaderModuleDescriptor {
    std::string label{};
    std::string glsl{};
};

enum class TextureSampleType : std::uint8_t { Float, UnfilterableFloat, Depth, Sint, Uint };
enum class SamplerBindingType : std::uint8_t { Filtering, NonFiltering, Comparison };

struct UniformBufferBinding {
    bool has_dynamic_offset = false;
    std::uint64_t min_binding_size = 0;
};
struct SamplerBinding {
    SamplerBindingType type = SamplerBindingType::Filtering;
};
struct TextureBinding {
    TextureSampleType sample_type = TextureSampleType::Float;
    TextureViewDimension view_dimension = TextureViewDimension::D2;
    std::uint32_t sampler_binding = 0; // the sampler entry of the same group GL pairs it with
};
// A texture's sampler_binding for a texture only read with texelFetch, which needs no sampler.
inline constexpr std::uint32_t fetch_only = 0xffffffff;
using BindingType = std::variant<UniformBufferBinding, SamplerBinding, TextureBinding>;

struct BindGroupLayoutEntry {
    std::uint32_t binding = 0;
    ShaderStage visibility = ShaderStage::Vertex | ShaderStage::Fragment;
    BindingType type{};
    std::optional<std::uint32_t> gl_binding{}; // group * 16 + binding when absent
};
struct BindGroupLayoutDescriptor {
    std::string label{};
    std::vector<BindGroupLayoutEntry> entries{};
};

struct BufferBinding {
    Buffer buffer{};
    std::uint64_t offset = 0;
    std::optional<std::uint64_t> size{}; // the rest of the buffer when absent
};
using BindingResource = std::variant<BufferBinding, Sampler, TextureView>;

struct BindGroupEntry {
    std::uint32_t binding = 0;
    BindingResource resource{};
};

#define QUORLIN_GPU_HANDLE(Name)                                                                             \
    class Name {                                                                                             \
      public:                                                                                                \
        Name() = default;                                                                                    \
        explicit operator bool() const { return state_ != nullptr; }                                         \
        explicit Name(std::shared_ptr<detail::Name##State> state) : state_(std::move(state)) {}              \
        const std::shared_ptr<detail::Name##State>& state() const { return state_; }                         \
                                                                                                             \
      private:                                                                                               \
        std::shared_ptr<detail::Name##State> state_;                                                         \
    }

QUORLIN_GPU_HANDLE(ShaderModule);
QUORLIN_GPU_HANDLE(BindGroupLayout);
QUORLIN_GPU_HANDLE(BindGroup);
QUORLIN_GPU_HANDLE(PipelineLayout);
QUORLIN_GPU_HANDLE(RenderPipeline);
#undef QUORLIN_GPU_HANDLE

struct BindGroupDescriptor {
    std::string label{};
    BindGroupLayout layout{};
    std::vector<BindGroupEntry> entries{};
};
struct PipelineLayoutDescriptor {
    std::string label{};
    std::vector<BindGroupLayout> bind_group_layouts{}; // group index = position
};

enum class VertexFormat : std::uint8_t {
    Float32,
    Float32x2,
    Float32x3,
    Float32x4,
    Uint32,
    Uint32x2,
    Uint32x3,
    Uint32x4,
    Sint32,
    Sint32x2,
    Sint32x3,
    Sint32x4,
    Unorm8x4,
    Uint8x4,
    Unorm16x2,
    Unorm16x4,
};
enum class VertexStepMode : std::uint8_t { Vertex, Instance };
struct VertexAttribute {
    VertexFormat format = VertexFormat::Float32x4;
    std::uint64_t offset = 0;
    std::uint32_t shader_location = 0;
};
struct VertexBufferLayout {
    std::uint64_t array_stride = 0;
    VertexStepMode step_mode = VertexStepMode::Vertex;
    std::vector<VertexAttribute> attributes{};
};

enum class PrimitiveTopology : std::uint8_t { PointList, LineList, LineStrip, TriangleList, TriangleStrip };
enum class FrontFace : std::uint8_t { Ccw, Cw };
enum class CullMode : std::uint8_t { None, Front, Back };
enum class IndexFormat : std::uint8_t { Uint16, Uint32 };
struct PrimitiveState {
    PrimitiveTopology topology = PrimitiveTopology::TriangleList;
    FrontFace front_face = FrontFace::Ccw;
    CullMode cull_mode = CullMode::None;
};

enum class StencilOperation : std::uint8_t {
    Keep,
    Zero,
    Replace,
    Invert,
    IncrementClamp,
    DecrementClamp,
    IncrementWrap,
    DecrementWrap,
};
struct StencilFaceState {
    CompareFunction compare = CompareFunction::Always;
    StencilOperation fail_op = StencilOperation::Keep;
    StencilOperation depth_fail_op = StencilOperation::Keep;
    StencilOperation pass_op = StencilOperation::Keep;
};
struct DepthBiasState {
    std::int32_t constant = 0;
    float slope_scale = 0.0f;
    float clamp = 0.0f;
};
struct DepthStencilState {
    TextureFormat format = TextureFormat::Depth32Float;
    bool depth_write_enabled = false;
    CompareFunction depth_compare = CompareFunction::Always;
    StencilFaceState stencil_front{}, stencil_back{};
    std::uint32_t stencil_read_mask = 0xff, stencil_write_mask = 0xff;
    DepthBiasState bias{};
};

enum class BlendFactor : std::uint8_t {
    Zero,
    One,
    Src,
    OneMinusSrc,
    SrcAlpha,
    OneMinusSrcAlpha,
    Dst,
    OneMinusDst,
    DstAlpha,
    OneMinusDstAlpha,
    SrcAlphaSaturated,
    Constant,
    OneMinusConstant,
};
enum class BlendOperation : std::uint8_t { Add, Subtract, ReverseSubtract, Min, Max };
struct BlendComponent {
    BlendFactor src_factor = BlendFactor::One;
    BlendFactor dst_factor = BlendFactor::Zero;
    BlendOperation operation = BlendOperation::Add;
};
struct BlendState {
    BlendComponent color{}, alpha{};
    // Premultiplied-alpha "over", the usual choice.
    static BlendState premultiplied_alpha_blending();
    static BlendState alpha_blending();
};
enum class ColorWrite : std::uint32_t { None = 0, Red = 1, Green = 2, Blue = 4, Alpha = 8, All = 15 };
template <> inline constexpr bool is_flag_enum<ColorWrite> = true;
struct ColorTargetState {
    TextureFormat format = TextureFormat::Rgba8Unorm;
    std::optional<BlendState> blend{};
    ColorWrite write_mask = ColorWrite::All;
};

struct VertexState {
    ShaderModule module{};
    std::string entry_point = "main";
    std::vector<VertexBufferLayout> buffers{};
};
// A pipeline-overridable constant: the stage's source sees `name` defined as `value`, so a shader
// can fold away the paths a pipeline never takes.
struct PipelineConstant {
    std::string name;
    double value = 0;
};
struct FragmentState {
    ShaderModule module{};
    std::string entry_point = "main";
    std::vector<ColorTargetState> targets{};
    std::vector<PipelineConstant> constants{};
};
struct RenderPipelineDescriptor {
    std::string label{};
    PipelineLayout layout{}; // required: GL has no layout inference
    VertexState vertex{};
    PrimitiveState primitive{};
    std::optional<DepthStencilState> depth_stencil{};
    std::optional<FragmentState> fragment{};
};

} // namespace gpu
