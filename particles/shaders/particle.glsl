// Camera-facing particle quads, one instance per particle, expanded from six vertex indices, with
// sprite-sheet frames chosen by normalised life. The soft fade against scene depth stays off unless
// soft_enabled is set.

// group 0 binding 0
layout(std140, binding = 0) uniform Camera {
    mat4 view_projection;
    float near;
    float far;
    float fade_distance;
    float soft_enabled;
} camera;
// group 1: binding 0 the texture, sampled with binding 1
layout(binding = 16) uniform sampler2D particle_texture;
// group 2 binding 0
layout(binding = 32) uniform sampler2D scene_depth;

#ifdef QUORLIN_VERTEX
// Instance
layout(location = 0) in vec3 position;
layout(location = 1) in float size;
layout(location = 2) in vec4 color;
layout(location = 3) in float rotation;
layout(location = 4) in float life;
layout(location = 5) in vec2 sheet;

layout(location = 0) out vec2 uv;
layout(location = 1) out vec4 tint;

const vec2 corners[4] = vec2[](vec2(-0.5, -0.5), vec2(0.5, -0.5), vec2(-0.5, 0.5), vec2(0.5, 0.5));
const int corner_of_vertex[6] = int[](0, 1, 2, 2, 1, 3);

void vertex_main() {
    vec2 corner = corners[corner_of_vertex[gl_VertexID]];
    float c = cos(rotation), s = sin(rotation);
    vec2 turned = vec2(corner.x * c - corner.y * s, corner.x * s + corner.y * c);
    mat4 m = camera.view_projection;
    // Rows of the upper-left 3 x 3 (m[column][row]).
    vec3 right = normalize(vec3(m[0][0], m[1][0], m[2][0]));
    vec3 up = normalize(vec3(m[0][1], m[1][1], m[2][1]));
    vec3 world = position + right * turned.x * size + up * turned.y * size;

    float columns = max(sheet.x, 1.0);
    float rows = max(sheet.y, 1.0);
    float frame = floor(min(life, 0.999) * columns * rows);
    float column = frame - floor(frame / columns) * columns;
    float row = floor(frame / columns);
    vec2 cell = corner + vec2(0.5);
    uv = vec2((column + cell.x) / columns, (row + 1.0 - cell.y) / rows);
    tint = color;
    gl_Position = m * vec4(world, 1.0);
}
#endif

#ifdef QUORLIN_FRAGMENT
layout(location = 0) in vec2 uv;
layout(location = 1) in vec4 tint;
layout(location = 0) out vec4 out_color;

float view_distance(float z) {
    return camera.near * camera.far / (camera.far - z * (camera.far - camera.near));
}

void fragment_main() {
    vec4 colour = texture(particle_texture, uv) * tint;
    if (camera.soft_enabled > 0.5) {
        float scene = texelFetch(scene_depth, ivec2(gl_FragCoord.xy), 0).r;
        float gap = view_distance(scene) - view_distance(gl_FragCoord.z);
        colour.a *= clamp(gap / camera.fade_distance, 0.0, 1.0);
    }
    out_color = colour;
}
#endif
