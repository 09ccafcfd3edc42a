// Inverted hull: the mesh pushed out along its normals, drawn with front faces culled.
layout(std140, binding = 0) uniform Uniforms {
    mat4 view_projection;
    mat4 model;
    float outline_width;
    vec4 outline_color;
};

#ifdef QUORLIN_VERTEX
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 uv;
// Each instance's own model matrix; the record's `model` is its draw's first instance's.
layout(location = 3) in mat4 instance_model;
void vertex() {
    vec3 direction = normalize((instance_model * vec4(normal, 0.0)).xyz);
    vec3 extruded = position + direction * outline_width;
    gl_Position = view_projection * instance_model * vec4(extruded, 1.0);
}
#endif

#ifdef QUORLIN_FRAGMENT
layout(location = 0) out vec4 out_color;
void fragment() { out_color = outline_color; }
#endif
