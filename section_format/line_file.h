// Private: reads a whole small text file for the line readers, telling a file that cannot be
// opened from one that cannot be read (or is larger than the cap).
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace section_format::detail {

enum class FileFailure { Open, Read };

[[nodiscard]] std::expected<std::string, FileFailure> read_text_file(const std::filesystem::path& path,
                                                                     std::size_t cap);

// The lines of a text one by one: cut at LF, the CRs directly before the LF removed with it, a last
// piece without LF kept but for its trailing CRs; no line after a final LF. No line ends in a CR,
// because none could be printed back: every line is written with an LF after it.
class LineCursor {
public:
    explicit LineCursor(std::string_view text) : text_(text) {}
    [[nodiscard]] std::optional<std::string_view> next() {
        if (start_ >= text_.size()) return std::nullopt;
        const std::size_t begin = start_;
        const std::size_t lf = text_.find('\n', begin);
        std::size_t end = lf == std::string_view::npos ? text_.size() : lf;
        start_ = lf == std::string_view::npos ? text_.size() : lf + 1;
        while (end > begin && text_[end - 1] == '\r') --end;
        return text_.substr(begin, end - begin);
    }

private:
    std::string_view text_;
    std::size_t start_ = 0;
};

// Calls `each(line)` for every line until it returns false.
template <class F> void for_each_line(std::string_view text, F&& each) {
    LineCursor cursor(text);
    while (auto line = cursor.next())
        if (!each(*line)) return;
}

} // namespace section_format::detail
