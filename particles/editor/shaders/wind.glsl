// The preview's wind: a drifting grey value-noise haze over the whole target.

// group 0 binding 0
layout(std140, binding = 0) uniform Uniform {
    vec2 offset;
    vec2 scale;
    float strength;
} u;

#ifdef QUORLIN_VERTEX
layout(location = 0) out vec2 uv;
const vec2 corners[3] = vec2[](vec2(-1, -1), vec2(3, -1), vec2(-1, 3));

void vertex_main() {
    vec2 corner = corners[gl_VertexID];
    uv = corner * 0.5 + vec2(0.5);
    gl_Position = vec4(corner, 0.0, 1.0);
}
#endif

#ifdef QUORLIN_FRAGMENT
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_color;

float hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }

float value_noise(vec2 p) {
    vec2 cell = floor(p);
    vec2 f = fract(p);
    vec2 blend = f * f * (3.0 - 2.0 * f);
    float bottom = mix(hash(cell), hash(cell + vec2(1.0, 0.0)), blend.x);
    float top = mix(hash(cell + vec2(0.0, 1.0)), hash(cell + vec2(1.0, 1.0)), blend.x);
    return mix(bottom, top, blend.y);
}

void fragment_main() {
    vec2 point = uv * u.scale * 6.0 + u.offset;
    float noise = value_noise(point) * 0.6 + value_noise(point * 2.7) * 0.4;
    out_color = vec4(noise, noise, noise, noise * u.strength);
}
#endif
