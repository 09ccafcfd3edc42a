// Depth from the light; no fragment stage.
layout(std140, binding = 0) uniform ShadowUniforms {
    mat4 light_view_projection;
    mat4 model;
};

#ifdef QUORLIN_VERTEX
layout(location = 0) in vec3 position;
void vertex() { gl_Position = light_view_projection * model * vec4(position, 1.0); }
#endif
