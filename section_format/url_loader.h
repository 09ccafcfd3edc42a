// An import loader for documents on the web: http and https URLs are fetched through
// platform/http (certificates checked, time and size bounded) and answered when their text is
// UTF-8. Anything else gives nothing, as a loader must; the reasons are kept for the owner to
// report. Callers that also read local files or built-in names put this behind their own checks.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/http.h"

namespace section_format::imports {

class UrlLoader {
public:
    explicit UrlLoader(http::Limits limits = {}) : limits_(limits) {}

    // The refresh flag is not used: every call fetches afresh.
    std::optional<std::string> operator()(const std::filesystem::path& path, bool refresh);

    // One line per import that could not be read, in call order: "{url}: {reason}".
    [[nodiscard]] const std::vector<std::string>& failures() const { return failures_; }

private:
    http::Limits limits_;
    std::vector<std::string> failures_;
};

} // namespace section_format::imports
