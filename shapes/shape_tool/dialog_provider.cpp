/*
 * Builds the message for a file that could not be loaded or saved and, where there are no dialogs,
 * writes it to standard error.
 */
#include "shapes/shape_tool/dialog_provider.h"

#include <cstdio>

namespace shape_editor::dialog_provider {

std::string failure_line(const std::filesystem::path& path, bool loading) {
    return "The file \"" + path.string() + "\" could not be " + (loading ? "loaded" : "saved") + "\n";
}

void NoDialogs::report_failure(const std::filesystem::path& path, bool loading) {
    std::fputs(failure_line(path, loading).c_str(), stderr);
}

} // namespace shape_editor::dialog_provider
