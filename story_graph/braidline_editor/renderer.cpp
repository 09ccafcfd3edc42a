/*
 * Draws the story graph, its search bar and its shortcut panel on a canvas whose origin sits at
 * the centre of the view, and sets that canvas up with its fonts. Far zoomed out, nodes and lines
 * are only collected into paths that share a paint; closer up they are drawn one by one, and
 * whatever was collected earlier is painted first so that later calls land on top. Flushing paints
 * what is still collected. Drawing the shortcut panel also records the rectangles that the hit
 * test reads, so a hit is judged against the panel as last drawn.
 */
#include "story_graph/braidline_editor/renderer.h"

#include <fontconfig/fontconfig.h>
#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>

#include "canvas2d/gpu_renderer.h"
#include "canvas2d/graph.h"
#include "story_graph/braidline_editor/builtin_font.h"
#include "story_graph/braidline_editor/input.h"

namespace braidline_editor::renderer {

namespace {

using braidline_editor_core::editor::Editor;
namespace core = braidline_editor_core::renderer;
using vexel_g::Color;
using vexel_g::Paint;
using vexel_g::Path;
using vexel_g::text::Align;
using vexel_g::text::Baseline;

Color rgb(int r, int g, int b, int a = 255) {
    return Color::rgba8(r, g, b, a);
}

// Butt caps add nothing past the end points, so the caret stroked for an empty field is exactly as
// tall as its line.
vexel_g::StrokeSettings stroke(float width) {
    return {10.0f, width, vexel_g::LineCap::Butt, vexel_g::LineCap::Butt, vexel_g::LineJoin::Miter, true};
}

// The inner colour is the centre of the gradient and also the flat colour of a gathered node; the
// outer one is passed as the fill colour.
struct NodeColors {
    std::array<int, 3> inner, outer;
};

// Indexed by simulation status. draw_event clamps a status past the end to the last entry, whose
// colours equal the first's, so a status of 7 looks like a status of 0.
constexpr std::array<NodeColors, 5> event_colors{{
    {{192, 224, 224}, {128, 64, 64}},
    {{192, 192, 32}, {96, 64, 32}},
    {{128, 128, 192}, {32, 64, 96}},
    {{64, 192, 64}, {32, 96, 32}},
    {{192, 224, 224}, {128, 64, 64}},
}};

// Indexed by a value's state, and read only when the value is marked as coloured. States above 2
// are clamped to the grey entry.
constexpr std::array<NodeColors, 3> value_colors{{
    {{192, 0, 0}, {192, 64, 128}},
    {{0, 64, 192}, {0, 128, 64}},
    {{96, 96, 96}, {48, 48, 48}},
}};

Color of(const std::array<int, 3>& c) {
    return rgb(c[0], c[1], c[2]);
}

// Translates the core's endpoint into the drawing library's. Only a circle reads the radius and
// only a rectangle reads width and height. Rectangles use the same nearest ports as the event
// nodes that draw_event makes.
vexel_graph::Endpoint endpoint(const core::Endpoint& e) {
    vexel_graph::Endpoint out;
    out.center = e.center;
    switch (e.shape) {
    case core::Endpoint::Shape::None:
        out.shape = vexel_graph::NodeShape::none();
        break;
    case core::Endpoint::Shape::Circle:
        out.shape = vexel_graph::NodeShape::circle(e.radius);
        break;
    case core::Endpoint::Shape::Rectangle:
        out.shape = vexel_graph::NodeShape::rectangle(vexel_graph::Ports::Nearest, e.width, e.height);
        break;
    }
    return out;
}

// Sets only the outline, so the caller still has to choose the fill. The width follows the zoom:
// at z = 0.5 a selected node gets 2 pixels and any other gets 1.
void outline_of(vexel_graph::NodeStyle& style, bool selected, float z) {
    style.outline_color = selected ? rgb(192, 192, 0) : rgb(0, 0, 0);
    style.outline_width = selected ? 4 * z : 2 * z;
}

// The byte offset of a character index of a text line.
std::size_t byte_of(const line_editing::TextLine& line, std::uint64_t index) {
    // A cursor past the end counts as being at the end: index 9 in a line of 3 characters becomes
    // 3, so byte_index is never asked for a character beyond the line.
    index = std::min(index, line.length());
    return line.byte_index(index);
}

// In canvas pixels.
constexpr float min_text_size = 0.5f;

// Below this zoom an event's name would be under a pixel high: nodes and lines are gathered.
constexpr float gathered_below_zoom = 1.0f / 12;

// Appends one closed contour with (x, y) as its top left corner. The path may already hold others,
// which is how one batch carries many nodes.
void add_rect(Path& path, float x, float y, float w, float h) {
    path.move_to(x, y);
    path.line_to(x + w, y);
    path.line_to(x + w, y + h);
    path.line_to(x, y + h);
    path.close();
}

// Each language in its own spelling, at the position given by Strings::language_index. The order
// here must follow that index; help_rows shows "English" for an index past the end.
constexpr std::array<std::string_view, 8> language_names{"English",  "Deutsch", "Español", "Français",
                                                         "日本語", "中文",    "한국어", "Português"};

} // namespace

// The comparison is strict: at exactly 1/12 the 12 z name is one pixel high and nodes are still
// drawn in full.
bool GraphRenderer::gathers(float zoom) const {
    return zoom < gathered_below_zoom;
}

// Finds the path for this exact paint or starts one. Fills pass a width of 0 so that all fills of
// one colour meet in the same batch. Use the returned reference at once and don't keep it, because
// draw_batches and clear destroy the paths.
Path& GraphRenderer::batch(bool stroke, Color color, float width) {
    for (auto& b : batches_)
        if (b.stroke == stroke && b.color == color && b.width == width) return b.path;
    return batches_.emplace_back(Batch{stroke, color, width, Path{}}).path;
}

// Paints batches in the order they were started, not in the order shapes were added. After line,
// node, line with one line paint, both lines are painted before the node.
void GraphRenderer::draw_batches() {
    for (const auto& b : batches_) {
        if (b.stroke) canvas.stroke_path(b.path, Paint::color(b.color), stroke(b.width));
        else canvas.fill_path(b.path, Paint::color(b.color));
    }
    // Without this the same shapes would be painted again at the next call.
    batches_.clear();
}

// Shapes still waiting in batches have not reached the canvas, so they must be painted before the
// flush or they would be absent from this output.
std::optional<gpu::CommandBuffer> GraphRenderer::flush_to_output(const gpu::Texture& output) {
    draw_batches();
    return canvas.flush_to_output(output);
}

// Here y is the middle of the line, not its baseline, and cursor is a byte offset into content,
// with none meaning no caret. Pending batches are not painted here: draw_event and draw_value do
// that before they call, and a new caller has to do the same or its text may end up under gathered
// shapes.
void GraphRenderer::text(std::string_view content, float x, float y, Color color, float size, float wrap,
                         float line_height, Align align, std::optional<std::size_t> cursor, float cursor_width) {
    // Below half a pixel a line of text shows nothing one could read (at most a faint smudge), yet
    // its glyphs cost as much to record as at any size: a story zoomed out to fit skips them.
    if (size < min_text_size) return;
    auto settings = vexel_g::text::TextSettings::make(fonts, size);
    settings.text_align = align;
    settings.text_baseline = Baseline::Middle;
    Paint paint = Paint::color(color);
    if (content.empty()) {
        // No line to draw, but an empty field being edited still shows where typing goes.
        if (cursor) {
            // Centred on y like the text itself: with a line height of 16 at y = 100 the caret
            // runs from 92 to 108.
            Path caret;
            caret.move_to(x, y - line_height / 2);
            caret.line_to(x, y + line_height / 2);
            canvas.stroke_path(caret, paint, stroke(cursor_width));
        }
        return;
    }
    std::optional<simple_vexel_text_rendering::TextCursor> caret;
    if (cursor) caret = simple_vexel_text_rendering::TextCursor{*cursor, cursor_width};
    simple_vexel_text_rendering::render_text(content, paint, settings, caret, x, y, wrap, line_height, std::nullopt,
                                             canvas);
}

void GraphRenderer::draw_event(Point p, const core::EventDrawInfo& info, bool selected, std::uint8_t sim_status,
                               float z) {
    const auto& colors = event_colors[std::min<std::size_t>(sim_status, event_colors.size() - 1)];
    if (gathers(z)) {
        // A few pixels of the gradient's light centre; a selected node takes its outline's colour.
        const Color color = selected ? rgb(192, 192, 0) : of(colors.inner);
        // add_rect wants the top left corner, hence half the size is taken off the centre. At z =
        // 0.05 the node is a block of 4.8 by 1.6 pixels.
        add_rect(batch(false, color, 0), p[0] - 48 * z, p[1] - 16 * z, 96 * z, 32 * z);
        return;
    }
    // Shapes gathered earlier go to the canvas now, otherwise they would be painted later and
    // cover this node.
    draw_batches();
    vexel_graph::NodeStyle style;
    style.gradient = true;
    style.inner_color = of(colors.inner);
    style.fill_color = of(colors.outer);
    style.corner_radius = 8 * z;
    outline_of(style, selected, z);
    vexel_graph::Endpoint node;
    node.shape = vexel_graph::NodeShape::rectangle(vexel_graph::Ports::Nearest, 96 * z, 32 * z);
    node.center = p;
    vexel_graph::draw_node(canvas, node, style);

    // info.edit numbers the fields: 0 is the name, 1 the owner, 2 the dialog. Only the field being
    // edited gets a caret, and the character cursor is turned into a byte offset for it.
    auto cursor_in = [&](std::uint8_t field, const line_editing::TextLine& line) -> std::optional<std::size_t> {
        if (info.edit != field) return std::nullopt;
        return byte_of(line, info.cursor);
    };
    // The three lines are pointers that may be null. One shared empty line stands in for them,
    // static so the references below stay valid and nothing is built for each event.
    static const line_editing::TextLine empty;
    const auto& name = info.name ? *info.name : empty;
    const auto& owner = info.owner ? *info.owner : empty;
    const auto& dialog = info.dialog ? *info.dialog : empty;
    text(name.text(), p[0], p[1], rgb(0, 0, 0), 12 * z, 96 * z, 16 * z, Align::Center, cursor_in(0, name), 0.5f * z);
    // An empty owner is still passed on while it is being edited, because text() then draws the
    // bare caret. The dialog below follows the same rule.
    if (!owner.text().empty() || info.edit == 1)
        text(owner.text(), p[0], p[1] - 32 * z, rgb(255, 220, 150), 8 * z, 192 * z, 7 * z, Align::Center,
             cursor_in(1, owner), 0.5f * z);
    if (!dialog.text().empty() || info.edit == 2)
        text(dialog.text(), p[0], p[1] + 32 * z, rgb(180, 220, 255), 8 * z, 192 * z, 7 * z, Align::Center,
             cursor_in(2, dialog), 0.5f * z);
}

// The point p is the centre of a circle of radius 16 z, with the value's text below and its
// aspect's above. As with events, a gathered value is a single block without text.
void GraphRenderer::draw_value(Point p, const core::ValueDrawInfo& info, bool selected, float z) {
    if (gathers(z)) {
        // A square of the circle's area.
        const float side = 16 * z * std::sqrt(std::numbers::pi_v<float>);
        Color color = rgb(48, 48, 48);
        // Selection wins over the state's colour, since a gathered node has no outline to show it.
        if (selected)
            color = rgb(192, 192, 0);
        else if (info.colored)
            color = of(value_colors[std::min<std::size_t>(info.state, value_colors.size() - 1)].inner);
        add_rect(batch(false, color, 0), p[0] - side / 2, p[1] - side / 2, side, side);
        return;
    }
    draw_batches();
    vexel_graph::NodeStyle style;
    // A coloured value gets a gradient by state; any other gets a flat dark grey, the same grey
    // its gathered square uses.
    if (info.colored) {
        const auto& colors = value_colors[std::min<std::size_t>(info.state, value_colors.size() - 1)];
        style.gradient = true;
        style.inner_color = of(colors.inner);
        style.fill_color = of(colors.outer);
    } else {
        style.fill_color = rgb(48, 48, 48);
    }
    outline_of(style, selected, z);
    vexel_graph::Endpoint node;
    node.shape = vexel_graph::NodeShape::circle(16 * z);
    node.center = p;
    vexel_graph::draw_node(canvas, node, style);

    static const line_editing::TextLine empty;
    const auto& value = info.value ? *info.value : empty;
    const auto& aspect = info.aspect ? *info.aspect : empty;
    std::optional<std::size_t> cursor;
    // Only the value's text can hold the caret; the aspect's text is always drawn without one.
    if (info.cursor) cursor = byte_of(value, *info.cursor);
    text(value.text(), p[0], p[1] + 32 * z, rgb(255, 255, 255), 12 * z, 96 * z, 16 * z, Align::Center, cursor,
         0.5f * z);
    text(aspect.text(), p[0], p[1] - 24 * z, rgb(200, 255, 200), 10 * z, 96 * z, 16 * z, Align::Center, std::nullopt,
         0);
}

// Here size is that of the view. With the origin at the centre, the top left corner is (-w/2,
// -h/2). The bar's height of 24 is also what help_layout leaves free at the top while the search
// is open, so change the two together.
void GraphRenderer::draw_search_bar(std::array<float, 2> size, std::string_view query,
                                    std::optional<std::pair<std::uint64_t, std::uint64_t>> results) {
    draw_batches();
    const float w = size[0], h = size[1];
    canvas.fill_path(Path::rect(-w / 2, -h / 2, w, 24), Paint::color(rgb(0, 0, 0, 200)));
    // The first number counts from zero and is shown from one: {0, 5} reads "(1/5)". Without
    // results only the query is shown.
    std::string line = results ? fmt::format("{}: {} ({}/{})", strings.search, query, results->first + 1, results->second)
                               : fmt::format("{}: {}", strings.search, query);
    auto settings = vexel_g::text::TextSettings::make(fonts, 14);
    settings.text_align = Align::Left;
    settings.text_baseline = Baseline::Middle;
    (void)canvas.fill_text(-w / 2 + 8, -h / 2 + 12, line, Paint::color(rgb(255, 255, 255)), settings);
}

// The corners may come in any order, as a drag can go any way: (10, 5) and (4, 9) give a box at
// (4, 5), 6 wide and 4 high.
void GraphRenderer::draw_selection_box(Point a, Point b) {
    draw_batches();
    float x = std::min(a[0], b[0]), y = std::min(a[1], b[1]);
    Path box = Path::rect(x, y, std::fabs(a[0] - b[0]), std::fabs(a[1] - b[1]));
    canvas.fill_path(box, Paint::color(rgb(120, 180, 255, 40)));
    canvas.stroke_path(box, Paint::color(rgb(120, 180, 255, 180)), stroke(1));
}

void GraphRenderer::clear() {
    // What was gathered and not drawn yet would be cleared over.
    batches_.clear();
    canvas.clear_rect({0, 0}, {static_cast<float>(canvas.width()), static_cast<float>(canvas.height())}, rgb(64, 64, 64));
}

void GraphRenderer::draw_edge(const core::Endpoint& from, const core::Endpoint& to, const core::EdgeStyle& style) {
    const Color color = rgb(style.color[0], style.color[1], style.color[2], style.color[3]);
    // Zoomed out, the width, the arrow heads (16 z) and the bends (16 z) are under a pixel or two:
    // a line from centre to centre shows the same.
    if (gathers(style.width / 4)) {
        // Coinciding centres would give a line of no length, so nothing is added.
        if (from.center == to.center) return;
        Path& path = batch(true, color, style.width);
        path.move_to(from.center[0], from.center[1]);
        path.line_to(to.center[0], to.center[1]);
        return;
    }
    draw_batches();
    vexel_graph::EdgeStyle s;
    s.arrow = style.arrow;
    s.arrow_size = style.arrow_size;
    s.color = color;
    s.line_width = style.width;
    s.bend = style.bend;
    vexel_graph::draw_edge(canvas, endpoint(from), endpoint(to), s);
}

namespace {

// A key as a badge under the panel's "Ctrl" shows it.
std::string key_glyph(gui::Key key) {
    using gui::Key;
    // Relies on A to Z, and Num0 to Num9 below, being consecutive in gui::Key: Key::C lies 2 after
    // Key::A and gives 'C'.
    if (key >= Key::A && key <= Key::Z)
        return std::string(1, static_cast<char>('A' + (static_cast<int>(key) - static_cast<int>(Key::A))));
    if (key >= Key::Num0 && key <= Key::Num9)
        return std::string(1, static_cast<char>('0' + (static_cast<int>(key) - static_cast<int>(Key::Num0))));
    if (key == Key::Space) return "␣";
    if (key == Key::Delete) return "⌦";
    return editor_panels::shortcuts::text_of(editor_panels::shortcuts::plain(key));
}

// The badge of a command, from the first row of the tool's key table that runs it ("⇧S", "⌥⌦"):
// none for a command that is its row's click alone.
std::string badge_of(char command) {
    // Commands are case-sensitive characters, so 's' and 'S' are different rows. When several
    // chords run one command, the order of the table decides which is shown. Ctrl is left out of
    // the badge because the panel's header already shows it.
    for (const auto& row : input::command_keys()) {
        if (row.command != command) continue;
        std::string badge;
        if (row.chord.alt) badge += "⌥";
        if (row.chord.shift) badge += "⇧";
        return badge + key_glyph(row.chord.key);
    }
    return {};
}

} // namespace

// The order of the rows is their order in the panel. When the panel is hidden a single row
// remains, so a click can bring it back. Labels and active marks come from the editor's present
// state, so the rows have to be made anew for each drawing.
std::vector<HelpRow> help_rows(const Editor& editor, const strings::Strings& s, bool visible) {
    using K = HelpAction::Kind;
    auto ctrl = [](char key) { return HelpAction{K::Ctrl, key}; };
    // Each row's badge is the key its command answers to, as the key table says.
    auto row = [](HelpAction action, std::string label, bool active) {
        // The language and help rows have action kinds of their own but still answer to keys, so
        // their commands are named here. Ungroup and SelectGroup fall through to 0 and get no
        // badge.
        const char command = action.kind == K::Ctrl           ? action.key
                             : action.kind == K::NextLanguage ? 't'
                             : action.kind == K::ToggleHelp   ? 'h'
                                                              : 0;
        return HelpRow{action, std::move(label), command ? badge_of(command) : std::string(), active};
    };
    if (!visible) return {row({K::ToggleHelp}, s.show_help, false)};
    // Indexed by editor.text_field, and the next array by editor.view_mode; both are clamped to 2
    // where they are used.
    const std::string* field[] = {&s.field_name, &s.field_owner, &s.field_dialog};
    const std::string* view[] = {&s.view_default, &s.view_aspects, &s.view_events};
    std::string_view language = s.language_index < language_names.size() ? language_names[s.language_index] : "English";
    return {
        row(ctrl('s'), s.save, false),
        row(ctrl('S'), s.save_as, false),
        row(ctrl('o'), s.open, false),
        row(ctrl('O'), s.reload, false),
        row(ctrl('n'), s.new_document, false),
        row(ctrl('p'), s.simulation, editor.simulation.on()),
        row(ctrl('f'), s.search, editor.search_open),
        row(ctrl('l'), s.layout, false),
        row(ctrl('c'), s.copy, false),
        row(ctrl('x'), s.cut, false),
        row(ctrl('v'), s.paste, false),
        row(ctrl('z'), s.undo, false),
        row(ctrl('y'), s.redo, false),
        row(ctrl(' '), s.autocomplete, false),
        row(ctrl('a'), s.select_all, false),
        row(ctrl('j'), s.select_connected, false),
        row(ctrl('i'), s.select_aspect, false),
        row(ctrl('g'), s.group, false),
        row({K::Ungroup}, s.ungroup, false),
        row({K::SelectGroup}, s.select_group, false),
        row(ctrl('d'), s.add_variant, false),
        row(ctrl('\x7f'), s.delete_, false),
        row(ctrl('b'), s.snapping, editor.snap),
        row(ctrl('0'), s.zoom_to_fit, false),
        row(ctrl('e'),
            fmt::format("{}: {}", s.edit_field, *field[std::min<std::size_t>(editor.text_field, 2)]),
            editor.text_field != 0),
        row(ctrl('m'), fmt::format("{}: {}", s.view_mode, *view[std::min<std::size_t>(editor.view_mode, 2)]),
            false),
        row(ctrl('q'), s.quit, false),
        row({K::NextLanguage}, fmt::format("{}: {}", s.language, language), false),
        row({K::ToggleHelp}, s.hide_help, true),
    };
}

// Coordinates have their origin at the centre of the view, as on the canvas. For a view 600 high
// without search, (600 - 60) / 24 = 22.5 gives 22 rows a column; 29 rows then need 2 columns, and
// the panel is 472 wide and 564 high, from y = -288 to 276.
HelpLayout help_layout(const Editor& editor, std::size_t rows) {
    const float w = editor.viewport[0], h = editor.viewport[1];
    HelpLayout out;
    // An open search bar takes the top 24 points; the panel and its "Ctrl" badge start below it.
    const float top = editor.search_open ? 24.0f : 0.0f;
    // The rows fill columns of 236 as tall as the view allows, so the panel stays inside the view.
    out.per_column = static_cast<std::size_t>(std::max(1.0f, std::floor((h - top - 24 - 36) / 24)));
    // Rounds up, so a partly filled last column counts.
    const std::size_t columns = (rows + out.per_column - 1) / out.per_column;
    out.x = -w / 2 + 12;
    out.y = -h / 2 + 12 + top;
    out.width = 236 * static_cast<float>(columns);
    out.height = 24 * static_cast<float>(std::min(rows, out.per_column)) + 36;
    out.cursor = editor.cursor;
    return out;
}

// Draws the panel and, in the same pass, stores its rectangle and one button for each row for
// help_hit.
void GraphRenderer::draw_help(const Editor& editor) {
    draw_batches();
    auto rows = help_rows(editor, strings, help_visible);
    const HelpLayout layout = help_layout(editor, rows.size());
    const float px = layout.x, py = layout.y, pw = layout.width, ph = layout.height;
    help_rect = {px, py, pw, ph};
    // Buttons belong to one drawing only; leftovers would let help_hit answer with rows no longer
    // shown.
    help_buttons.clear();
    auto white = Paint::color(rgb(255, 255, 255));
    auto faint = Paint::color(rgb(255, 255, 255, 24));

    Path panel = Path::rounded_rect({px, py}, {pw, ph}, 8);
    canvas.fill_path(panel, Paint::color(rgb(24, 24, 24, 192)));
    canvas.stroke_path(panel, faint, stroke(1));

    auto badge_text = vexel_g::text::TextSettings::make(fonts, 13);
    badge_text.text_align = Align::Center;
    badge_text.text_baseline = Baseline::Middle;
    auto measured = canvas.measure_text(0, 0, "Ctrl", badge_text);
    // If the text can't be measured, a fixed width keeps the badge visible.
    const float bw = measured ? measured->width + 12 : 28;
    // Starts 8.5 above the panel and is 17 high, so the badge straddles the top edge.
    Path header = Path::rounded_rect({px + 12, py - 8.5f}, {bw, 17}, 4);
    canvas.fill_path(header, Paint::color(rgb(80, 80, 80)));
    canvas.stroke_path(header, faint, stroke(1));
    (void)canvas.fill_text(px + 12 + bw / 2, py, "Ctrl", white, badge_text);

    auto label_text = badge_text;
    label_text.text_align = Align::Left;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto [x, y] = layout.row_origin(i);
        // The whole 236 by 24 cell takes the click, although the highlight is drawn 2 narrower on
        // each side.
        help_buttons.push_back({rows[i].action, y, 24, x, 236});
        const bool hovered = layout.hovers(i);
        if (hovered) canvas.fill_path(Path::rounded_rect({x + 2, y}, {232, 24}, 4), faint);
        // A command with no key is its row's click alone: no badge.
        if (!rows[i].glyph.empty()) {
            // An active row stays green even under the cursor.
            Color badge = rows[i].active ? rgb(64, 160, 96) : hovered ? rgb(96, 96, 96) : rgb(80, 80, 80);
            canvas.fill_path(Path::rounded_rect({x + 24, y + 3.5f}, {28, 17}, 4), Paint::color(badge));
            (void)canvas.fill_text(x + 38, y + 12, rows[i].glyph, white, badge_text);
        }
        (void)canvas.fill_text(x + 60, y + 12, rows[i].label, Paint::color(rgb(255, 255, 255, 224)), label_text);
    }
}

// Takes a point measured from the canvas's top left corner and moves it to the centred coordinates
// of the stored rectangles: on an 800 by 600 canvas (20, 20) becomes (-380, -280). The result
// tells a row, the panel's bare surface and a miss apart.
HelpHit GraphRenderer::help_hit(Point point) const {
    const float x = point[0] - static_cast<float>(canvas.width()) / 2;
    const float y = point[1] - static_cast<float>(canvas.height()) / 2;
    const auto [rx, ry, rw, rh] = help_rect;
    if (!(x >= rx && x <= rx + rw && y >= ry && y <= ry + rh)) return {};
    for (const auto& button : help_buttons) {
        // The lower edge is excluded, so a point between two stacked rows belongs to the lower
        // one. Both side edges are included; where two buttons share one, the button added first
        // wins.
        if (button.y <= y && y < button.y + button.height && button.x <= x && x <= button.x + button.width)
            return {HelpHit::Kind::Row, button.action};
    }
    return {HelpHit::Kind::Panel, {}};
}

namespace {

// The fixed places of the CJK faces, tried first.
std::vector<std::string> fixed_cjk_fonts() {
    return {
        "/usr/share/fonts/noto/NotoSansCJK-Regular.ttc",
        "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc",
        "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
        "/usr/share/fonts/truetype/noto/NotoSansCJK-Regular.ttc",
        "/usr/share/fonts/google-noto-cjk/NotoSansCJK-Regular.ttc",
        "/usr/share/fonts/TTF/IBMPlexSansJP-Regular.ttf",
    };
}

// A face that covers Japanese, as fontconfig would pick it; only when it really has the language.
std::optional<std::string> fontconfig_japanese_face() {
    std::optional<std::string> out;
    if (!FcInit()) return out;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(":lang=ja"));
    if (!pattern) return out;
    // Fontconfig expects both substitutions on a pattern before it is matched.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // FcFontMatch gives the closest font even when none covers the language, hence the check of
    // the language set below. The path must also be absolute.
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        // Both pointers refer to data owned by match, so the path is copied into out before match
        // is destroyed.
        FcChar8* file = nullptr;
        FcLangSet* langs = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file && file[0] == '/' &&
            FcPatternGetLangSet(match, FC_LANG, 0, &langs) == FcResultMatch &&
            FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) == FcLangEqual)
            out.emplace(reinterpret_cast<const char*>(file));
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return out;
}

} // namespace

// Lists paths without checking that the fixed ones exist. Unlike create_graph_renderer, it asks
// fontconfig every time.
std::vector<std::string> cjk_font_candidates() {
    std::vector<std::string> out = fixed_cjk_fonts();
    if (auto face = fontconfig_japanese_face()) out.push_back(std::move(*face));
    return out;
}

// The transform is reset before the move, because translations add up and a second call would
// otherwise shift the origin further. For 800 by 600 the origin lands at (400, 300).
void center_canvas(GraphRenderer& renderer, std::array<std::uint32_t, 2> size) {
    renderer.canvas.set_size(size[0], size[1], 1.0f);
    renderer.canvas.reset_transform();
    renderer.canvas.translate(static_cast<float>(size[0]) / 2, static_cast<float>(size[1]) / 2);
}

// Gives nothing if the canvas or the built-in font fails. A CJK face that can't be found is no
// failure: the renderer is then made without it.
std::optional<GraphRenderer> create_graph_renderer(const gpu::Device& device, const gpu::Queue& queue,
                                                   std::array<std::uint32_t, 2> size) {
    auto canvas = vexel_g::Canvas::create(std::make_unique<vexel_g::renderer::GpuRenderer>(device, queue));
    if (!canvas) {
        std::fputs("Failed to create canvas\n", stderr);
        return std::nullopt;
    }
    GraphRenderer renderer(std::move(*canvas));
    center_canvas(renderer, size);
    auto builtin = renderer.canvas.add_font_mem(builtin_font::dejavu_sans());
    if (!builtin) {
        std::fputs("Failed to load font\n", stderr);
        return std::nullopt;
    }
    // The built-in font goes in first, ahead of any CJK face, so it heads the list handed to the
    // text settings.
    renderer.fonts.push_back(*builtin);
    // Labels, names and the search bar show every script a story is written in.
    renderer.canvas.fonts().installed_fallback = true;
    // In the candidates' order; fontconfig, whose first use reads its whole configuration on the
    // window's thread, is asked only when no fixed place holds a face.
    auto add_first = [&](const std::vector<std::string>& paths) {
        for (const auto& path : paths)
            if (auto cjk = renderer.canvas.add_font(path)) {
                renderer.fonts.push_back(*cjk);
                return true;
            }
        return false;
    };
    if (!add_first(fixed_cjk_fonts()))
        if (auto face = fontconfig_japanese_face()) add_first({*face});
    renderer.strings = strings::Strings::load(strings::Strings::detect_system_language());
    return renderer;
}

} // namespace braidline_editor::renderer
