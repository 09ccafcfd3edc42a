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
    // Length of the text it was read from: what printing reserves.
    std::size_t source_size = 0;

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

} // namespace section_format

#include "section_format/document_impl.h"
