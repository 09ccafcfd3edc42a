// Shader modules, bind group layouts and bind groups, pipeline layouts and render pipelines.
#include "platform/gpu/pipeline.h"

#include "platform/gpu/detail.h"

#include <fmt/format.h>

#include <utility>

#include <algorithm>
#include <cmath>
#include <set>

namespace gpu {

namespace detail {

// The switch has no default, so a compiler with switch warnings on can point out an enumerator
// that was added but not handled here. A value outside the enum reaches std::unreachable, which is
// undefined behaviour, so callers must pass a real enumerator.
GLenum gl_compare(CompareFunction function) {
    switch (function) {
    case CompareFunction::Never:
        return GL_NEVER;
    case CompareFunction::Less:
        return GL_LESS;
    case CompareFunction::Equal:
        return GL_EQUAL;
    case CompareFunction::LessEqual:
        return GL_LEQUAL;
    case CompareFunction::Greater:
        return GL_GREATER;
    case CompareFunction::NotEqual:
        return GL_NOTEQUAL;
    case CompareFunction::GreaterEqual:
        return GL_GEQUAL;
    case CompareFunction::Always:
        return GL_ALWAYS;
    }
    std::unreachable();
}

// An explicit gl_binding wins; otherwise each group owns a block of gl_bindings_per_group
// consecutive points, so binding 3 of group 2 lands on 2 * gl_bindings_per_group + 3. The blocks
// stay apart because create_bind_group_layout refuses an automatic binding number that is as large
// as the block.
std::uint32_t gl_binding_of(const BindGroupLayoutEntry& entry, std::uint32_t group) {
    return entry.gl_binding.value_or(group * gl_bindings_per_group + entry.binding);
}

// Compares entry by entry at equal indexes. This does not depend on the order in the descriptors,
// because create_bind_group_layout stores the entries sorted by binding. An explicit gl_binding
// differs from an unset one even when both resolve to the same point. dynamic_count needs no test,
// since it follows from the entries.
bool BindGroupLayoutState::same_as(const BindGroupLayoutState& other) const {
    if (entries.size() != other.entries.size()) return false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto &a = entries[i], &b = other.entries[i];
        if (a.binding != b.binding || a.visibility != b.visibility || a.gl_binding != b.gl_binding ||
            a.type.index() != b.type.index())
            return false;
        // The variant indexes were found equal above, so std::get on the other entry cannot throw
        // in any of these branches.
        if (const auto* u = std::get_if<UniformBufferBinding>(&a.type)) {
            const auto& v = std::get<UniformBufferBinding>(b.type);
            if (u->has_dynamic_offset != v.has_dynamic_offset || u->min_binding_size != v.min_binding_size)
                return false;
        } else if (const auto* s = std::get_if<SamplerBinding>(&a.type)) {
            if (s->type != std::get<SamplerBinding>(b.type).type) return false;
        } else {
            const auto& t = std::get<TextureBinding>(a.type);
            const auto& w = std::get<TextureBinding>(b.type);
            if (t.sample_type != w.sample_type || t.view_dimension != w.view_dimension ||
                t.sampler_binding != w.sampler_binding)
                return false;
        }
    }
    return true;
}

// A pipeline whose vertex array was never created has nothing to delete and does not touch the
// context. If the context cannot be made current, the GL call is skipped, because without a
// current context it has no object to act on.
RenderPipelineState::~RenderPipelineState() {
    if (vao != 0 && device->context->ensure_current()) glDeleteVertexArrays(1, &vao);
}

} // namespace detail

namespace {

using detail::fail;

// Accepted names are pasted into #define lines, so a space or line break would change the meaning
// of the generated source. The ranges are spelled out to accept ASCII only, whatever the locale.
bool is_identifier(const std::string& name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// The constants as #define lines; an error names one that is no identifier or no finite number.
std::expected<std::string, Error> constant_lines(const std::vector<PipelineConstant>& constants) {
    // The lines keep the order of the list, and the resulting text is also part of the program
    // cache key. The same constants in another order therefore make a separate program. An empty
    // list gives an empty string.
    std::string lines;
    for (const PipelineConstant& c : constants) {
        if (!is_identifier(c.name)) return fail(fmt::format("\"{}\" is not a pipeline constant name", c.name));
        if (!std::isfinite(c.value)) return fail(fmt::format("pipeline constant {} is not finite", c.name));
        // Whole numbers stay integer literals, so a shader can compare them with ints.
        if (c.value == std::trunc(c.value) && std::abs(c.value) < 2147483648.0)
            lines += fmt::format("#define {} {}\n", c.name, static_cast<std::int64_t>(c.value));
        else
            lines += fmt::format("#define {} {:.17g}\n", c.name, c.value);
    }
    return lines;
}

// Builds one shader object by putting a generated header before the module's text. On success the
// caller owns the returned shader and must delete it; on failure it is deleted here and the error
// carries the info log. The context must be current.
std::expected<GLuint, Error> compile(GLenum stage, const detail::ShaderModuleState& module,
                                     const std::string& entry, const std::string& constants = {}) {
    if (!is_identifier(entry)) return fail(fmt::format("\"{}\" is not a GLSL entry point name", entry));
    const bool vertex = stage == GL_VERTEX_SHADER;
    // GLSL accepts #version only ahead of other code, so it must stay the first line of the
    // header. The stage define after it lets a single module text hold both stages and select one
    // with #ifdef.
    std::string source = "#version 450 core\n";
    source += vertex ? "#define QUORLIN_VERTEX 1\n" : "#define QUORLIN_FRAGMENT 1\n";
    source += constants;
    // GL always starts at main, so the chosen entry function is renamed by the preprocessor. With
    // entry "vs_text" the header gets "#define vs_text main", and the function vs_text in the
    // module becomes main. An entry already called main needs no rename.
    if (entry != "main") source += fmt::format("#define {} main\n", entry);
    // Restarts line counting, so the line numbers in the compile log match the module's own text
    // however many header lines come before it.
    source += "#line 1\n";
    source += module.glsl;
    const GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return shader;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // GL's reported length includes the terminating null and is 0 when there is no log. The buffer
    // has at least one byte, and the loop below strips the terminator and trailing line breaks
    // before the text goes into the error.
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    glDeleteShader(shader);
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n'))
        log.pop_back();
    const std::string name = module.label.empty() ? "shader" : module.label;
    return fail(fmt::format("{} {} stage ({}) does not compile: {}", name, vertex ? "vertex" : "fragment",
                            entry, log));
}

// Returns a cached linked program or builds one. The cache holds weak references, so a program
// lives only as long as something outside the cache shares it. Failures are not cached: the same
// broken shaders are compiled again on the next request. The context must be current.
std::expected<std::shared_ptr<detail::ProgramState>, Error>
program_for(const std::shared_ptr<detail::Context>& shared, const VertexState& vertex,
            const std::optional<FragmentState>& fragment) {
    const auto& vs = *vertex.module.state();
    // Constants come from the fragment state and are passed to the fragment compile only; the
    // vertex stage is compiled without them. They are turned into text before any GL object
    // exists, so a bad constant leaves nothing to clean up.
    std::string constants;
    if (fragment) {
        auto lines = constant_lines(fragment->constants);
        if (!lines) return std::unexpected(lines.error());
        constants = std::move(*lines);
    }
    // The key uses the source texts rather than module ids, so two modules with identical GLSL
    // share one program. Without a fragment stage its parts are empty strings. The constants
    // belong in the key because they change the compiled source.
    auto key = std::make_tuple(vs.glsl, vertex.entry_point,
                               fragment ? fragment->module.state()->glsl : std::string{},
                               fragment ? fragment->entry_point : std::string{}, constants);
    detail::Context& context = *shared;
    if (auto it = context.programs.find(key); it != context.programs.end()) {
        // An entry can outlive its program. lock() then yields null, and the code goes on to build
        // a new one.
        if (auto program = it->second.lock()) return program;
    }
    // Dead entries are swept on a miss, which keeps the map from collecting the source texts of
    // programs that are gone. Hits skip this walk through the map.
    std::erase_if(context.programs, [](const auto& entry) { return entry.second.expired(); });

    auto vertex_shader = compile(GL_VERTEX_SHADER, vs, vertex.entry_point);
    if (!vertex_shader) return std::unexpected(vertex_shader.error());
    GLuint fragment_shader = 0;
    if (fragment) {
        auto compiled = compile(GL_FRAGMENT_SHADER, *fragment->module.state(), fragment->entry_point, constants);
        if (!compiled) {
            // The vertex shader is already compiled at this point and nothing else owns it, so
            // this early return has to release it.
            glDeleteShader(*vertex_shader);
            return std::unexpected(compiled.error());
        }
        fragment_shader = *compiled;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, *vertex_shader);
    if (fragment_shader != 0) glAttachShader(program, fragment_shader);
    glLinkProgram(program);
    // GL only flags an attached shader for deletion and frees it once the program no longer holds
    // it. Deleting here, before the link status is read, therefore covers both the success and the
    // failure path.
    glDeleteShader(*vertex_shader);
    if (fragment_shader != 0) glDeleteShader(fragment_shader);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
        glGetProgramInfoLog(program, length, nullptr, log.data());
        glDeleteProgram(program);
        while (!log.empty() && (log.back() == '\0' || log.back() == '\n'))
            log.pop_back();
        return fail(fmt::format("shaders do not link: {}", log));
    }
    auto state = std::make_shared<detail::ProgramState>();
    state->context = shared;
    state->name = program;
    // Stored only after a successful link. The map takes a weak reference, so the returned shared
    // pointer is what keeps the program alive. The key is moved from and must not be used after
    // this line.
    context.programs[std::move(key)] = state;
    return state;
}

// What GL needs to read one attribute. `integer` selects the integer format call in
// create_render_pipeline, `normalized` matters only for the float call, and `bytes` is the
// attribute's full size, used for the stride check.
struct AttributeFormat {
    GLint components;
    GLenum type;
    bool integer;
    bool normalized;
    std::uint32_t bytes;
};

AttributeFormat attribute_format(VertexFormat format) {
    switch (format) {
    case VertexFormat::Float32:
        return {1, GL_FLOAT, false, false, 4};
    case VertexFormat::Float32x2:
        return {2, GL_FLOAT, false, false, 8};
    case VertexFormat::Float32x3:
        return {3, GL_FLOAT, false, false, 12};
    case VertexFormat::Float32x4:
        return {4, GL_FLOAT, false, false, 16};
    case VertexFormat::Uint32:
        return {1, GL_UNSIGNED_INT, true, false, 4};
    case VertexFormat::Uint32x2:
        return {2, GL_UNSIGNED_INT, true, false, 8};
    case VertexFormat::Uint32x3:
        return {3, GL_UNSIGNED_INT, true, false, 12};
    case VertexFormat::Uint32x4:
        return {4, GL_UNSIGNED_INT, true, false, 16};
    case VertexFormat::Sint32:
        return {1, GL_INT, true, false, 4};
    case VertexFormat::Sint32x2:
        return {2, GL_INT, true, false, 8};
    case VertexFormat::Sint32x3:
        return {3, GL_INT, true, false, 12};
    case VertexFormat::Sint32x4:
        return {4, GL_INT, true, false, 16};
    // The same four bytes can reach the shader in two ways: Unorm8x4 turns a byte of 255 into 1.0,
    // while Uint8x4 delivers the integer 255.
    case VertexFormat::Unorm8x4:
        return {4, GL_UNSIGNED_BYTE, false, true, 4};
    case VertexFormat::Uint8x4:
        return {4, GL_UNSIGNED_BYTE, true, false, 4};
    case VertexFormat::Unorm16x2:
        return {2, GL_UNSIGNED_SHORT, false, true, 4};
    case VertexFormat::Unorm16x4:
        return {4, GL_UNSIGNED_SHORT, false, true, 8};
    }
    std::unreachable();
}

} // namespace

// Computes source + destination * (1 - source alpha) for colour and alpha alike, so the source
// colour must already be multiplied by its alpha. Half-transparent red, (0.5, 0, 0, 0.5), over
// opaque white gives (1, 0.5, 0.5, 1).
BlendState BlendState::premultiplied_alpha_blending() {
    const BlendComponent over{BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add};
    return {over, over};
}

// For colour that is not multiplied by alpha: the blend does it through SrcAlpha. The alpha
// channel uses One instead, so coverage adds up properly: 0.5 over an opaque target gives 0.5 + 1
// * 0.5 = 1, where SrcAlpha would give 0.25 + 0.5 = 0.75.
BlendState BlendState::alpha_blending() {
    return {{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add},
            {BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add}};
}

// Makes no GL call and checks nothing, which is why it returns no error. The stage and entry point
// are known only when a pipeline uses the module, so a mistake in the GLSL shows up in
// create_render_pipeline.
ShaderModule Device::create_shader_module(const ShaderModuleDescriptor& d) const {
    auto module = std::make_shared<detail::ShaderModuleState>();
    module->device = state_;
    // The counter sits in the shared context, so ids do not repeat between devices made from the
    // same context.
    module->id = state_->context->next_module_id++;
    module->label = d.label;
    module->glsl = d.glsl;
    return ShaderModule(std::move(module));
}

std::expected<BindGroupLayout, Error>
Device::create_bind_group_layout(const BindGroupLayoutDescriptor& d) const {
    const Limits& l = state_->limits;
    auto layout = std::make_shared<detail::BindGroupLayoutState>();
    layout->entries = d.entries;
    // Sorting puts equal binding numbers next to each other, so the loop finds duplicates by
    // looking at the previous entry only. same_as relies on this order too.
    std::sort(layout->entries.begin(), layout->entries.end(),
              [](const auto& a, const auto& b) { return a.binding < b.binding; });
    // Index 0 counts the vertex stage and index 1 the fragment stage. A binding visible to both is
    // counted in both.
    std::uint32_t uniforms[2] = {}, textures[2] = {}, samplers[2] = {};
    for (std::size_t i = 0; i < layout->entries.size(); ++i) {
        const BindGroupLayoutEntry& e = layout->entries[i];
        if (i > 0 && layout->entries[i - 1].binding == e.binding)
            return fail(fmt::format("binding {} appears twice in the layout", e.binding));
        if (e.binding >= l.max_bindings_per_bind_group)
            return fail(fmt::format("binding {} exceeds the device limit", e.binding));
        // Without this bound an automatic number would run into the next group's block: binding
        // gl_bindings_per_group of group 0 would get the same point as binding 0 of group 1.
        if (!e.gl_binding && e.binding >= gl_bindings_per_group)
            return fail(fmt::format("binding {} needs an explicit GL binding", e.binding));
        std::uint32_t* counts = nullptr;
        if (const auto* u = std::get_if<UniformBufferBinding>(&e.type)) {
            counts = uniforms;
            // Counted once per binding, whatever its visibility, because the limit on dynamic
            // buffers applies to the whole layout and not to a stage.
            if (u->has_dynamic_offset) ++layout->dynamic_count;
        } else if (std::holds_alternative<SamplerBinding>(e.type)) {
            counts = samplers;
        } else {
            counts = textures;
            const auto& t = std::get<TextureBinding>(e.type);
            // The search covers the whole layout, so the sampler may have a lower or higher
            // binding number than the texture. A fetch_only texture is read without a sampler, and
            // the search result is then ignored.
            auto sampler = std::find_if(layout->entries.begin(), layout->entries.end(),
                                        [&](const auto& s) { return s.binding == t.sampler_binding; });
            if (t.sampler_binding != fetch_only &&
                (sampler == layout->entries.end() || !std::holds_alternative<SamplerBinding>(sampler->type)))
                return fail(fmt::format("texture binding {} names no sampler binding {}", e.binding,
                                        t.sampler_binding));
        }
        if (contains(e.visibility, ShaderStage::Vertex)) ++counts[0];
        if (contains(e.visibility, ShaderStage::Fragment)) ++counts[1];
    }
    for (int stage = 0; stage < 2; ++stage) {
        if (uniforms[stage] > l.max_uniform_buffers_per_shader_stage)
            return fail("the layout has more uniform buffers than a shader stage may use");
        if (textures[stage] > l.max_sampled_textures_per_shader_stage)
            return fail("the layout has more textures than a shader stage may use");
        if (samplers[stage] > l.max_samplers_per_shader_stage)
            return fail("the layout has more samplers than a shader stage may use");
    }
    if (layout->dynamic_count > l.max_dynamic_uniform_buffers_per_pipeline_layout)
        return fail("the layout has more dynamic uniform buffers than the device allows");
    return BindGroupLayout(std::move(layout));
}

// Checks the resources against the layout and stores them; it makes no GL call itself.
std::expected<BindGroup, Error> Device::create_bind_group(const BindGroupDescriptor& d) const {
    if (!d.layout) return fail("a bind group needs a layout");
    const Limits& l = state_->limits;
    auto group = std::make_shared<detail::BindGroupState>();
    group->layout = d.layout.state();
    // Equal counts, together with the lookup of every layout binding below, rule out extra and
    // repeated entries: layout bindings are unique, so a surplus entry would leave some binding
    // without a match.
    if (d.entries.size() != group->layout->entries.size())
        return fail(fmt::format("the bind group has {} entries, its layout {}", d.entries.size(),
                                group->layout->entries.size()));
    for (const BindGroupLayoutEntry& le : group->layout->entries) {
        auto it = std::find_if(d.entries.begin(), d.entries.end(),
                               [&](const auto& e) { return e.binding == le.binding; });
        if (it == d.entries.end())
            return fail(fmt::format("the bind group has nothing for binding {}", le.binding));
        if (const auto* u = std::get_if<UniformBufferBinding>(&le.type)) {
            const auto* b = std::get_if<BufferBinding>(&it->resource);
            if (b == nullptr || !b->buffer) return fail(fmt::format("binding {} needs a buffer", le.binding));
            if (!contains(b->buffer.usage(), BufferUsage::Uniform))
                return fail(fmt::format("the buffer at binding {} is not a uniform buffer", le.binding));
            const std::uint64_t size = b->buffer.size();
            // The offset is tested against the size first, because the subtractions below are
            // unsigned and would wrap for a larger offset. An offset equal to the size passes
            // here, but its range of 0 bytes or more is refused by the next check.
            if (b->offset > size || b->offset % l.min_uniform_buffer_offset_alignment != 0)
                return fail(fmt::format("binding {}: offset {} is misaligned or beyond the buffer",
                                        le.binding, b->offset));
            // An omitted size means the rest of the buffer. With a 1024-byte buffer and offset 256
            // the range is 768; an explicit size of 800 would reach past the end and fail.
            const std::uint64_t range = b->size.value_or(size - b->offset);
            if (range > size - b->offset || range == 0 || range > l.max_uniform_buffer_binding_size ||
                range < u->min_binding_size)
                return fail(fmt::format("binding {}: a range of {} bytes does not fit", le.binding, range));
        } else if (std::holds_alternative<SamplerBinding>(le.type)) {
            const auto* s = std::get_if<Sampler>(&it->resource);
            if (s == nullptr || !*s) return fail(fmt::format("binding {} needs a sampler", le.binding));
        } else {
            const auto* v = std::get_if<TextureView>(&it->resource);
            if (v == nullptr || !*v) return fail(fmt::format("binding {} needs a texture view", le.binding));
            if (!contains(v->texture().usage(), TextureUsage::TextureBinding))
                return fail(fmt::format("the texture at binding {} was not made for sampling", le.binding));
            // The view's own dimension is compared, not that of the texture behind it, since the
            // view is what the shader samples through.
            if (v->state()->dimension != std::get<TextureBinding>(le.type).view_dimension)
                return fail(
                    fmt::format("the view at binding {} has another dimension than its layout", le.binding));
        }
        // Entries are added in the order of the layout, not of the descriptor, so the entry at an
        // index of the group belongs to the layout entry at the same index.
        group->entries.push_back(*it);
    }
    return BindGroup(std::move(group));
}

std::expected<PipelineLayout, Error> Device::create_pipeline_layout(const PipelineLayoutDescriptor& d) const {
    if (d.bind_group_layouts.size() > state_->limits.max_bind_groups)
        return fail(fmt::format("{} bind groups exceed the device limit of {}", d.bind_group_layouts.size(),
                                state_->limits.max_bind_groups));
    // The limit is checked on the sum over the groups. Under a limit of 8, for instance, two
    // layouts with 5 dynamic buffers each pass on their own, but together make 10 and fail here.
    std::uint32_t dynamic = 0;
    // GL numbers uniform buffer points and texture units separately, so a uniform buffer and a
    // texture may both use number 3. Two of the same kind may not.
    std::set<std::uint32_t> uniform_points, texture_points;
    for (std::uint32_t g = 0; g < d.bind_group_layouts.size(); ++g) {
        if (!d.bind_group_layouts[g]) return fail(fmt::format("bind group layout {} is missing", g));
        for (const auto& e : d.bind_group_layouts[g].state()->entries) {
            // A sampler has no numbering of its own in GL; it is bound to a texture unit. It
            // therefore cannot clash and is left out.
            if (std::holds_alternative<SamplerBinding>(e.type)) continue;
            auto& points =
                std::holds_alternative<UniformBufferBinding>(e.type) ? uniform_points : texture_points;
            // Automatic numbers of different groups cannot meet, so a clash involves an explicit
            // gl_binding. Using one layout with an explicit number in two groups is such a case.
            if (!points.insert(detail::gl_binding_of(e, g)).second)
                return fail(fmt::format("two bindings share GL binding {}", detail::gl_binding_of(e, g)));
        }
        dynamic += d.bind_group_layouts[g].state()->dynamic_count;
    }
    if (dynamic > state_->limits.max_dynamic_uniform_buffers_per_pipeline_layout)
        return fail("the pipeline layout has more dynamic uniform buffers than the device allows");
    auto layout = std::make_shared<detail::PipelineLayoutState>();
    layout->groups = d.bind_group_layouts;
    return PipelineLayout(std::move(layout));
}

// Checks the descriptor first and touches GL only afterwards, so a refused descriptor creates no
// GL objects. The program comes before the pipeline state for the same reason: when compiling or
// linking fails, there is no vertex array yet.
std::expected<RenderPipeline, Error> Device::create_render_pipeline(const RenderPipelineDescriptor& d) const {
    const Limits& l = state_->limits;
    if (!d.layout) return fail("a render pipeline needs a pipeline layout");
    if (!d.vertex.module || (d.fragment && !d.fragment->module))
        return fail("a render pipeline needs its shaders");
    if (d.vertex.buffers.size() > l.max_vertex_buffers)
        return fail(fmt::format("{} vertex buffers exceed the device limit", d.vertex.buffers.size()));
    // One set serves all the buffers, because shader locations are shared between them: location 0
    // in two different buffers is a duplicate.
    std::set<std::uint32_t> locations;
    for (const VertexBufferLayout& b : d.vertex.buffers) {
        if (b.array_stride > l.max_vertex_buffer_array_stride || b.array_stride % 4 != 0)
            return fail(fmt::format("vertex stride {} is above the device limit or not a multiple of 4",
                                    b.array_stride));
        for (const VertexAttribute& a : b.attributes) {
            if (a.shader_location >= l.max_vertex_attributes || !locations.insert(a.shader_location).second)
                return fail(
                    fmt::format("vertex location {} is used twice or beyond the limit", a.shader_location));
            // With a stride of 16, a Float32x3 at offset 4 ends at 4 + 12 = 16 and fits, while at
            // offset 8 it ends at 20 and fails. A stride of 0 gives no element end to measure
            // against, so the test is skipped.
            if (b.array_stride != 0 && a.offset + attribute_format(a.format).bytes > b.array_stride)
                return fail(fmt::format("vertex attribute {} reaches past its stride", a.shader_location));
        }
    }
    // A pipeline without a fragment stage has no colour targets and can write depth or stencil
    // only.
    const std::size_t targets = d.fragment ? d.fragment->targets.size() : 0;
    if (targets > l.max_color_attachments)
        return fail("the pipeline has more colour targets than the device allows");
    if (d.depth_stencil && !has_depth(d.depth_stencil->format) && !has_stencil(d.depth_stencil->format))
        return fail("the depth-stencil format is no depth or stencil format");
    // The compile, link and vertex array calls below act on whichever context is current, so this
    // has to come before them.
    if (!state_->context->ensure_current()) return fail("the GL context is gone");

    auto program = program_for(state_->context, d.vertex, d.fragment);
    if (!program) return std::unexpected(program.error());
    auto pipeline = std::make_shared<detail::RenderPipelineState>();
    pipeline->device = state_;
    pipeline->program = *program;
    pipeline->layout = d.layout.state();
    // The strides must be kept here, because the vertex array set up below receives only formats,
    // slots and step rates. GL takes the stride together with the buffer when one is bound.
    pipeline->buffers = d.vertex.buffers;
    pipeline->primitive = d.primitive;
    pipeline->depth_stencil = d.depth_stencil;
    if (d.fragment) pipeline->targets = d.fragment->targets;
    glCreateVertexArrays(1, &pipeline->vao);
    for (std::uint32_t slot = 0; slot < d.vertex.buffers.size(); ++slot) {
        const VertexBufferLayout& b = d.vertex.buffers[slot];
        for (const VertexAttribute& a : b.attributes) {
            const AttributeFormat f = attribute_format(a.format);
            glEnableVertexArrayAttrib(pipeline->vao, a.shader_location);
            if (f.integer)
                glVertexArrayAttribIFormat(pipeline->vao, a.shader_location, f.components, f.type,
                                           static_cast<GLuint>(a.offset));
            else
                glVertexArrayAttribFormat(pipeline->vao, a.shader_location, f.components, f.type,
                                          f.normalized ? GL_TRUE : GL_FALSE, static_cast<GLuint>(a.offset));
            // Ties the location to the buffer's index in the descriptor, so the buffer for that
            // layout must be bound at the same slot.
            glVertexArrayAttribBinding(pipeline->vao, a.shader_location, slot);
        }
        // A divisor of 1 moves to the next element once per instance, and 0 does so once per
        // vertex. It is set per slot, so the attributes of one buffer share it.
        glVertexArrayBindingDivisor(pipeline->vao, slot, b.step_mode == VertexStepMode::Instance ? 1 : 0);
    }
    if (!d.label.empty())
        glObjectLabel(GL_PROGRAM, (*program)->name, static_cast<GLsizei>(d.label.size()), d.label.data());
    return RenderPipeline(std::move(pipeline));
}

} // namespace gpu
