// Template definitions for section_format/section.h.
#pragma once

#include <unordered_set>

#include <fmt/format.h>

namespace section_format {

namespace detail {
// Below this many items a scan beats building a hash index.
inline constexpr std::size_t linear_scan_limit = 64;
} // namespace detail

template <Section T>
std::expected<SectionList<T>, ParseError> SectionList<T>::from_blocks(std::vector<Instance> blocks) {
    SectionList list;
    list.items.reserve(blocks.size());
    for (Instance& block : blocks) {
        std::vector<Instance> kept;
        // Must run before block.name is moved out below, so that a from_block hook still sees the
        // block whole. For types that read nested blocks themselves, kept stays empty.
        auto value = item_from_block<T>(block, &kept);
        if (!value) return std::unexpected(std::move(value).error());
        list.items.push_back(Named<T>{std::move(block.name), std::move(*value), std::nullopt, std::move(kept)});
    }
    return list;
}

template <Section T>
std::expected<void, ParseError> SectionList<T>::append_block(std::vector<std::string>& block_lines,
                                                             std::vector<Instance>& blocks) {
    // Parsing comes before any change to this list, so a failing block leaves lines and items as
    // they were. The blocks are moved from in either case.
    auto parsed = from_blocks(std::move(blocks));
    if (!parsed) return std::unexpected(std::move(parsed).error());
    // The first block of a title is taken over whole rather than copied item by item.
    if (lines.empty()) {
        lines = std::move(block_lines);
    } else {
        lines.insert(lines.end(), std::make_move_iterator(block_lines.begin()),
                     std::make_move_iterator(block_lines.end()));
    }
    if (items.empty()) {
        items = std::move(parsed->items);
    } else {
        items.insert(items.end(), std::make_move_iterator(parsed->items.begin()),
                     std::make_move_iterator(parsed->items.end()));
    }
    return {};
}

template <Section T>
void SectionList<T>::serialize(std::string& out) const
    requires PrintableSection<T>
{
    if (lines.empty() && items.empty()) return;
    separate(out);
    out += "# ";
    out += std::string_view(T::TITLE);
    out += '\n';
    if (!lines.empty()) {
        // An empty line sets the free lines apart from the title.
        out += '\n';
        for (const auto& line : lines) {
            out += line;
            out += '\n';
        }
    }
    for (const auto& item : items) {
        separate(out);
        out += "## ";
        out += item.name;
        out += '\n';
        item.value.serialize(out);
        // Kept blocks follow the item's own body, so they stay under the header of the item they
        // were read with.
        for (const auto& block : item.kept_blocks) serialize_instance(out, block, 1);
    }
}

template <Section T> void SectionList<T>::apply_renames(const Renames& renames) {
    if (renames.empty() || items.empty()) return;
    for (auto& item : items) {
        // Each name is looked up once, so renames do not chain: with a to b and b to c, an item a
        // becomes b, and two names can be swapped.
        if (auto it = renames.find(std::string_view(item.name)); it != renames.end()) item.name = it->second;
        // Runs for items that keep their own name too, since their values may refer to renamed
        // ones.
        item_rename_references(item.value, renames);
    }
}

template <Section T> void SectionList<T>::merge_first_wins(SectionList&& imported) {
    lines.insert(lines.end(), std::make_move_iterator(imported.lines.begin()),
                 std::make_move_iterator(imported.lines.end()));
    // Counts both lists, because imported items join the searched range as they are appended: 40 +
    // 24 = 64 still scans, 40 + 25 = 65 builds the index.
    const bool indexed = items.size() + imported.items.size() > detail::linear_scan_limit;
    // Reserving first keeps the names in place, so the index may point into them.
    items.reserve(items.size() + imported.items.size());
    std::unordered_map<std::string_view, std::size_t> index;
    if (indexed) {
        index.reserve(items.size() + imported.items.size());
        // emplace keeps the first entry for a duplicate name, which matches the scan stopping at
        // its first hit, so both paths choose the same item.
        for (std::size_t i = 0; i < items.size(); ++i) index.emplace(items[i].name, i);
    }
    for (auto& item : imported.items) {
        Named<T>* found = nullptr;
        if (indexed) {
            if (auto it = index.find(item.name); it != index.end()) found = &items[it->second];
        } else {
            // Also covers items appended earlier in this loop, so a name that occurs twice in the
            // import is merged onto its own first occurrence.
            for (auto& present : items) {
                if (present.name == item.name) {
                    found = &present;
                    break;
                }
            }
        }
        if (found) {
            // The existing item keeps its name and place; the imported value is passed as const
            // and then dropped.
            item_merge_onto(std::as_const(item.value), found->value);
            continue;
        }
        items.push_back(std::move(item));
        // The key must view the name now stored in items, not the moved-from item.name. Positions
        // stay valid because nothing is erased or reordered.
        if (indexed) index.emplace(items.back().name, items.size() - 1);
    }
    // Moving elements out leaves hollow strings and items behind, so both vectors are emptied
    // explicitly.
    imported.items.clear();
    imported.lines.clear();
}

template <Section T>
Renames SectionList<T>::collisions(const SectionList& imported, std::string_view alias) const {
    Renames renames;
    if (items.empty() || imported.items.empty()) return renames;
    std::unordered_set<std::string_view> present;
    // Only this list is searched, so its size alone decides here, unlike in merge_first_wins. The
    // set holds views into items, which do not change during the call.
    const bool indexed = items.size() > detail::linear_scan_limit;
    if (indexed) {
        present.reserve(items.size());
        for (const auto& item : items) present.insert(item.name);
    }
    for (const auto& item : imported.items) {
        bool taken = false;
        if (indexed) {
            taken = present.contains(item.name);
        } else {
            for (const auto& p : items) {
                if (p.name == item.name) {
                    taken = true;
                    break;
                }
            }
        }
        // With alias "lib", a taken name "wall" maps to "lib::wall". A name imported twice gets a
        // single entry.
        if (taken) renames.try_emplace(item.name, fmt::format("{}::{}", alias, item.name));
    }
    return renames;
}

} // namespace section_format
