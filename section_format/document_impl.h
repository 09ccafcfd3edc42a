// Template definitions for section_format/document.h.
#pragma once

#include "base/paths.h"

namespace section_format {

// Splits the text into preamble and top-level blocks, then offers each block in reading order to
// the meta reader or the section set; what neither takes is kept as unknown. The first error ends
// the parse and no partial document is returned.
template <Sections S>
std::expected<Document<S>, ParseError> Document<S>::parse_with(std::string_view text, bool strict) {
    auto split = split_document(text);
    if (!split) return std::unexpected(std::move(split).error());
    if (strict) {
        if (auto ok = reject_stray_meta(split->preamble); !ok) return std::unexpected(std::move(ok).error());
    }
    Document doc;
    doc.source_size = text.size();
    doc.preamble = std::move(split->preamble);
    for (TopLevelBlock& block : split->blocks) {
        if (block.name == "Meta") {
            auto meta = meta::Meta::from_block(block.lines, block.children);
            if (!meta) return std::unexpected(std::move(meta).error());
            // A later "Meta" block replaces the earlier one whole; the two are not merged.
            doc.meta = std::move(*meta);
            continue;
        }
        // Section sets take a block's free lines as strings; there are few of them, the bulk of a
        // document being its items' lines.
        std::vector<std::string> free_lines = block.lines.strings();
        auto claimed = doc.sections.try_parse_into(std::string_view(block.name), free_lines, block.children);
        if (!claimed) return std::unexpected(std::move(claimed).error());
        // An unclaimed block still has its own lines, because the section set saw only a copy of
        // them, and its children, which try_parse_into must leave alone when it returns false.
        if (!*claimed) doc.unknown.push_back(std::move(block));
    }
    return doc;
}

template <Sections S>
std::string Document<S>::serialize() const
    requires PrintableSections<S>
{
    std::string out;
    // Reading drops CRs and blank block edges and printing adds separators: a little over the
    // source's length covers most documents in one allocation.
    reserve_print(out, source_size + source_size / 16);
    for (const auto& line : preamble) {
        // Import lines stay in the preamble after they are resolved, so they are printed again
        // here.
        out += line;
        out += '\n';
    }
    meta.serialize(out);
    sections.serialize(out);
    for (const auto& section : unknown) serialize_unknown(out, section);
    return out;
}

// Takes the preamble's imports in order and finishes each one with everything nested in it before
// the next. Merging happens in place, so after an error `sections` keeps what earlier imports
// added.
template <Sections S>
template <class L>
    requires ImportableSections<S> && imports::Loader<std::remove_reference_t<L>>
std::expected<void, ParseError>
Document<S>::resolve_imports_with_strictness(const std::optional<std::filesystem::path>& base, bool refresh_all,
                                             bool strict, L&& loader, imports::Origin origin) {
    if (strict) {
        if (auto ok = reject_stray_meta(preamble); !ok) return ok;
    }
    // Shared by all imports of this resolution. It starts without the document itself, so a cycle
    // leading back here can load it once as an import before it stops.
    imports::Visited visited;
    for (const auto& record : imports::parse_imports(preamble)) {
        // A record's own refresh covers that import alone; only refresh_all is handed down to
        // nested ones.
        auto ok = imports::load_import(sections, base, record.path, record.alias, refresh_all || record.refresh,
                                       refresh_all, strict, loader, visited, origin);
        if (!ok) return ok;
    }
    return {};
}

namespace imports {

namespace detail {

// `depth` counts the imports that lead to this one, itself included.
template <ImportableSections S, class L>
std::expected<void, ParseError> load_nested(S& sections, const std::optional<std::filesystem::path>& base,
                                            std::string_view path, const std::optional<std::string>& alias,
                                            bool refresh, bool refresh_all, bool strict, L& loader, Visited& visited,
                                            Origin origin, std::size_t depth) {
    // Remote is passed down and never turned back to Local, so whatever a URL document imports
    // stays restricted at every deeper level.
    if (base && is_url(base::display(*base))) origin = Origin::Remote;
    std::filesystem::path resolved = resolve_import_path(base, path);
    // A disallowed import is skipped without an error, and before it is marked visited, so an
    // unrestricted import of the same path can still load it later.
    if (!import_allowed(origin, resolved)) return {};
    // Marked before loading, which ends cycles: in A, B, A the second A returns here. A document
    // reached twice is merged once, under the alias met first, and a failed load is not retried.
    if (!visited.insert(cache_key(resolved).native()).second) return {};
    std::optional<std::string> text = loader(std::as_const(resolved), refresh);
    // No text means nothing to import, not a failure. As this precedes the depth check, a missing
    // document beyond the limit raises no error either.
    if (!text) return {};
    // Each level is a frame on the stack: a long enough chain of distinct documents would
    // overflow it.
    if (depth > max_depth)
        return std::unexpected(ParseError::in_import(
            base::display(resolved),
            ParseError::in_section(TextError{fmt::format("imports nested more than {} levels deep", max_depth)})));
    auto imported = Document<S>::parse_with(*text, strict);
    if (!imported) return std::unexpected(ParseError::in_import(base::display(resolved), std::move(imported).error()));
    // Frees the source text before the recursion, so a chain of imports does not hold every text
    // at once.
    text.reset();
    // Order matters: origins are stamped while the items are still apart from the others,
    // collisions are qualified against what is already merged, and the merge then moves the
    // sections out. Only the preamble of `imported` is used afterwards.
    imported->sections.set_origin(resolved);
    if (alias) std::as_const(sections).qualify_collisions(imported->sections, *alias);
    sections.merge_first_wins(std::move(imported->sections));
    const std::optional<std::filesystem::path> next_base = nested_base(resolved);
    // Nested imports come after their importer's own definitions, which therefore win. If the top
    // document imports a and b, and a imports c, the merge order is a, c, b.
    for (const auto& record : parse_imports(imported->preamble)) {
        auto ok = load_nested(sections, next_base, record.path, record.alias, record.refresh || refresh_all,
                              refresh_all, strict, loader, visited, origin, depth + 1);
        // Passed on unwrapped, so the error names the document that failed and not the chain
        // leading to it.
        if (!ok) return ok;
    }
    return {};
}

} // namespace detail

template <ImportableSections S, class L>
    requires Loader<std::remove_reference_t<L>>
std::expected<void, ParseError> load_import(S& sections, const std::optional<std::filesystem::path>& base,
                                            std::string_view path, const std::optional<std::string>& alias,
                                            bool refresh, bool refresh_all, bool strict, L&& loader,
                                            Visited& visited, Origin origin) {
    return detail::load_nested(sections, base, path, alias, refresh, refresh_all, strict, loader, visited, origin, 1);
}

} // namespace imports

} // namespace section_format
