#include "platform/gui/context.h"

#include "base/unicode.h"
#include "platform/gui/adapter.h"
#include "platform/gui/fonts.h"
#include "platform/gui/text.h"
#include "platform/gui/text_field.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <SDL.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <optional>
#include <utility>
#include <cstdio>

namespace gui {

namespace {

const char* get_clipboard(void* user) {
    return static_cast<Context*>(user)->pasted_text();
}

// What the toolkit copies out of a text field holds characters above U+FFFF in their Private Use
// Area slots (text_field.h); other programs get the characters themselves.
void set_clipboard(void* user, const char* text) {
    static_cast<Context*>(user)->set_clipboard_text(restore_text(text != nullptr ? text : "").c_str());
}

void map_keys(ImGuiIO& io) {
    io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
    io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
    io.KeyMap[ImGuiKey_PageUp] = SDL_SCANCODE_PAGEUP;
    io.KeyMap[ImGuiKey_PageDown] = SDL_SCANCODE_PAGEDOWN;
    io.KeyMap[ImGuiKey_Home] = SDL_SCANCODE_HOME;
    io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
    io.KeyMap[ImGuiKey_Insert] = SDL_SCANCODE_INSERT;
    io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
    io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
    io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
    io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
    io.KeyMap[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
    io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
    io.KeyMap[ImGuiKey_C] = SDL_SCANCODE_C;
    io.KeyMap[ImGuiKey_V] = SDL_SCANCODE_V;
    io.KeyMap[ImGuiKey_X] = SDL_SCANCODE_X;
    io.KeyMap[ImGuiKey_Y] = SDL_SCANCODE_Y;
    io.KeyMap[ImGuiKey_Z] = SDL_SCANCODE_Z;
}

struct Baked {
    std::unique_ptr<ImFontAtlas> atlas;
    std::unique_ptr<FontSet> fonts;
};
using BakedFonts = std::expected<Baked, GuiError>;

struct Bake {
    FontSource source;
    std::future<BakedFonts> result;
};
std::mutex bake_mutex;
std::optional<Bake> bake;

std::optional<BakedFonts> take_baked_fonts(FontSource source) {
    std::optional<Bake> taken;
    {
        std::lock_guard lock(bake_mutex);
        taken = std::exchange(bake, std::nullopt);
    }
    if (!taken || taken->source != source)
        return std::nullopt;
    return taken->result.get();
}

} // namespace

void bake_fonts_ahead(FontSource source) {
    std::lock_guard lock(bake_mutex);
    bake = Bake{source, std::async(std::launch::async, [source]() -> BakedFonts {
                    auto atlas = std::make_unique<ImFontAtlas>();
                    auto fonts = load_fonts(*atlas, source);
                    if (!fonts)
                        return std::unexpected(fonts.error());
                    return Baked{std::move(atlas), std::move(*fonts)};
                })};
}

std::expected<std::unique_ptr<Context>, GuiError> Context::create(ContextOptions options) {
    std::unique_ptr<Context> context(new Context);
    std::optional<BakedFonts> baked = take_baked_fonts(options.fonts);
    if (baked && !*baked)
        return std::unexpected(baked->error());
    if (baked)
        context->atlas_ = std::move((*baked)->atlas);
    context->imgui_ = ImGui::CreateContext(context->atlas_.get());
    if (context->imgui_ == nullptr)
        return std::unexpected(GuiError{"failed to create the GUI context"});
    context->make_current();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.UserData = context.get();
    io.BackendPlatformName = "quorlin-sdl";
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    // The renderer draws with a base vertex (Renderer::create insists), so a window's list may pass
    // the 65,536 vertices its 16-bit indices reach; headless frames are laid out the same way.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    io.ClipboardUserData = context.get();
    io.GetClipboardTextFn = get_clipboard;
    io.SetClipboardTextFn = set_clipboard;
    map_keys(io);
    context->clipboard_source_ = options.clipboard;

    if (baked) {
        context->fonts_ = std::move((*baked)->fonts);
    } else {
        std::expected<std::unique_ptr<FontSet>, GuiError> fonts = load_fonts(*io.Fonts, options.fonts);
        if (!fonts)
            return std::unexpected(fonts.error());
        context->fonts_ = std::move(*fonts);
    }
    context->atlas_version_ = 1;
    io.Fonts->SetTexID(atlas_texture_id());

    context->dark_ = std::make_unique<ImGuiStyle>();
    ImGui::StyleColorsDark(context->dark_.get());
    context->light_ = std::make_unique<ImGuiStyle>();
    ImGui::StyleColorsLight(context->light_.get());
    ImGui::GetStyle() = *context->dark_;
    return context;
}

Context::~Context() {
    if (imgui_ != nullptr)
        ImGui::DestroyContext(imgui_);
}

void Context::make_current() const { ImGui::SetCurrentContext(imgui_); }

const char* Context::clipboard_text() {
    if (clipboard_source_ == ClipboardSource::System) {
        char* text = SDL_GetClipboardText();
        clipboard_ = text != nullptr ? text : "";
        SDL_free(text);
    }
    return clipboard_.c_str();
}

const char* Context::pasted_text() {
    const char* text = clipboard_text();
    if (!drawing_text_field_) return text;
    // A character at a time, as the field holds its text: a shaped line's glyphs are no characters.
    pasted_ = character_text(text);
    return pasted_.c_str();
}

void Context::set_clipboard_text(const char* text) {
    clipboard_ = text != nullptr ? text : "";
    if (clipboard_source_ == ClipboardSource::System)
        SDL_SetClipboardText(clipboard_.c_str());
}

ImGuiStyle& Context::style(Theme theme) { return theme == Theme::Dark ? *dark_ : *light_; }

ImVec4 Context::background() const {
    make_current();
    // What a background of the window's colour painted over black would show.
    const ImVec4 colour = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    const float alpha = colour.w * ImGui::GetStyle().Alpha;
    return {colour.x * alpha, colour.y * alpha, colour.z * alpha, 1.0f};
}

void Context::set_theme(Theme theme) {
    theme_ = theme;
    make_current();
    ImGui::GetStyle() = style(theme);
}

const std::vector<AtlasPatch>& Context::atlas_patches() const { return fonts_->patches; }

void Context::clear_atlas_patches() { fonts_->patches.clear(); }

void Context::restore_atlas_pixels() {
    make_current();
    if (auto restored = restore_pixels(*fonts_, *ImGui::GetIO().Fonts); !restored)
        std::fprintf(stderr, "%s\n", restored.error().message.c_str());
}

ImFont* Context::font(FontRole role) const { return fonts_->fonts[static_cast<int>(role)]; }

bool Context::has_glyph(FontRole role, char32_t c) const {
    if (fonts_->builtin && c > 0x7F)
        return false;
    const std::optional<char32_t> slot = atlas_slot(c);
    if (!slot) return false;
    const ImFont* f = font(role);
    return f->FindGlyphNoFallback(static_cast<ImWchar>(*slot)) != nullptr;
}

void Context::want_glyph(char32_t c) {
    if (fonts_->builtin || c < 0x80 || !atlas_slot(c)) return;
    if (has_glyph(FontRole::Body, c) && has_glyph(FontRole::Heading, c) && has_glyph(FontRole::Small, c) &&
        has_glyph(FontRole::Monospace, c))
        return;
    if (fonts_->unavailable.contains(c) || std::ranges::find(fonts_->wanted, c) != fonts_->wanted.end())
        return;
    fonts_->wanted.push_back(c);
}

void Context::want_glyphs(std::string_view utf8) {
    if (fonts_->builtin) return;
    for (std::size_t pos = 0; pos < utf8.size();) {
        if (static_cast<unsigned char>(utf8[pos]) < 0x80) {
            ++pos;
            continue;
        }
        want_glyph(base::next_char(utf8, pos).value_or(U'\uFFFD'));
    }
}

// Text that reaches the screen without passing through display_text: what the toolkit's text field
// being edited holds (typed, pasted or loaded).
void Context::want_glyphs_of_text_field() {
    if (fonts_->builtin) return;
    const ImGuiContext& g = *GImGui;
    if (g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId)
        for (ImWchar c : g.InputTextState.TextW)
            if (c >= 0x80) want_glyph(c);
}

void* Context::keep_paint_callback(PaintCallback paint, Rect rect, std::optional<std::uint64_t> version) {
    paint_callbacks_.push_back(std::make_unique<KeptPaint>(KeptPaint{std::move(paint), rect, version}));
    return paint_callbacks_.back().get();
}

// Escape closes the topmost menu, combo list or context menu, as everywhere else on the desktop, and
// is then no one else's key. A modal window keeps it: it waits for an answer of its own, and a text
// field being edited keeps it too.
void Context::close_menu_on_escape() {
    const ImGuiContext& g = *GImGui;
    if (g.OpenPopupStack.Size == 0 || g.ActiveId != 0) return;
    const ImGuiWindow* top = g.OpenPopupStack.back().Window;
    if (top == nullptr || (top->Flags & ImGuiWindowFlags_Modal) != 0) return;
    if (input_.consume_key(Key::Escape, {})) ImGui::ClosePopupToLevel(g.OpenPopupStack.Size - 1, true);
}

void Context::begin_frame(InputAdapter& adapter, ImVec2 display_size, float delta_time, float pixels_per_point) {
    make_current();
    if (in_frame_)
        end_frame();
    paint_callbacks_.clear();
    text_cursor_.reset();
    wake_at_.reset();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(std::max(display_size.x, 1.0f), std::max(display_size.y, 1.0f));
    io.DeltaTime = delta_time > 0 ? delta_time : 1.0f / 60.0f;
    io.DisplayFramebufferScale = ImVec2(pixels_per_point, pixels_per_point);
    ImGui::GetStyle() = style(theme_);
    adapter_ = &adapter;
    fed_before_frame_ = adapter.fed();
    adapter.feed(io, input_);
    // Typed text shows wherever it goes; its glyphs are ready by the next frame.
    for (const Event& event : input_.events())
        if (const auto* typed = std::get_if<TextEvent>(&event)) want_glyphs(typed->text);
    // Glyphs asked for outside a frame, typed text's among them, are there for this one.
    (void)add_glyphs();
    input_.set_screenshots(std::exchange(delivered_, {}));
    ImGui::NewFrame();
    ++frame_number_;
    if (input_.has_text()) typed_at_ = ImGui::GetTime();
    in_frame_ = true;
    close_menu_on_escape();

    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::Begin("##quorlin-root", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNavFocus |
                     ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar(3);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    Rect rect{{0, 0}, io.DisplaySize};
    root_.emplace(*this, window, window->ID, rect, rect);
}

Ui& Context::root() { return *root_; }

void Context::forget_widget_state() {
    make_current();
    memory_.clear();
    ImGui::ClearActiveID();
    ImGui::FocusWindow(nullptr);
    for (ImGuiWindow* window : GImGui->Windows) {
        window->StateStorage.Clear();
        window->Scroll = ImVec2(0.0f, 0.0f);
        window->ScrollTarget = ImVec2(FLT_MAX, FLT_MAX);
    }
    interaction_ = {};
}

void Context::wake_after(double seconds) {
    const auto at = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(std::max(seconds, 0.0)));
    if (!wake_at_ || at < *wake_at_) wake_at_ = at;
}

namespace {

// Seconds until the toolkit's text caret shows or hides next, while a text field is being edited:
// it shows from a key until 0.8 s into each 1.2 s (ImGui's InputText blink).
std::optional<double> next_caret_blink() {
    const ImGuiContext& g = *GImGui;
    if (!g.IO.ConfigInputTextCursorBlink || g.ActiveId == 0 || g.ActiveId != g.InputTextState.ID) return std::nullopt;
    const float anim = g.InputTextState.CursorAnim;
    if (anim <= 0.0f) return double(-anim) + 0.8;
    const float phase = ImFmod(anim, 1.20f);
    return phase <= 0.80f ? 0.80 - phase : 1.20 - phase;
}

} // namespace

std::uint64_t Context::mark_input() { return adapter_ ? adapter_->mark() : 0; }

void Context::end_frame() {
    if (!in_frame_)
        return;
    make_current();
    want_glyphs_of_text_field();
    ImGui::End();
    ImGui::Render();
    // Just past the change, so the frame then drawn shows it.
    if (auto blink = next_caret_blink()) wake_after(*blink + 0.005);
    in_frame_ = false;
    root_.reset();
    // Text of this frame whose characters the atlas lacked was laid out with the fallback glyph; with
    // the glyphs added now, the frame is run again before it is shown (take_frame_again).
    again_ = add_glyphs();
}

bool Context::add_glyphs() {
    if (fonts_->wanted.empty()) return false;
    ImGuiIO& io = ImGui::GetIO();
    std::expected<AtlasChange, GuiError> change = add_wanted_glyphs(*fonts_, *io.Fonts);
    if (!change)
        std::fprintf(stderr, "%s\n", change.error().message.c_str());
    else if (*change == AtlasChange::Rebuilt)
        ++atlas_version_;
    io.Fonts->SetTexID(atlas_texture_id());
    if (!change || *change == AtlasChange::None) return false;
    ++glyph_version_;
    return true;
}

ImDrawData* Context::draw_data() const {
    make_current();
    return ImGui::GetDrawData();
}

namespace detail {

// display_text asks the current context for glyphs it lacks.
void want_glyph_in_current_context(char32_t c) {
    ImGuiContext* current = ImGui::GetCurrentContext();
    if (current == nullptr)
        return;
    if (auto* context = static_cast<Context*>(current->IO.UserData)) context->want_glyph(c);
}

} // namespace detail

} // namespace gui
