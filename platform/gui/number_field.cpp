#include "platform/gui/number_field.h"

#include "platform/gui/context.h"

#include <imgui_internal.h>

#include <array>
#include <optional>
#include <string>
#include <utility>

namespace gui {

namespace {

// A value as its widget shows it: a value a tool stores and reads back a little off (through a unit
// or a float conversion) is still the one the widget wrote.
std::string shown(ImGuiDataType type, const void* data, const char* format) {
    if (format == nullptr || *ImParseFormatFindStart(format) == 0)
        format = ImGui::DataTypeGetInfo(type)->PrintFmt;
    std::array<char, 64> text{};
    ImGui::DataTypeFormatString(text.data(), static_cast<int>(text.size()), type, data, format);
    return text.data();
}

// The value under the widget being edited, as shown before and after the widget's last frame.
struct NumberEditing {
    ImGuiID id = 0;
    std::string before, after;
};

class NumberBelongsToValue {
  public:
    NumberBelongsToValue(const char* label, ImGuiDataType type, const void* data, const char* format)
        : id_(ImGui::GetID(label)), type_(type), data_(data), format_(format) {
        if (ImGui::GetActiveID() != id_) return;
        before_ = shown(type_, data_, format_);
        const NumberEditing& editing = record();
        // A value put back to what it was before the widget's last change (a tool refusing the edit)
        // is still the widget's.
        if (editing.id == id_ && *before_ != editing.after && *before_ != editing.before)
            ImGui::ClearActiveID();
    }
    NumberBelongsToValue(const NumberBelongsToValue&) = delete;
    NumberBelongsToValue& operator=(const NumberBelongsToValue&) = delete;
    ~NumberBelongsToValue() {
        // A widget neither edited nor ending its edit keeps no record: most number widgets of a
        // frame end here.
        const bool active = ImGui::GetActiveID() == id_;
        if (!active && !before_) return;
        NumberEditing& editing = record();
        if (!active) {
            if (editing.id == id_) editing = NumberEditing{};
            return;
        }
        std::string after = shown(type_, data_, format_);
        // A widget made active this frame has no value from before it.
        editing = NumberEditing{id_, before_ ? std::move(*before_) : after, std::move(after)};
    }

  private:
    static NumberEditing& record() {
        static NumberEditing fallback;
        auto* context = static_cast<Context*>(ImGui::GetIO().UserData);
        return context != nullptr ? context->memory<NumberEditing>(ImHashStr("gui::number_field editing"))
                                  : fallback;
    }
    ImGuiID id_;
    ImGuiDataType type_;
    const void* data_;
    const char* format_;
    // The value as shown when drawing began, taken only while the widget is being edited.
    std::optional<std::string> before_;
};

} // namespace

bool slider_scalar(const char* label, ImGuiDataType type, void* data, const void* min, const void* max,
                   const char* format, ImGuiSliderFlags flags) {
    NumberBelongsToValue belongs(label, type, data, format);
    return ImGui::SliderScalar(label, type, data, min, max, format, flags);
}

bool slider_float(const char* label, float* v, float min, float max, const char* format,
                  ImGuiSliderFlags flags) {
    return slider_scalar(label, ImGuiDataType_Float, v, &min, &max, format, flags);
}

bool slider_int(const char* label, int* v, int min, int max, const char* format, ImGuiSliderFlags flags) {
    return slider_scalar(label, ImGuiDataType_S32, v, &min, &max, format, flags);
}

bool drag_scalar(const char* label, ImGuiDataType type, void* data, float speed, const void* min,
                 const void* max, const char* format, ImGuiSliderFlags flags) {
    NumberBelongsToValue belongs(label, type, data, format);
    return ImGui::DragScalar(label, type, data, speed, min, max, format, flags);
}

bool drag_float(const char* label, float* v, float speed, float min, float max, const char* format,
                ImGuiSliderFlags flags) {
    return drag_scalar(label, ImGuiDataType_Float, v, speed, &min, &max, format, flags);
}

bool drag_int(const char* label, int* v, float speed, int min, int max, const char* format,
              ImGuiSliderFlags flags) {
    return drag_scalar(label, ImGuiDataType_S32, v, speed, &min, &max, format, flags);
}

namespace {

// The toolkit reads the setting while it draws the drag: set for this one alone.
template <class F> bool click_types(F&& drag) {
    bool& setting = ImGui::GetIO().ConfigDragClickToInputText;
    const bool was = std::exchange(setting, true);
    const bool changed = std::forward<F>(drag)();
    setting = was;
    return changed;
}

} // namespace

bool drag_float_typed(const char* label, float* v, float speed, float min, float max, const char* format,
                      ImGuiSliderFlags flags) {
    return click_types([&] { return drag_float(label, v, speed, min, max, format, flags); });
}

bool drag_int_typed(const char* label, int* v, float speed, int min, int max, const char* format,
                    ImGuiSliderFlags flags) {
    return click_types([&] { return drag_int(label, v, speed, min, max, format, flags); });
}

bool input_scalar(const char* label, ImGuiDataType type, void* data, const void* step, const void* step_fast,
                  const char* format, ImGuiInputTextFlags flags) {
    NumberBelongsToValue belongs(label, type, data, format);
    return ImGui::InputScalar(label, type, data, step, step_fast, format, flags);
}

} // namespace gui
