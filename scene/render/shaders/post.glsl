// Tone mapping: the scene colour through the filmic curve, then gamma 1 / 2.2.
#ifdef QUORLIN_VERTEX
layout(location = 0) out vec2 uv;
void vertex() {
    int index = gl_VertexID;
    vec2 corner = vec2(float((index << 1) & 2), float(index & 2));
    uv = corner; // (0, 0) is the top-left of the screen
    gl_Position = vec4(corner.x * 2.0 - 1.0, corner.y * -2.0 + 1.0, 0.0, 1.0);
}
#endif

#ifdef QUORLIN_FRAGMENT
layout(binding = 0) uniform sampler2D scene_texture;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_color;

vec3 aces_filmic(vec3 c) {
    return clamp((c * (2.51 * c + 0.03)) / (c * (2.43 * c + 0.59) + 0.14), 0.0, 1.0);
}

void fragment() {
    vec4 hdr = texture(scene_texture, uv);
    vec3 encoded = pow(max(aces_filmic(hdr.rgb), vec3(0.0)), vec3(1.0 / 2.2));
    out_color = vec4(encoded, hdr.a);
}
#endif
