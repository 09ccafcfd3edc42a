/*
 * Writes a failed load or save as one line on standard error, and builds the open dialog's filter
 * from the Viewer's image extensions.
 */
#include "image_tools/viewer/dialog_provider.h"

#include "base/paths.h"
#include "image_tools/viewer/paths.h"
#include "platform/dialogs/dialogs.h"

#include <fmt/format.h>

#include <cstdio>

namespace viewer::dialog_provider {

void NoDialogs::report_failure(bool loading, const std::filesystem::path& path) {
    const std::string line =
        fmt::format("The file \"{}\" could not be {}\n", base::display(path), loading ? "loaded" : "saved");
    // Printed with fputs, not as a printf format, so a percent sign in a file name stays as it is.
    std::fputs(line.c_str(), stderr);
}

std::optional<std::filesystem::path> OpenDialog::pick_open() {
    dialogs::Filter images{"Images", {}};
    for (const char* e : paths::image_extensions) images.extensions.emplace_back(e);
    return dialogs::open_file(std::nullopt, {images});
}

} // namespace viewer::dialog_provider
