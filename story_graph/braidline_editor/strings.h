// The story graph tool's interface texts in eight languages: a table of 36 texts, filled from
// built-in "key text" tables and chosen from the locale environment.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace braidline_editor::strings {

inline constexpr std::array<std::string_view, 8> language_codes = {"en", "de", "es", "fr", "ja", "zh", "ko", "pt"};

struct Strings {
    std::string save;
    std::string save_as;
    std::string open;
    std::string reload;
    std::string new_document;
    std::string simulation;
    std::string search;
    std::string layout;
    std::string copy;
    std::string paste;
    std::string undo;
    std::string redo;
    std::string autocomplete;
    std::string select_all;
    std::string select_connected;
    std::string select_aspect;
    std::string group;
    std::string ungroup;
    std::string select_group;
    std::string cut;
    std::string quit;
    std::string snapping;
    std::string add_variant;
    std::string delete_;
    std::string zoom_to_fit;
    std::string edit_field;
    std::string view_mode;
    std::string language;
    std::string hide_help;
    std::string show_help;
    std::string field_name;
    std::string field_owner;
    std::string field_dialog;
    std::string view_default;
    std::string view_aspects;
    std::string view_events;
    std::size_t language_index = 0;

    // The English texts; no table is read.
    [[nodiscard]] static Strings defaults();
    // The defaults with every key of the table replaced by its text.
    [[nodiscard]] static Strings parse(std::string_view table);
    // The table of a language code (English for any other code) and its index.
    [[nodiscard]] static Strings load(std::string_view code);
    // The first of LANG, LC_ALL, LC_MESSAGES and LANGUAGE that names a supported language other
    // than English; "en" otherwise.
    [[nodiscard]] static std::string_view detect_system_language();
    // The next language in the cycle en, de, es, fr, ja, zh, ko, pt.
    [[nodiscard]] Strings next_language() const;
};

} // namespace braidline_editor::strings
