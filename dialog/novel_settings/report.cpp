/*
 * Sends report lines to the calling thread's sink, or to standard error if none is installed, and
 * escapes text for use in such lines. HeldReports uses the same swap: it installs a sink that
 * collects into its own buffer, then restores the old sink and forwards the buffer. Holders may
 * nest, but must end in reverse order and on the thread that created them.
 */
#include "dialog/novel_settings/report.h"

#include "base/unicode.h"

#include <cstdio>
#include <fmt/format.h>

namespace novel_settings {

namespace {

// Per thread: a worker that parses a script holds its own reports (HeldReports) without taking
// in, or racing with, lines the window's thread reports meanwhile.
ReportSink& sink() {
    thread_local ReportSink current;
    return current;
}

void escape_into(std::string& out, std::string_view text, bool quotes) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        // A run of printable ASCII is copied whole.
        std::size_t end = pos;
        // Bytes of multibyte characters fail this test whether char is signed or not, and go to
        // the decoder below.
        while (end < text.size() && text[end] >= 0x20 && text[end] < 0x7f && (!quotes || (text[end] != '"' && text[end] != '\\')))
            ++end;
        out.append(text, pos, end - pos);
        pos = end;
        auto c = base::next_char(text, pos);
        if (!c) break;
        switch (*c) {
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case '\0': out += "\\0"; continue;
        case '"':
        case '\\':
            if (quotes) {
                out += '\\';
                out += static_cast<char>(*c);
                continue;
            }
            break;
        default: break;
        }
        if (*c < 0x20 || (*c >= 0x7f && *c < 0xa0)) {
            out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(*c));
        } else {
            base::append_utf8(out, *c);
        }
    }
}

} // namespace

HeldReports::HeldReports() {
    // The sink captures this, so the object must stay at its address.
    previous_ = set_report_sink([this](std::string_view line) { lines_ += line; });
}

HeldReports::~HeldReports() {
    // Restored before forwarding; otherwise the loop would append to the buffer it is reading.
    set_report_sink(std::move(previous_));
    if (!sink()) {
        std::fwrite(lines_.data(), 1, lines_.size(), stderr);
        return;
    }
    for (std::size_t start = 0; start < lines_.size();) {
        std::size_t end = lines_.find('\n', start);
        // The newline stays with its line; a last piece without one is sent as it is.
        end = end == std::string::npos ? lines_.size() : end + 1;
        sink()(std::string_view(lines_).substr(start, end - start));
        start = end;
    }
}

ReportSink set_report_sink(ReportSink next) {
    ReportSink previous = std::move(sink());
    sink() = std::move(next);
    return previous;
}

void report(std::string_view line) {
    if (sink()) {
        sink()(line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    escape_into(out, text, true);
    out += '"';
    return out;
}

std::string escape_controls(std::string_view text) {
    std::string out;
    escape_into(out, text, false);
    return out;
}

} // namespace novel_settings
