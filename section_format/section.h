// Items and item lists of section documents. An item type (one "##" block of a known section)
// satisfies `Section`; a top-level section of such items is a `SectionList<T>`, which reads,
// prints, renames and merges its items generically.
//
// Hooks an item type T offers (the optional ones fall back to the defaults named here):
//   static std::expected<T, ParseError> parse(std::span<const std::string_view> lines);
//       item-relative AtLine errors (line 1 = the block's first content line); a parse that
//       takes std::span<const std::string> is served too, with the lines copied for the call
//   static std::expected<T, ParseError> from_block(const Instance& block);       optional
//       default: parse_block (parse of the block's lines, errors shifted by block.first_line)
//   static constexpr bool reads_nested_blocks = true;                            optional
//       says that from_block consumes the blocks nested under the item; otherwise they are kept
//       beside the value in Named::kept_blocks and printed back, so a round trip loses nothing
//   void serialize(std::string& out) const;                 printed types: body lines, each + LF
//   static constexpr std::string_view TITLE;               printed types: the section's title
//   void rename_references(const Renames& renames);         optional, default nothing
//   void merge_onto(T& existing) const;                     optional, default nothing
#pragma once

#include <concepts>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "section_format/grammar.h"
#include "section_format/parse_error.h"

namespace section_format {

struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// Old item name to new item name.
using Renames = std::unordered_map<std::string, std::string, NameHash, std::equal_to<>>;

// Item types read their lines as views; older ones take them as strings, made for the call.
template <class T>
concept HasViewParse = requires(std::span<const std::string_view> lines) {
    { T::parse(lines) } -> std::same_as<std::expected<T, ParseError>>;
};
template <class T>
concept HasStringParse = requires(std::span<const std::string> lines) {
    { T::parse(lines) } -> std::same_as<std::expected<T, ParseError>>;
};
template <class T>
concept HasParse = HasViewParse<T> || HasStringParse<T>;
template <class T>
concept HasFromBlock = requires(const Instance& block) {
    { T::from_block(block) } -> std::same_as<std::expected<T, ParseError>>;
};

template <class T>
concept Section = std::movable<T> && (HasParse<T> || HasFromBlock<T>);

template <class T>
concept PrintableSection = Section<T> && requires(const T& item, std::string& out) {
    item.serialize(out);
    { T::TITLE } -> std::convertible_to<std::string_view>;
};

template <Section T> struct Named {
    std::string name; // as the header gave it; compared byte for byte
    T value;
    std::optional<std::filesystem::path> origin; // absent for the document's own items
    // Blocks nested under the item that its type does not read; SectionList::serialize writes
    // them back after the item's body, so a round trip loses nothing.
    std::vector<Instance> kept_blocks = {};
};

template <class T>
concept ReadsNestedBlocks = requires {
    requires T::reads_nested_blocks;
};

// The default from_block: parse of the block's own lines, item line 1 made the block's first
// content line. Item types that replace from_block can build on it.
template <HasParse T> [[nodiscard]] std::expected<T, ParseError> parse_block(const Instance& block) {
    auto value = [&] {
        if constexpr (HasViewParse<T>) {
            return T::parse(block.lines.view());
        } else {
            const std::vector<std::string> lines = block.lines.strings();
            return T::parse(std::span<const std::string>(lines));
        }
    }();
    if (!value) return std::unexpected(std::move(value).error().shifted(block.first_line));
    return value;
}

// The item type's from_block, or the default. Nested blocks that the type does not read are moved
// into `kept` when it is given.
template <Section T>
[[nodiscard]] std::expected<T, ParseError> item_from_block(Instance& block, std::vector<Instance>* kept = nullptr) {
    std::expected<T, ParseError> value = [&] {
        if constexpr (HasFromBlock<T>) {
            return T::from_block(std::as_const(block));
        } else {
            return parse_block<T>(block);
        }
    }();
    if constexpr (!ReadsNestedBlocks<T>) {
        if (value && kept) *kept = std::move(block.children);
    }
    return value;
}

template <Section T> void item_rename_references(T& value, const Renames& renames) {
    if constexpr (requires { value.rename_references(renames); }) value.rename_references(renames);
}

template <Section T> void item_merge_onto(const T& imported, T& existing) {
    if constexpr (requires { imported.merge_onto(existing); }) imported.merge_onto(existing);
}

template <Section T> struct SectionList {
    std::vector<std::string> lines; // free lines under the title, outside every item
    std::vector<Named<T>> items;

    // One item per block, in order; the first failing block's error, already absolute.
    [[nodiscard]] static std::expected<SectionList, ParseError> from_blocks(std::vector<Instance> blocks);

    // What a section set's try_parse_into does with a claimed block: its own lines and its
    // parsed items are appended to this list, so a title met twice yields one list.
    [[nodiscard]] std::expected<void, ParseError> append_block(std::vector<std::string>& block_lines,
                                                               std::vector<Instance>& blocks);

    // Nothing at all for an empty list; else the title, the free lines and each item.
    void serialize(std::string& out) const
        requires PrintableSection<T>;

    void apply_renames(const Renames& renames);

    // Free lines appended; imported items whose names are still free appended; the others shown
    // to merge_onto and dropped.
    void merge_first_wins(SectionList&& imported);

    // Imported names already present here, mapped to "{alias}::{name}".
    [[nodiscard]] Renames collisions(const SectionList& imported, std::string_view alias) const;
};

} // namespace section_format

#include "section_format/section_impl.h"
