// The GUI context of one window: ImGui's context, its fonts and styles, per-id memory and frames.
//
// One frame: `begin_frame` takes the input adapter's events for this frame (trickled), starts an ImGui
// frame and opens the root region covering the display; the caller draws into `root()`; `end_frame`
// closes it and produces the frame's draw data, which `gui::Renderer` paints. Fonts are DejaVu Sans
// with Noto and Symbola merged in, rasterised by FreeType, plus the icon glyphs above U+FFFF placed at
// their Private Use Area slots (text.h) and, as text first needs them, the glyphs of any other
// character from an installed font that has it. Two styles, dark and light, are kept whole and swapped.
#pragma once

#include "platform/gui/input.h"
#include "platform/gui/ui.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct ImGuiContext;
struct ImFont;
struct ImGuiStyle;
struct ImDrawData;

namespace gui {

class InputAdapter;
struct FontSet;

// The press that an interaction area holds (Ui::interact): one at a time, as ImGui's active id.
struct Interaction {
    ImGuiID id = 0;
    int button = 0;
    ImVec2 press{0, 0};
    bool dragging = false;
};

// Pixels of glyphs added to the atlas after its last build, for the GPU copy: one coverage byte a
// texel, rows top first, at (x, y) in the atlas.
struct AtlasPatch {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<unsigned char> coverage;
    std::vector<std::uint32_t> colour; // the pixels of a colour glyph (IM_COL32), else empty
};

struct GuiError {
    std::string message;
};

enum class Theme : std::uint8_t { Dark, Light };
// Body and buttons 14 px, headings 18 px, small print 11.5 px, monospace 13 px.
enum class FontRole : std::uint8_t { Body, Heading, Small, Monospace };

enum class FontSource : std::uint8_t {
    System,  // the system fonts above; creating the context fails when DejaVu Sans is missing
    Builtin, // ImGui's own bitmap font only: no files read, for tests that do not look at glyphs
};
enum class ClipboardSource : std::uint8_t { System, Memory };

struct ContextOptions {
    FontSource fonts = FontSource::System;
    ClipboardSource clipboard = ClipboardSource::System;
};

// Starts baking a context's fonts on a worker thread, so that the atlas can be ready by the time the
// window exists; the next `Context::create` with the same font source takes it instead of baking
// its own. Call it while no context exists: the toolkit's allocation counters belong to one thread.
void bake_fonts_ahead(FontSource source = FontSource::System);

class Context {
public:
    [[nodiscard]] static std::expected<std::unique_ptr<Context>, GuiError> create(ContextOptions options = {});
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    ImGuiContext* imgui() const { return imgui_; }
    void make_current() const;

    // `display_size` in points, `delta_time` in seconds (> 0).
    void begin_frame(InputAdapter& input, ImVec2 display_size, float delta_time, float pixels_per_point = 1.0f);
    Ui& root();
    void end_frame();
    // Whether the frame just ended drew characters whose glyphs were added to the atlas at its end:
    // it showed them as the fallback, so the host runs another frame before it shows one. Taken once.
    [[nodiscard]] bool take_frame_again() { return std::exchange(again_, false); }
    // The last ended frame's draw lists; valid until the next begin_frame.
    ImDrawData* draw_data() const;
    // The texture id the frame's draw commands carry for the font atlas; the renderer swaps in the
    // uploaded texture (ImGui bakes the id into commands, and a rebuilt atlas has none until drawn).
    static ImTextureID atlas_texture_id() { return reinterpret_cast<ImTextureID>(~std::uintptr_t{0}); }
    // Counts font atlas builds; the renderer uploads the atlas when it has not seen this count.
    std::uint64_t atlas_version() const { return atlas_version_; }
    // Glyphs placed into the built atlas since the renderer last took them (none after a rebuild,
    // whose upload holds them all).
    [[nodiscard]] const std::vector<AtlasPatch>& atlas_patches() const;
    void clear_atlas_patches();
    // Makes the atlas's pixels again after an upload released them, for another upload.
    void restore_atlas_pixels();
    std::uint64_t frame_number() const { return frame_number_; }
    // When text was last typed, in GUI time (ImGui's clock), this frame included; far in the past
    // before any. A question that comes up while the user types knows the run it came into.
    [[nodiscard]] double typed_at() const { return typed_at_; }

    Input& input() { return input_; }
    // The input adapter's count of events received so far, marked (InputAdapter::mark): once
    // `fed_before_frame` reaches it, a frame sees only what came after. 0 outside a frame's adapter.
    std::uint64_t mark_input();
    // How many input events the frames before this one took.
    [[nodiscard]] std::uint64_t fed_before_frame() const { return fed_before_frame_; }

    // Window images: a frame asks for one, the host takes the request when it draws a frame, reads
    // the window back and hands the image over, and the next frame's input holds it. A request
    // stays until the host takes it, so a frame whose drawing was skipped does not lose it.
    void request_screenshot() { screenshot_requested_ = true; }
    [[nodiscard]] bool screenshot_requested() const { return screenshot_requested_; }
    bool take_screenshot_request() { return std::exchange(screenshot_requested_, false); }
    void deliver_screenshot(std::shared_ptr<const WindowImage> image) { delivered_.push_back(std::move(image)); }
    // A window whose frames repeat waits for input, drawing nothing. What changes with time alone
    // (a timed note, a preview that plays, a caret's blink) asks for its frame here while a frame
    // is drawn: `wake_soon` for the next one, `wake_after` for one that many seconds later. The
    // host reads `wake_at` after the frame: the earliest time asked for, the toolkit's own text
    // caret's next blink included; none when nothing asked.
    void wake_soon() { wake_after(0); }
    void wake_after(double seconds);
    [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> wake_at() const { return wake_at_; }
    // The window is asked to close as the user would close it (unsaved work is asked about);
    // the host reads and clears it after the frame.
    void request_close() { close_requested_ = true; }
    bool take_close_request() { return std::exchange(close_requested_, false); }

    // State of any type (move-only types too) kept under `id` for the life of the context;
    // default-constructed on first use or when a value of another type was stored there.
    template <class T>
    T& memory(ImGuiID id) {
        MemorySlot& slot = memory_[id];
        if (slot.tag != &memory_tag<T>) {
            slot.value = std::make_shared<T>();
            slot.tag = &memory_tag<T>;
        }
        return *static_cast<T*>(slot.value.get());
    }
    template <class T>
    T* find_memory(ImGuiID id) {
        auto found = memory_.find(id);
        if (found == memory_.end() || found->second.tag != &memory_tag<T>)
            return nullptr;
        return static_cast<T*>(found->second.value.get());
    }
    void forget(ImGuiID id) { memory_.erase(id); }
    // Forgets what the widgets remember, as a new context knows nothing: the per-id memory, the
    // active and focused widget, and every window's scroll and open states. Fonts, styles and the
    // windows themselves stay.
    void forget_widget_state();

    // Both styles are kept; edits to either show from the next frame when it is the current theme.
    ImGuiStyle& style(Theme theme);
    // The colour under the last frame's panels, as opaque as the window shows it: the root region
    // paints no background of its own, so the window is cleared to this before a frame is drawn.
    ImVec4 background() const;
    void set_theme(Theme theme);
    Theme theme() const { return theme_; }

    ImFont* font(FontRole role) const;
    // The atlas's fonts (fonts.h, private to platform/gui).
    FontSet& font_set() const { return *fonts_; }
    // Whether the atlas holds a real glyph (not the fallback) for `c` in `role`'s font; astral code
    // points are looked up at their Private Use Area slot.
    [[nodiscard]] bool has_glyph(FontRole role, char32_t c) const;
    // Counts the times glyphs were added to the atlas: advances measured before may be the
    // fallback's.
    [[nodiscard]] std::uint64_t glyph_version() const { return glyph_version_; }

    // Where typed text goes this frame, for the input method's window (set by custom text widgets;
    // ImGui's own text fields report theirs).
    void set_text_cursor(const Rect& caret) { text_cursor_ = caret; }
    std::optional<Rect> text_cursor() const { return text_cursor_; }

    Interaction& interaction() { return interaction_; }
    // ImGui's clipboard hooks: SDL's clipboard, or a string of the context's own (tests).
    const char* clipboard_text();
    void set_clipboard_text(const char* text);
    // What the toolkit's paste reads: inside an editable field of text_field.h, whose text holds
    // characters above U+FFFF in their Private Use Area slots, the clipboard in that form, so that
    // they do not turn into U+FFFD; the clipboard's own text anywhere else.
    const char* pasted_text();
    // Said by text_field.h's fields around the toolkit's drawing of an editable one.
    void set_drawing_text_field(bool drawing) { drawing_text_field_ = drawing; }
    // Asks for the glyph of a character the atlas lacks in some role; it is rasterised from an installed
    // font that has it at the end of the frame (display_text does this for the current context).
    void want_glyph(char32_t c);
    // The same for every character of a text drawn without display_text.
    void want_glyphs(std::string_view utf8);

    // Paint callbacks of the frame being drawn (Ui::paint_callback); kept until the next begin_frame.
    struct KeptPaint {
        PaintCallback paint;
        Rect rect;
        std::optional<std::uint64_t> version;
    };
    void* keep_paint_callback(PaintCallback paint, Rect rect, std::optional<std::uint64_t> version);
    // The kept paint a draw command runs, if it is a Ui::paint_callback's.
    [[nodiscard]] static const KeptPaint* kept_paint(const ImDrawCmd& command);

private:
    void close_menu_on_escape();
    void want_glyphs_of_text_field();
    // Adds the glyphs asked for to the atlas; whether any were added.
    bool add_glyphs();
    Context() = default;

    // One address per stored type tells the types apart.
    template <class T>
    static constexpr char memory_tag = 0;
    struct MemorySlot {
        std::shared_ptr<void> value;
        const void* tag = nullptr;
    };

    ImGuiContext* imgui_ = nullptr;
    std::unique_ptr<ImFontAtlas> atlas_; // when baked ahead; else the toolkit context owns its atlas
    std::unique_ptr<FontSet> fonts_;
    std::unique_ptr<ImGuiStyle> dark_;
    std::unique_ptr<ImGuiStyle> light_;
    Theme theme_ = Theme::Dark;
    Input input_;
    std::vector<std::shared_ptr<const WindowImage>> delivered_;
    bool screenshot_requested_ = false;
    bool close_requested_ = false;
    std::unordered_map<ImGuiID, MemorySlot> memory_;
    std::optional<Ui> root_;
    std::vector<std::unique_ptr<KeptPaint>> paint_callbacks_;
    std::optional<Rect> text_cursor_;
    Interaction interaction_;
    std::string clipboard_;
    std::string pasted_;
    bool drawing_text_field_ = false;
    ClipboardSource clipboard_source_ = ClipboardSource::System;
    std::uint64_t atlas_version_ = 0;
    std::uint64_t glyph_version_ = 0;
    std::uint64_t frame_number_ = 0;
    double typed_at_ = -1e9;
    InputAdapter* adapter_ = nullptr;
    std::uint64_t fed_before_frame_ = 0;
    bool in_frame_ = false;
    bool again_ = false;
    std::optional<std::chrono::steady_clock::time_point> wake_at_;
};

template <class T>
T& Ui::memory(ImGuiID id) const {
    return context_->memory<T>(id);
}

} // namespace gui
