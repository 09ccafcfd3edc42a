// The one channel through which the settings library reports what it skipped: a line each,
// normally written to standard error. Tests swap the sink to capture the lines.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace novel_settings {

using ReportSink = std::function<void(std::string_view line)>;

// Installs `sink` for the calling thread (none: standard error) and returns the one it replaces.
ReportSink set_report_sink(ReportSink sink);
// Sends one line, which ends in "\n".
void report(std::string_view line);

// Keeps the lines reported while it lives and sends them on, in order, when it ends: to the sink
// line by line, or to standard error in one write, so a pass that reports thousands of names does
// not make a system call for each.
class HeldReports {
  public:
    HeldReports();
    ~HeldReports();
    HeldReports(const HeldReports&) = delete;
    HeldReports& operator=(const HeldReports&) = delete;

  private:
    ReportSink previous_;
    std::string lines_;
};

// The text in double quotes, with quote, backslash and control characters escaped.
[[nodiscard]] std::string quoted(std::string_view text);
// The text with only its control characters escaped, so a name from a file cannot drive a terminal.
[[nodiscard]] std::string escape_controls(std::string_view text);

} // namespace novel_settings
