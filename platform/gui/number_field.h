// The toolkit's sliders, drags and number fields, with the rule of the text fields (text_field.h)
// that an edit belongs to the value it began on.
//
// ImGui 1.86 writes the text typed into a number's field (a slider or drag after Ctrl+click, an input
// field) into the value bound to it on every frame the field is active, whatever that value now is.
// When the value under an active widget changed since its last frame by something other than the
// widget (another document was opened, the document was reloaded or switched, an undo), these end
// the widget's edit before drawing it: what was typed stayed with the value it was typed into, and
// the widget shows the new value. The arguments are ImGui's own.
#pragma once

#include <imgui.h>

namespace gui {

bool slider_scalar(const char* label, ImGuiDataType type, void* data, const void* min, const void* max,
                   const char* format = nullptr, ImGuiSliderFlags flags = 0);
bool slider_float(const char* label, float* v, float min, float max, const char* format = "%.3f",
                  ImGuiSliderFlags flags = 0);
bool slider_int(const char* label, int* v, int min, int max, const char* format = "%d",
                ImGuiSliderFlags flags = 0);

bool drag_scalar(const char* label, ImGuiDataType type, void* data, float speed = 1.0f,
                 const void* min = nullptr, const void* max = nullptr, const char* format = nullptr,
                 ImGuiSliderFlags flags = 0);
bool drag_float(const char* label, float* v, float speed = 1.0f, float min = 0.0f, float max = 0.0f,
                const char* format = "%.3f", ImGuiSliderFlags flags = 0);
bool drag_int(const char* label, int* v, float speed = 1.0f, int min = 0, int max = 0,
              const char* format = "%d", ImGuiSliderFlags flags = 0);
// A drag that a click without moving turns into a field taking typing, as a number field does;
// pressing and moving still drags the value.
bool drag_float_typed(const char* label, float* v, float speed = 1.0f, float min = 0.0f, float max = 0.0f,
                      const char* format = "%.3f", ImGuiSliderFlags flags = 0);
bool drag_int_typed(const char* label, int* v, float speed = 1.0f, int min = 0, int max = 0,
                    const char* format = "%d", ImGuiSliderFlags flags = 0);

bool input_scalar(const char* label, ImGuiDataType type, void* data, const void* step = nullptr,
                  const void* step_fast = nullptr, const char* format = nullptr,
                  ImGuiInputTextFlags flags = 0);

} // namespace gui
