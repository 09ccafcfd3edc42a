// Copies the preview's offscreen texture into the pane with one full-screen triangle.

// group 0: binding 0 the texture, sampled with binding 1
layout(binding = 0) uniform sampler2D source_texture;

#ifdef QUORLIN_VERTEX
layout(location = 0) out vec2 uv;
const vec2 corners[3] = vec2[](vec2(-1, -1), vec2(3, -1), vec2(-1, 3));

void vertex_main() {
    vec2 corner = corners[gl_VertexID];
    uv = vec2(corner.x * 0.5 + 0.5, 0.5 - corner.y * 0.5);
    gl_Position = vec4(corner, 0.0, 1.0);
}
#endif

#ifdef QUORLIN_FRAGMENT
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_color;

void fragment_main() { out_color = texture(source_texture, uv); }
#endif
