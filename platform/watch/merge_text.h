// Line-based three-way merge of UTF-8 texts over libgit2's file merge: a region changed on one
// side only takes that side's lines; overlapping different changes are a conflict. Line endings
// are part of their lines and are never converted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellock {

// The merged text, or none when any of the three is not valid UTF-8 or the sides conflict.
[[nodiscard]] std::optional<std::string> merge_text(std::string_view base, std::string_view ours,
                                                    std::string_view theirs);

} // namespace pellock
