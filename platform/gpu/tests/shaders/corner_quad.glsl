// A quad over the top-left quarter of the target in the colour of a uniform; fragment entries
// so the link check pairs one vertex entry with both.
#ifdef QUORLIN_VERTEX
const vec2 corners[6] = vec2[](vec2(-1, 0), vec2(0, 0), vec2(0, 1), vec2(-1, 0), vec2(0, 1), vec2(-1, 1));
void vs_main() { gl_Position = vec4(corners[gl_VertexID], 0.0, 1.0); }
#endif
#ifdef QUORLIN_FRAGMENT
layout(location = 0) out vec4 colour;
void fs_green() { colour = vec4(0.0, 1.0, 0.0, 1.0); }
void fs_half_blue() { colour = vec4(0.0, 0.0, 0.5, 0.5); }
// Green scaled by a pipeline constant, so that two pipelines of one file differ.
#ifndef WARM_SHADE
#define WARM_SHADE 1.0
#endif
void fs_shaded() { colour = vec4(0.0, WARM_SHADE, 0.0, 1.0); }
#endif
