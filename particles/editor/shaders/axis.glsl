// The orientation gizmo: each axis line drawn as a ribbon of constant screen thickness.

// group 0 binding 0
layout(std140, binding = 0) uniform Uniform {
    mat4 view_projection;
    vec2 viewport;
    float thickness;
} u;

#ifdef QUORLIN_VERTEX
// InputInstance
layout(location = 0) in vec3 start;
layout(location = 1) in vec3 end;
layout(location = 2) in vec3 color;
layout(location = 0) out vec3 ribbon_color;

// x: along the line (0 at start, 1 at end); y: the side.
const vec2 corners[6] = vec2[](vec2(0, -1), vec2(1, -1), vec2(1, 1), vec2(0, -1), vec2(1, 1), vec2(0, 1));

void vertex_main() {
    vec2 corner = corners[gl_VertexID];
    vec4 clip_start = u.view_projection * vec4(start, 1.0);
    vec4 clip_end = u.view_projection * vec4(end, 1.0);
    vec2 screen_start = clip_start.xy / clip_start.w * u.viewport;
    vec2 screen_end = clip_end.xy / clip_end.w * u.viewport;
    vec2 delta = screen_end - screen_start;
    vec2 direction = length(delta) > 0.0001 ? normalize(delta) : vec2(1.0, 0.0);
    vec2 normal = vec2(-direction.y, direction.x);
    vec4 clip = clip_start + (clip_end - clip_start) * corner.x;
    vec2 ndc = clip.xy / clip.w;
    vec2 offset = normal * corner.y * u.thickness / u.viewport;
    gl_Position = vec4((ndc + offset) * clip.w, clip.z, clip.w);
    ribbon_color = color;
}
#endif

#ifdef QUORLIN_FRAGMENT
layout(location = 0) in vec3 ribbon_color;
layout(location = 0) out vec4 out_color;

void fragment_main() { out_color = vec4(ribbon_color, 1.0); }
#endif
