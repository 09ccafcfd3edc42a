/*
 * Text names are turned into small index-based parameters, and those indices into references to
 * the override they select. Parsing looks words up in the tables below, and the `field` methods
 * map the resulting position to a member through a switch. The resets of timings, layouts and box
 * colours run over the same tables, so table order, switch cases and member order have to agree.
 * The `common` functions build the default values by position, which ties them to that order too.
 */
#include "dialog/novel_settings/groups.h"

#include <array>
#include <cstdlib>

namespace novel_settings {

namespace {

// A word's position is its field number. A word added here without a matching case in `field`
// makes `reset` abort, since it visits all positions of the table.
constexpr std::array<std::string_view, 5> timing_words{"auto-next", "letter", "line", "select", "view"};
constexpr std::array<std::string_view, 8> box_words{"hor",    "ver",  "width",     "height",
                                                    "corner", "line", "text-size", "name-size"};
constexpr std::array<std::string_view, 3> view_words{"hor", "ver", "zoom"};
constexpr std::array<std::string_view, 4> part_words{"text-line", "text-fill", "name-line", "name-fill"};
constexpr std::array<std::string_view, 2> state_words{"default", "select"};

// The match is exact and case-sensitive; the first hit wins.
template <std::size_t N> std::optional<std::size_t> word_index(const std::array<std::string_view, N>& words,
                                                               std::string_view word) {
    for (std::size_t i = 0; i < N; ++i)
        if (words[i] == word) return i;
    return std::nullopt;
}

Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) { return Color{r, g, b, a}; }

BoxColors box_colors(Color text_line, Color text_fill, Color name_line, Color name_fill) {
    return BoxColors{Override<Color>::from(text_line), Override<Color>::from(text_fill),
                     Override<Color>::from(name_line), Override<Color>::from(name_fill)};
}

// All eight arguments are floats in the order of `box_words`, so two swapped values compile
// without a warning from the types.
BoxLayoutSettings box_layout(float hor, float ver, float width, float height, float corner, float line,
                             float text_size, float name_size) {
    return BoxLayoutSettings{Override<float>::from(hor),       Override<float>::from(ver),
                             Override<float>::from(width),     Override<float>::from(height),
                             Override<float>::from(corner),    Override<float>::from(line),
                             Override<float>::from(text_size), Override<float>::from(name_size)};
}

} // namespace

std::optional<TimingParameter> TimingParameter::parse(std::string_view name) {
    if (auto i = word_index(timing_words, name)) return TimingParameter{*i};
    return std::nullopt;
}

TimingSettings TimingSettings::common() {
    return TimingSettings{Override<float>::from(2.0f), Override<float>::from(0.05f), Override<float>::from(0.5f),
                          Override<float>::from(0.5f), Override<float>::from(0.0f)};
}

// Returns the member itself, so callers can write through the reference. An index above 4 aborts
// the program instead of touching a wrong field.
Override<float>& TimingSettings::field(TimingParameter p) {
    switch (p.field) {
    case 0: return auto_next;
    case 1: return letter;
    case 2: return line;
    case 3: return select;
    case 4: return view;
    }
    std::abort();
}

void TimingSettings::reset() {
    for (std::size_t i = 0; i < timing_words.size(); ++i) field(TimingParameter{i}).reset();
}

// "Main:width" splits at the first colon into "Main" and "width", which gives `Main(2)`. A second
// colon stays in the field part and matches no word.
std::optional<LayoutParameter> LayoutParameter::parse(std::string_view name) {
    std::size_t colon = name.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view box = name.substr(0, colon);
    std::string_view field = name.substr(colon + 1);
    // The view is handled first because it has its own words: "View:zoom" is valid and
    // "View:width" is not, while for the other boxes it is the reverse.
    if (box == "View") {
        if (auto i = word_index(view_words, field)) return View(*i);
        return std::nullopt;
    }
    auto i = word_index(box_words, field);
    if (!i) return std::nullopt;
    if (box == "Main") return Main(*i);
    if (box == "List") return List(*i);
    if (box == "Menu") return Menu(*i);
    return std::nullopt;
}

Override<float>& BoxLayoutSettings::field(BoxLayoutParameter f) {
    switch (f) {
    case 0: return hor;
    case 1: return ver;
    case 2: return width;
    case 3: return height;
    case 4: return corner;
    case 5: return line;
    case 6: return text_size;
    case 7: return name_size;
    }
    std::abort();
}

void BoxLayoutSettings::reset() {
    for (std::size_t i = 0; i < box_words.size(); ++i) field(i).reset();
}

Override<float>& ViewLayoutSettings::field(ViewLayoutParameter f) {
    switch (f) {
    case 0: return hor;
    case 1: return ver;
    case 2: return zoom;
    }
    std::abort();
}

void ViewLayoutSettings::reset() {
    for (std::size_t i = 0; i < view_words.size(); ++i) field(i).reset();
}

LayoutSettings LayoutSettings::common() {
    // One line width, 1/64, is shared by the three boxes.
    constexpr float line = 1.0f / 64.0f;
    return LayoutSettings{
        box_layout(0, 3, 12, 2, 0.25f, line, 1.0f / 3.0f, 1.0f / 6.0f),
        box_layout(0, -4, 8, 0.5f, 0.25f, line, 0.25f, 1.0f / 6.0f),
        box_layout(0, 0, 5, 0.5f, 0.08f, line, 0.25f, 0.35f),
        ViewLayoutSettings{Override<float>::from(0), Override<float>::from(0), Override<float>::from(1)},
    };
}

// The meaning of `p.field` depends on the kind: 3 is the height of a box, but for the view, which
// ends at 2, it aborts. Parameters made by `parse` stay within range.
Override<float>& LayoutSettings::field(LayoutParameter p) {
    switch (p.kind) {
    case LayoutParameter::Kind::Main: return main.field(p.field);
    case LayoutParameter::Kind::List: return list.field(p.field);
    case LayoutParameter::Kind::Menu: return menu.field(p.field);
    case LayoutParameter::Kind::View: return view.field(p.field);
    }
    std::abort();
}

void LayoutSettings::reset() {
    main.reset();
    list.reset();
    menu.reset();
    view.reset();
}

std::optional<ColorParameter> ColorParameter::parse(std::string_view name) {
    // These two names have no dash, so they must be recognised before the search for one rejects
    // them.
    if (name == "background") return ColorParameter{Kind::Background, 0, 0};
    if (name == "foreground") return ColorParameter{Kind::Foreground, 0, 0};
    std::size_t dash = name.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    std::string_view group = name.substr(0, dash);
    // Part words contain a dash themselves, so the name is cut from the left: "dialog-text-fill"
    // leaves "text-fill", part 1.
    std::string_view rest = name.substr(dash + 1);
    if (group == "dialog") {
        if (auto part = word_index(part_words, rest)) return ColorParameter{Kind::Dialog, 0, *part};
        return std::nullopt;
    }
    // The other groups carry a state in between: "choice-select-name-line" leaves
    // "select-name-line", and the second cut gives state 1 and part 2.
    std::size_t second = rest.find('-');
    if (second == std::string_view::npos) return std::nullopt;
    auto state = word_index(state_words, rest.substr(0, second));
    auto part = word_index(part_words, rest.substr(second + 1));
    if (!state || !part) return std::nullopt;
    if (group == "choice") return Choice(*state, *part);
    if (group == "revert") return Revert(*state, *part);
    if (group == "menu") return Menu(*state, *part);
    return std::nullopt;
}

BoxColors BoxColors::common() {
    return box_colors(rgb(255, 255, 255), rgb(0, 0, 0), rgb(255, 255, 255), rgb(0, 0, 0));
}

Override<Color>& BoxColors::field(BoxColorParameter p) {
    switch (p) {
    case 0: return text_line;
    case 1: return text_fill;
    case 2: return name_line;
    case 3: return name_fill;
    }
    std::abort();
}

void BoxColors::reset() {
    for (std::size_t i = 0; i < part_words.size(); ++i) field(i).reset();
}

// The two states differ in the text fill alone: black normally, dark grey (0x40) when selected.
SelectableBoxColors SelectableBoxColors::common() {
    return SelectableBoxColors{BoxColors::common(), box_colors(rgb(255, 255, 255), rgb(0x40, 0x40, 0x40),
                                                               rgb(255, 255, 255), rgb(0, 0, 0))};
}

void SelectableBoxColors::reset() {
    normal.reset();
    selected.reset();
}

// The menu gets its own colours, with fills at alpha 235 of 255, so a little shows through. The
// background starts as opaque black and the foreground as fully transparent, while choice and
// revert start out alike.
ColorSettings ColorSettings::common() {
    SelectableBoxColors menu{
        box_colors(rgb(0xaf, 0xaf, 0xaf), rgb(0x1e, 0x1e, 0x1e, 235), rgb(255, 255, 255), rgb(0x1e, 0x1e, 0x1e, 235)),
        box_colors(rgb(255, 255, 255), rgb(0x46, 0x5a, 0x96, 235), rgb(255, 255, 255), rgb(0x1e, 0x1e, 0x1e, 235)),
    };
    return ColorSettings{Override<Color>::from(rgb(0, 0, 0)), Override<Color>::from(rgb(0, 0, 0, 0)),
                         BoxColors::common(), SelectableBoxColors::common(), SelectableBoxColors::common(), menu};
}

Override<Color>& ColorSettings::field(ColorParameter p) {
    // The explicit reference return type makes `group` name the member itself; a copy would lose
    // whatever the caller writes. For background, foreground and dialog it falls to `menu` and is
    // then not used.
    auto& group = [&]() -> SelectableBoxColors& {
        switch (p.kind) {
        case ColorParameter::Kind::Choice: return choice;
        case ColorParameter::Kind::Revert: return revert;
        default: return menu;
        }
    }();
    switch (p.kind) {
    case ColorParameter::Kind::Background: return background;
    case ColorParameter::Kind::Foreground: return foreground;
    case ColorParameter::Kind::Dialog: return dialog.field(p.part);
    // Reached for choice, revert and menu. State 0 is the normal look and any other number counts
    // as selected, so a state out of range does not abort, unlike a part out of range.
    default: return (p.state == 0 ? group.normal : group.selected).field(p.part);
    }
}

void ColorSettings::reset() {
    background.reset();
    foreground.reset();
    dialog.reset();
    choice.reset();
    revert.reset();
    menu.reset();
}

} // namespace novel_settings
