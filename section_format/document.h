// A parsed section document over a document type's set of known sections S: preamble, meta
// block, the known sections and every unclaimed top-level block, printed back in a fixed order.
// Also the resolution of its "@import" lines.
//
// A section set S offers (checked by the concepts below):
//   S{}                                                                       created empty
//   std::expected<bool, ParseError> try_parse_into(std::string_view name,
//       std::vector<std::string>& lines, std::vector<Instance>& children);
//       false: not one of its titles, nothing taken (lines and children left as they were);
//       true: claimed (it may move from lines and children); an error stops the parse
//   void serialize(std::string& out) const;                      known sections in fixed order
// Import hooks:
//   void set_origin(const std::filesystem::path& path);          stamp items without an origin
//   void qualify_collisions(S& imported, std::string_view alias) const;
//   void merge_first_wins(S&& imported);
#pragma once

#include <concepts>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/paths.h"
#include "section_format/grammar.h"
#include "section_format/imports.h"
#include "section_format/meta.h"
#include "section_format/parse_error.h"
#include "section_format/section.h"

namespace section_format {

template <class S>
concept Sections = std::default_initializable<S> && std::movable<S> &&
                   requires(S& s, std::string_view name, std::vector<std::string>& lines,
                            std::vector<Instance>& children) {
                       { s.try_parse_into(name, lines, children) } -> std::same_as<std::expected<bool, ParseError>>;
                   };

template <class S>
concept PrintableSections = Sections<S> && requires(const S& s, std::string& out) { s.serialize(out); };

template <class S>
concept ImportableSections =
    Sections<S> && requires(S& s, const S& cs, S& imported, const std::filesystem::path& path,
                            std::string_view alias) {
        s.set_origin(path);
        cs.qualify_collisions(imported, alias);
        s.merge_first_wins(std::move(imported));
    };

template <Sections S> struct Document {
    std::vector<std::string> preamble;
    meta::Meta meta;
    S sections;
    std::vector<UnknownSection> unknown;

    // strict: every non-blank preamble line must begin with "@".
    [[nodiscard]] static std::expected<Document, ParseError> parse_with(std::string_view text, bool strict);

    // Preamble, meta block, known sections, then the unknown sections in reading order.
    [[nodiscard]] std::string serialize() const
        requires PrintableSections<S>;

    // Merges every import of the preamble, recursively, into `sections`, first definition winning.
    // The loader is called synchronously and may keep state across the calls of one resolution.
    // `origin` Remote (or a URL base) restricts imports to URLs and "std:" names.
    template <class L>
        requires ImportableSections<S> && imports::Loader<std::remove_reference_t<L>>
    [[nodiscard]] std::expected<void, ParseError>
    resolve_imports_with_strictness(const std::optional<std::filesystem::path>& base, bool refresh_all, bool strict,
                                    L&& loader, imports::Origin origin = imports::Origin::Local);
};

// Appends an unknown section: its header, a blank line and its lines when it has any, its children.
void serialize_unknown(std::string& out, const UnknownSection& section);

namespace imports {

// Loads one import, and recursively its imports, into `sections` (the top document's).
template <ImportableSections S, class L>
    requires Loader<std::remove_reference_t<L>>
[[nodiscard]] std::expected<void, ParseError>
load_import(S& sections, const std::optional<std::filesystem::path>& base, std::string_view path,
            const std::optional<std::string>& alias, bool refresh, bool refresh_all, bool strict, L&& loader,
            Visited& visited, Origin origin = Origin::Local);

} // namespace imports

template <Sections S>
std::expected<Document<S>, ParseError> Document<S>::parse_with(std::string_view text, bool strict) {
    auto split = split_document(text);
    if (!split) return std::unexpected(std::move(split).error());
    if (strict) {
        if (auto ok = reject_stray_meta(split->preamble); !ok) return std::unexpected(std::move(ok).error());
    }
    Document doc;
    doc.preamble = std::move(split->preamble);
    for (TopLevelBlock& block : split->blocks) {
        if (block.name == "Meta") {
            auto meta = meta::Meta::from_block(block.lines, block.children);
            if (!meta) return std::unexpected(std::move(meta).error());
            doc.meta = std::move(*meta);
            continue;
        }
        auto claimed = doc.sections.try_parse_into(std::string_view(block.name), block.lines, block.children);
        if (!claimed) return std::unexpected(std::move(claimed).error());
        if (!*claimed) doc.unknown.push_back(std::move(block));
    }
    return doc;
}

template <Sections S>
std::string Document<S>::serialize() const
    requires PrintableSections<S>
{
    std::string out;
    for (const auto& line : preamble) {
        out += line;
        out += '\n';
    }
    meta.serialize(out);
    sections.serialize(out);
    for (const auto& section : unknown) serialize_unknown(out, section);
    return out;
}

template <Sections S>
template <class L>
    requires ImportableSections<S> && imports::Loader<std::remove_reference_t<L>>
std::expected<void, ParseError>
Document<S>::resolve_imports_with_strictness(const std::optional<std::filesystem::path>& base, bool refresh_all,
                                             bool strict, L&& loader, imports::Origin origin) {
    if (strict) {
        if (auto ok = reject_stray_meta(preamble); !ok) return ok;
    }
    imports::Visited visited;
    for (const auto& record : imports::parse_imports(preamble)) {
        auto ok = imports::load_import(sections, base, record.path, record.alias, refresh_all || record.refresh,
                                       refresh_all, strict, loader, visited, origin);
        if (!ok) return ok;
    }
    return {};
}

namespace imports {

template <ImportableSections S, class L>
    requires Loader<std::remove_reference_t<L>>
std::expected<void, ParseError> load_import(S& sections, const std::optional<std::filesystem::path>& base,
                                            std::string_view path, const std::optional<std::string>& alias,
                                            bool refresh, bool refresh_all, bool strict, L&& loader,
                                            Visited& visited, Origin origin) {
    if (base && is_url(base::display(*base))) origin = Origin::Remote;
    std::filesystem::path resolved = resolve_import_path(base, path);
    if (!import_allowed(origin, resolved)) return {};
    if (!visited.insert(cache_key(resolved).native()).second) return {};
    std::optional<std::string> text = loader(std::as_const(resolved), refresh);
    if (!text) return {};
    auto imported = Document<S>::parse_with(*text, strict);
    if (!imported) return std::unexpected(ParseError::in_import(base::display(resolved), std::move(imported).error()));
    text.reset();
    imported->sections.set_origin(resolved);
    if (alias) std::as_const(sections).qualify_collisions(imported->sections, *alias);
    sections.merge_first_wins(std::move(imported->sections));
    const std::optional<std::filesystem::path> next_base = nested_base(resolved);
    for (const auto& record : parse_imports(imported->preamble)) {
        auto ok = load_import(sections, next_base, record.path, record.alias, record.refresh || refresh_all,
                              refresh_all, strict, loader, visited, origin);
        if (!ok) return ok;
    }
    return {};
}

} // namespace imports

} // namespace section_format
