/*
 * Event rows become full parameter names with values, which then either change the player settings
 * or get checked for validity. Replaying resets the player, walks the passed steps in order and
 * hands each event to the resolver, whose stack of outer names carries the nesting from one event
 * to the next. The check for unknown names walks the whole document instead and shares with the
 * replay the context that names are looked up in. Its result is kept under the document's events
 * stamp, so a repeated call with unchanged events tests few names.
 */
#include "dialog/dialog_editor/settings.h"

#include "dialog/novel_settings/report.h"

#include "base/unicode.h"

namespace dialog_editor::settings {

using novel_settings::Change;
using novel_settings::Parameter;

// With "Main:" at depth 0 the stack becomes {"Main"} and nothing is returned; "width 5" at depth 1
// then gives the name "Main:width" and the value "5". The value points into `text`, so that text
// must outlive the result.
std::optional<ResolvedEvent> resolve_event(std::vector<std::string>& name_stack, std::size_t depth,
                                           std::string_view text) {
    // Names at this depth and deeper belong to earlier siblings: a stack of three entries shrinks
    // to one for an event at depth 1.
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
    // A lone ":" or "!" ends here too, after the stack was cut but before anything is pushed.
    if (name.empty()) return std::nullopt;
    std::string full;
    for (const std::string& outer : name_stack) {
        full += outer;
        full += ':';
    }
    full += name;
    // Pushed before the group return, since rows nested below a group need its name.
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

// A name that gives no parameter is ignored. A reset is passed on as a change without a value, so
// the event's own value text is not read then.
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
    // The lookup uses the real context, while creation gets a throwaway one, so testing a misspelt
    // name leaves no trace in `context`. Failures are not cached, because a later context may
    // accept them.
    bool valid = Parameter::lookup(name, context) || Parameter::create(name, fresh);
    if (valid) known_names.emplace(name);
    return valid;
}

const std::set<std::uint64_t>& Settings::unknown_event_lines(const document::Document& doc) {
    const novel_settings::HeldReports held;
    // Stamp 0 forces the full pass.
    if (doc.events_stamp() != 0 && doc.events_stamp() == checked_stamp_) {
        // A valid name stays valid, so only the unknown ones can change.
        std::erase_if(unknown_names_, [&](const auto& entry) {
            // The predicate also removes the row from `unknown_`, which keeps the set and the list
            // of names in step.
            if (!knows(entry.second)) return false;
            unknown_.erase(entry.first);
            return true;
        });
        return unknown_;
    }
    // A full pass over every event row, so the names are built in one buffer from views into
    // the rows: the same names as `Block::event_path`, without its copies.
    std::set<std::uint64_t> unknown;
    std::vector<std::pair<std::uint64_t, std::string>> names;
    struct Outer {
        std::size_t depth;
        std::string_view head;
    };
    std::vector<Outer> outer;
    std::string name;
    auto check = [&](const document::Block& b) {
        outer.clear();
        for (std::size_t i = 0; i < b.parts.size(); ++i) {
            if (!b.is_event(i)) {
                // A text row ends the nesting, as in `replay`.
                outer.clear();
                continue;
            }
            std::string_view text = base::trim_start(b.parts[i].text);
            if (!text.empty() && text[0] == '-') text.remove_prefix(1);
            text = base::trim(text);
            auto [word, rest] = base::split_first_white_space(text);
            std::string_view head = word;
            if (!head.empty() && (head.back() == '!' || head.back() == ':')) head.remove_suffix(1);
            std::size_t depth = b.depth(i);
            // After rows at depths 0, 1 and 2, a row at depth 1 pops the last two and keeps the
            // depth 0 row as its parent.
            while (!outer.empty() && outer.back().depth >= depth)
                outer.pop_back();
            // A nested row whose chain does not start at depth 0 has no full name and is left
            // unreported, but it is still pushed, so rows below it are skipped as well.
            bool named = depth == 0 || (!outer.empty() && outer.front().depth == 0);
            outer.push_back(Outer{depth, head});
            if (!named) continue;
            // A group line only qualifies the names below it.
            if (base::trim(rest).empty() && !word.empty() && word.back() == ':') continue;
            name.clear();
            for (const Outer& o : outer) {
                // Comparing addresses finds the first entry, which gets no colon before it.
                if (&o != &outer.front()) name += ':';
                name += o.head;
            }
            if (!knows(name)) {
                unknown.insert(b.start + i);
                names.emplace_back(b.start + i, name);
            }
        }
    };
    for (const auto& b : doc.blocks)
        check(b);
    // The lambda takes itself as a parameter because it cannot name itself while `auto` is being
    // deduced.
    auto walk = [&](auto& self, const std::vector<document::Section>& list) -> void {
        for (const auto& s : list) {
            for (const auto& b : s.blocks)
                check(b);
            self(self, s.children);
        }
    };
    walk(walk, doc.sections);
    unknown_ = std::move(unknown);
    unknown_names_ = std::move(names);
    checked_stamp_ = doc.events_stamp();
    return unknown_;
}

// The player is reset but `context` is kept, so names learned earlier stay known.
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
