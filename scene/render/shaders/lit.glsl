// The lit scene shader; with TOON defined, the toon shader (same inputs, banded lighting).
layout(std140, binding = 0) uniform Uniforms {
    mat4 view_projection;
    mat4 model;
    mat4 light_view_projection;
    vec3 light_direction;
    float fog_density;
    vec3 camera_position;
    float emissive;
    vec4 color_tint;
    vec3 light_color;
    float ambient_strength;
    vec3 fog_color;
#ifdef TOON
    float shading_threshold;
    float shading_feather;
    vec4 shade_color;
#endif
};

#ifdef QUORLIN_VERTEX
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 uv;
// Each instance's own model matrix; the record's `model` is its draw's first instance's.
layout(location = 3) in mat4 instance_model;
layout(location = 0) out vec3 world_position;
layout(location = 1) out vec3 world_normal;
layout(location = 2) out vec2 out_uv;
layout(location = 3) out vec3 shadow_position;

void vertex() {
    vec4 world = instance_model * vec4(position, 1.0);
    gl_Position = view_projection * world;
    world_position = world.xyz;
    world_normal = normalize((instance_model * vec4(normal, 0.0)).xyz);
    out_uv = uv;
    vec4 light_clip = light_view_projection * world;
    // Texture rows run top down, so the light's clip-space top is v = 0.
    shadow_position = vec3(light_clip.x * 0.5 + 0.5, 1.0 - (light_clip.y * 0.5 + 0.5), light_clip.z);
}
#endif

#ifdef QUORLIN_FRAGMENT
layout(binding = 16) uniform sampler2DShadow shadow_map;
layout(binding = 32) uniform sampler2D material_texture;

layout(location = 0) in vec3 world_position;
layout(location = 1) in vec3 world_normal;
layout(location = 2) in vec2 in_uv;
layout(location = 3) in vec3 shadow_position;
layout(location = 0) out vec4 out_color;

const float SHADOW_MAP_SIZE = 2048.0;
const float SHADOW_BIAS = 0.0015;
const float SHADOW_FLOOR = 0.25;
const vec2 POISSON_DISK[16] = vec2[](
    vec2(-0.94201624, -0.39906216), vec2(0.94558609, -0.76890725), vec2(-0.09418410, -0.92938870),
    vec2(0.34495938, 0.29387760), vec2(-0.91588581, 0.45771432), vec2(-0.81544232, -0.87912464),
    vec2(-0.38277543, 0.27676845), vec2(0.97484398, 0.75648379), vec2(0.44323325, -0.97511554),
    vec2(0.53742981, -0.47373420), vec2(-0.26496911, -0.41893023), vec2(0.79197514, 0.19090188),
    vec2(-0.24188840, 0.99706507), vec2(-0.81409955, 0.91437590), vec2(0.19984126, 0.78641367),
    vec2(0.14383161, -0.14100790));

// 1 lit, 0 shadowed; outside the light's square or depth range counts as lit.
float sample_shadow(vec3 p) {
    if (p.z <= 0.0 || p.z >= 1.0 || p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0) return 1.0;
    float spread = 2.5 / SHADOW_MAP_SIZE;
    float sum = 0.0;
    for (int k = 0; k < 16; ++k)
        sum += textureLod(shadow_map, vec3(p.xy + POISSON_DISK[k] * spread, p.z - SHADOW_BIAS), 0.0);
    return sum / 16.0;
}

void fragment() {
    vec4 texel = texture(material_texture, in_uv);
    if (texel.a < 0.5) discard;
    vec3 base = texel.rgb * color_tint.rgb;
    if (emissive > 0.5) {
        out_color = vec4(base, color_tint.a);
        return;
    }
    vec3 n = normalize(world_normal);
    float alignment = clamp(dot(n, -light_direction), 0.0, 1.0);
    float shadow = sample_shadow(shadow_position);
    float direct = alignment * mix(SHADOW_FLOOR, 1.0, shadow);
#ifdef TOON
    float toon = smoothstep(shading_threshold - shading_feather, shading_threshold + shading_feather, direct);
    // The shade tints the surface's own colour: a side turned from the light keeps its material.
    vec3 lit = base * mix(shade_color.rgb, vec3(1.0), toon);
#else
    vec3 lit = base * (ambient_strength + light_color * direct);
#endif
    float s = fog_density * distance(world_position, camera_position);
    float amount = clamp(1.0 - exp(-s * s), 0.0, 1.0);
    vec3 fogged = mix(lit, fog_color, amount);
    out_color = vec4(max(fogged, vec3(0.0)), color_tint.a);
}
#endif
