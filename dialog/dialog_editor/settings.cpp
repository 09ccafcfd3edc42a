#include "dialog/dialog_editor/settings.h"

#include "base/unicode.h"

namespace dialog_editor::settings {

using novel_settings::Change;
using novel_settings::Parameter;

std::optional<ResolvedEvent> resolve_event(std::vector<std::string>& name_stack, std::size_t depth,
                                           std::string_view text) {
    if (name_stack.size() > depth) name_stack.resize(depth);
    std::string_view name = text;
    std::string_view value;
    if (std::size_t space = text.find(' '); space != std::string_view::npos) {
        name = base::trim(text.substr(0, space));
        value = base::trim(text.substr(space + 1));
    }
    bool group = false;
    bool reset = false;
    if (!name.empty() && name.back() == ':') {
        group = true;
        name.remove_suffix(1);
    } else if (!name.empty() && name.back() == '!') {
        reset = true;
        name.remove_suffix(1);
    }
    if (name.empty()) return std::nullopt;
    std::string full;
    for (const std::string& outer : name_stack) {
        full += outer;
        full += ':';
    }
    full += name;
    name_stack.emplace_back(name);
    if (group) return std::nullopt;
    return ResolvedEvent{std::move(full), value, reset};
}

std::expected<void, config_lines::Error> Settings::load_config(const std::filesystem::path& path) {
    auto map = config_lines::parse_config(path);
    if (!map) return std::unexpected(map.error());
    player.extract_settings(context, *map);
    return {};
}

void Settings::play(const ResolvedEvent& event) {
    auto parameter = Parameter::create(event.name, context);
    if (!parameter) return;
    if (event.reset) {
        player.change(Change{*parameter, std::nullopt});
        return;
    }
    player.change(Change::value_change(*parameter, event.value, context));
}

bool Settings::knows(std::string_view name) {
    if (known_names.contains(name)) return true;
    novel_settings::SettingsContext fresh;
    bool valid = Parameter::lookup(name, context) || Parameter::create(name, fresh);
    if (valid) known_names.emplace(name);
    return valid;
}

void Settings::replay(const std::vector<const player::Step*>& steps) {
    player.reset();
    std::vector<std::string> name_stack;
    for (const player::Step* step : steps) {
        if (std::holds_alternative<player::Step::Text>(step->kind)) {
            name_stack.clear();
            continue;
        }
        const auto& event = std::get<player::Step::Event>(step->kind);
        if (auto resolved = resolve_event(name_stack, event.depth, event.text)) play(*resolved);
    }
}

} // namespace dialog_editor::settings
