// The three fixed groups of player settings (timings, box layouts, colours): their fields, the
// name words that select a field in a parameter name, and the built-in defaults. Field n of a
// group is the one the name word of number n selects.
#pragma once

#include "dialog/novel_settings/override.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace novel_settings {

struct TimingParameter {
    std::size_t field = 0; // auto-next, letter, line, select, view
    [[nodiscard]] static std::optional<TimingParameter> parse(std::string_view name);
    friend bool operator==(const TimingParameter&, const TimingParameter&) = default;
};

struct TimingSettings {
    Override<float> auto_next, letter, line, select, view;

    [[nodiscard]] static TimingSettings common();
    [[nodiscard]] Override<float>& field(TimingParameter p);
    void reset();
};

// hor, ver, width, height, corner, line, text-size, name-size
using BoxLayoutParameter = std::size_t;
// hor, ver, zoom
using ViewLayoutParameter = std::size_t;

struct LayoutParameter {
    enum class Kind { Main, List, Menu, View } kind = Kind::Main;
    std::size_t field = 0;

    [[nodiscard]] static LayoutParameter Main(BoxLayoutParameter f) { return {Kind::Main, f}; }
    [[nodiscard]] static LayoutParameter List(BoxLayoutParameter f) { return {Kind::List, f}; }
    [[nodiscard]] static LayoutParameter Menu(BoxLayoutParameter f) { return {Kind::Menu, f}; }
    [[nodiscard]] static LayoutParameter View(ViewLayoutParameter f) { return {Kind::View, f}; }
    [[nodiscard]] static std::optional<LayoutParameter> parse(std::string_view name);
    friend bool operator==(const LayoutParameter&, const LayoutParameter&) = default;
};

struct BoxLayoutSettings {
    Override<float> hor, ver, width, height, corner, line, text_size, name_size;
    [[nodiscard]] Override<float>& field(BoxLayoutParameter f);
    void reset();
};

struct ViewLayoutSettings {
    Override<float> hor, ver, zoom;
    [[nodiscard]] Override<float>& field(ViewLayoutParameter f);
    void reset();
};

struct LayoutSettings {
    BoxLayoutSettings main, list, menu;
    ViewLayoutSettings view;

    [[nodiscard]] static LayoutSettings common();
    [[nodiscard]] Override<float>& field(LayoutParameter p);
    void reset();
};

// text-line, text-fill, name-line, name-fill
using BoxColorParameter = std::size_t;
// default, select
using BoxState = std::size_t;

struct ColorParameter {
    enum class Kind { Background, Foreground, Dialog, Choice, Revert, Menu } kind = Kind::Background;
    BoxState state = 0;
    BoxColorParameter part = 0;

    [[nodiscard]] static ColorParameter Choice(BoxState s, BoxColorParameter p) { return {Kind::Choice, s, p}; }
    [[nodiscard]] static ColorParameter Revert(BoxState s, BoxColorParameter p) { return {Kind::Revert, s, p}; }
    [[nodiscard]] static ColorParameter Menu(BoxState s, BoxColorParameter p) { return {Kind::Menu, s, p}; }
    [[nodiscard]] static std::optional<ColorParameter> parse(std::string_view name);
    friend bool operator==(const ColorParameter&, const ColorParameter&) = default;
};

struct BoxColors {
    Override<Color> text_line, text_fill, name_line, name_fill;
    [[nodiscard]] static BoxColors common();
    [[nodiscard]] Override<Color>& field(BoxColorParameter p);
    void reset();
};

struct SelectableBoxColors {
    BoxColors normal, selected;
    [[nodiscard]] static SelectableBoxColors common();
    void reset();
};

struct ColorSettings {
    Override<Color> background, foreground;
    BoxColors dialog;
    SelectableBoxColors choice, revert, menu;

    [[nodiscard]] static ColorSettings common();
    [[nodiscard]] Override<Color>& field(ColorParameter p);
    void reset();
};

} // namespace novel_settings
