// The Dialog tool's player settings with the context their names are resolved against: the
// default level from a ".vng" project file and the style pane, the scene level rebuilt from the
// event lines the preview has passed.
#pragma once

#include "dialog/dialog_editor/document.h"
#include "dialog/dialog_editor/player.h"
#include "dialog/novel_settings/settings.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace dialog_editor::settings {

struct ResolvedEvent {
    std::string name;       // the full parameter name
    std::string_view value; // a view into the event text
    bool reset = false;     // the event asked for the default back
};

// Entry d of `name_stack` is the name of the last event line seen at depth d.
[[nodiscard]] std::optional<ResolvedEvent> resolve_event(std::vector<std::string>& name_stack, std::size_t depth,
                                                         std::string_view text);

struct Settings {
    novel_settings::PlayerSettings player = novel_settings::PlayerSettings::common();
    novel_settings::SettingsContext context;

    // Adds a project file to the default level; a file that cannot be read changes nothing.
    [[nodiscard]] std::expected<void, config_lines::Error> load_config(const std::filesystem::path& path);
    void play(const ResolvedEvent& event);
    // Whether the name is a valid setting; the context is never changed by the check.
    [[nodiscard]] bool knows(std::string_view name);
    // Names found valid: the context only grows, so a valid name stays valid.
    std::unordered_set<std::string, novel_settings::NameHash, std::equal_to<>> known_names;
    // The lines of the event rows whose full name is no valid setting; group lines name none.
    // While the document's event rows stay as they were last time (its events stamp), only the
    // names found unknown then are looked at again, since a grown context may know them now.
    [[nodiscard]] const std::set<std::uint64_t>& unknown_event_lines(const document::Document& doc);
    // Rebuilds the scene level from the steps the preview has passed.
    void replay(const std::vector<const player::Step*>& steps);

  private:
    std::uint64_t checked_stamp_ = 0; // 0: nothing kept
    std::set<std::uint64_t> unknown_;
    std::vector<std::pair<std::uint64_t, std::string>> unknown_names_;
};

} // namespace dialog_editor::settings
