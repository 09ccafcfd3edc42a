// Depth from the light; no fragment stage.
layout(std140, binding = 0) uniform ShadowUniforms {
    mat4 light_view_projection;
    mat4 model;
};

#ifdef QUORLIN_VERTEX
layout(location = 0) in vec3 position;
// Each instance's own model matrix; the record's `model` is its draw's first instance's.
layout(location = 3) in mat4 instance_model;
void vertex() { gl_Position = light_view_projection * instance_model * vec4(position, 1.0); }
#endif
