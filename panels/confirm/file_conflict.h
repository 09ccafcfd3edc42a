// The "File changed on disk" question about a file, named by its file name and, asked from a pane,
// by the tool it is open in.
#pragma once

#include "panels/confirm/confirm.h"

#include <filesystem>
#include <optional>

namespace editor_panels::confirm {

// With `merge`, the question also offers to merge the two versions; a `why` (a merge that failed)
// stands in place of the line that asks for a choice.
[[nodiscard]] std::optional<ConflictChoice> resolve_conflict_about(gui::Context& context,
                                                                  const std::filesystem::path& path,
                                                                  bool merge = false, std::string_view why = {});
[[nodiscard]] std::optional<ConflictChoice>
resolve_unreadable_about(gui::Context& context, const std::filesystem::path& path, std::string_view refusal);

} // namespace editor_panels::confirm
