// Line-based three-way merge of UTF-8 texts over libgit2's file merge: a region changed on one
// side only takes that side's lines; overlapping different changes are a conflict. Line endings
// are part of their lines and are never converted.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pellock {

// The merged text, or none when any of the three is not valid UTF-8 or the sides conflict.
[[nodiscard]] std::optional<std::string> merge_text(std::string_view base, std::string_view ours,
                                                    std::string_view theirs);

// The same where the sides may overlap: a region both changed takes ours. None when any of the
// three is not valid UTF-8 or the merge cannot run.
[[nodiscard]] std::optional<std::string> merge_text_favouring_ours(std::string_view base, std::string_view ours,
                                                                   std::string_view theirs);

// The merged text read back by the document type's `load`: a text format's merge. None when the
// sides conflict or the merged text does not read.
template <class T>
[[nodiscard]] std::optional<T> merge_text_and_load(std::string_view base, std::string_view ours,
                                                   std::string_view theirs,
                                                   const std::optional<std::filesystem::path>& path) {
    auto merged = merge_text(base, ours, theirs);
    if (!merged) return std::nullopt;
    auto loaded = T::load(*merged, path);
    if (!loaded) return std::nullopt;
    return std::move(*loaded);
}

} // namespace pellock
