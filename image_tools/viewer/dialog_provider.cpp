#include "image_tools/viewer/dialog_provider.h"

#include "base/paths.h"

#include <fmt/format.h>

#include <cstdio>

namespace viewer::dialog_provider {

void NoDialogs::report_failure(bool loading, const std::filesystem::path& path) {
    const std::string line =
        fmt::format("The file \"{}\" could not be {}\n", base::display(path), loading ? "loaded" : "saved");
    std::fputs(line.c_str(), stderr);
}

} // namespace viewer::dialog_provider
