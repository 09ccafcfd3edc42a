/*
 * Turns paths on disk into classified script lines for the templates in the header. The walk tries
 * each path as a folder first and hands what it cannot list to the caller's visitor, which may
 * then have it read whole, checked as UTF-8 and split. Classifying looks at one line alone and
 * returns views into it, so the line must outlive the result. Nesting, header order and duplicates
 * are left to the caller, which holds the state across lines.
 */
#include "dialog/spokel/spokel.h"

#include "base/unicode.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace spokel {

// The I/O kinds name the path and the reason; problems in the script's own lines give neither a
// path nor a line number.
std::string ParsingError::text() const {
    std::string shown = path.string();
    switch (kind) {
    case Kind::ColonParameterWithValue: return "Colon parameters are not allowed to have a value supplied";
    case Kind::OpeningFile: return fmt::format("Error while opening story file {}: {}", shown, detail);
    case Kind::ReadingFile: return fmt::format("Error while reading story file {}: {}", shown, detail);
    case Kind::ReadingDirectoryEntry: return fmt::format("Error while reading directory entry in {}: {}", shown, detail);
    case Kind::SubheaderWithoutHeader: return "Subheader found without a matching header";
    case Kind::InvalidDialogFormat: return "Invalid dialog format";
    case Kind::InvalidIndentationLevel: return "Invalid indentation level";
    case Kind::DefaultParameterWithValue: return "Default parameters cannot have a value supplied";
    case Kind::DuplicateChange: return fmt::format("Duplicate definition of change: {}", detail);
    }
    return {};
}

namespace detail {

namespace {

// Scripts are hand-written text; anything larger is not one.
constexpr std::size_t max_script_bytes = std::size_t{64} << 20;

// Closes the descriptor on each way out of read_lines. It must stay the sole owner, since a copy
// would close the same descriptor twice.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

using FolderId = std::pair<dev_t, ino_t>;

std::optional<ParsingError> walk_in(const std::filesystem::path& path, const NamePath& names,
                                    const FileVisitor& file, std::set<FolderId>& entered) {
    std::error_code ec;
    std::filesystem::directory_iterator it(path, ec);
    // A plain file ends up here, but so does a missing path or a folder that cannot be opened; the
    // visitor decides whether that is an error.
    if (ec) return file(path, names);
    struct stat st {};
    // stat follows links, so a link and its target give the same id.
    if (::stat(path.c_str(), &st) == 0) {
        // A link back to a folder already being read would never end.
        if (!entered.insert({st.st_dev, st.st_ino}).second) return std::nullopt;
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::filesystem::path& entry = it->path();
        std::string stem = entry.stem().string();
        // The stem drops the extension, so ch1/intro.pk extends the names by "ch1" and "intro". A
        // folder whose name is not UTF-8 is passed over with all it holds.
        if (stem.empty() || !base::is_valid_utf8(stem)) continue;
        NamePath deeper = names;
        deeper.push_back(std::move(stem));
        if (auto error = walk_in(entry, deeper, file, entered)) return error;
    }
    // A failed increment can leave the iterator at the end, just as a finished folder does; only
    // ec tells the two apart.
    if (ec) return ParsingError{ParsingError::Kind::ReadingDirectoryEntry, path, ec.message()};
    return std::nullopt;
}

} // namespace

// A final line break adds no empty line: "a\n" gives one line, "\n\n" two empty ones and "" none.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        std::size_t stop = end == std::string_view::npos ? text.size() : end;
        std::size_t cut = stop;
        // Only one "\r" directly before the "\n" goes, and a last line without "\n" keeps its own.
        // The test against begin keeps cut - 1 in range when the text starts with a line break.
        if (end != std::string_view::npos && cut > begin && text[cut - 1] == '\r') --cut;
        lines.emplace_back(text.substr(begin, cut - begin));
        if (end == std::string_view::npos) break;
        begin = end + 1;
    }
    return lines;
}

std::expected<std::vector<std::string>, ParsingError> read_lines(const std::filesystem::path& path) {
    auto fail = [&](ParsingError::Kind kind, std::string why) {
        return std::unexpected(ParsingError{kind, path, std::move(why)});
    };
    // Non-blocking, so that opening a named pipe returns at once; regular files ignore the flag.
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (f.fd < 0) return fail(ParsingError::Kind::OpeningFile, std::strerror(errno));
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return fail(ParsingError::Kind::OpeningFile, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return fail(ParsingError::Kind::OpeningFile, "not a regular file");
    if (static_cast<std::uint64_t>(st.st_size) > max_script_bytes)
        return fail(ParsingError::Kind::ReadingFile, "file too large");
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(f.fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(ParsingError::Kind::ReadingFile, std::strerror(errno));
        }
        if (got == 0) break;
        // Checked again while reading, because the file can grow after fstat or report a smaller
        // size than it delivers.
        if (text.size() + static_cast<std::size_t>(got) > max_script_bytes)
            return fail(ParsingError::Kind::ReadingFile, "file too large");
        text.append(buffer, static_cast<std::size_t>(got));
    }
    // Checked on the joined text, as a character may straddle two reads.
    if (!base::is_valid_utf8(text)) return fail(ParsingError::Kind::ReadingFile, "stream did not contain valid UTF-8");
    return split_lines(text);
}

std::optional<ParsingError> walk(const std::filesystem::path& path, const NamePath& names, const FileVisitor& file) {
    std::set<FolderId> entered;
    return walk_in(path, names, file, entered);
}

std::expected<Line, ParsingError> classify(std::string_view line) {
    using Kind = Line::Kind;
    if (!line.empty() && line[0] == '#') {
        std::size_t level = line.find_first_not_of('#');
        if (level == std::string_view::npos) level = line.size();
        return Line{Kind::Header, level, base::trim(line.substr(level)), {}, 0};
    }
    std::string_view trimmed = base::trim(line);
    if (trimmed.empty()) return Line{Kind::Blank, 0, {}, {}, 0};
    // The line is not blank, so a character other than a space exists and the index is valid. Tabs
    // are not counted: a "-" after a tab is no event.
    std::size_t spaces = line.find_first_not_of(' ');
    if (line[spaces] == '-') {
        if (spaces % 2 != 0) return std::unexpected(ParsingError{ParsingError::Kind::InvalidDialogFormat, {}, {}});
        std::string_view rest = base::trim(line.substr(spaces + 1));
        std::size_t space = rest.find(' ');
        std::string_view name = base::trim(rest.substr(0, space));
        std::string_view value = space == std::string_view::npos ? std::string_view{} : base::trim(rest.substr(space + 1));
        char mark = 0;
        // Only the end of the first word is a mark: "reset!" gives name "reset" and mark '!',
        // while "reset! 2" is an error.
        if (!name.empty() && (name.back() == '!' || name.back() == ':')) {
            mark = name.back();
            if (!value.empty()) {
                return std::unexpected(ParsingError{mark == '!' ? ParsingError::Kind::DefaultParameterWithValue
                                                                : ParsingError::Kind::ColonParameterWithValue,
                                                    {}, {}});
            }
            name.remove_suffix(1);
        }
        return Line{Kind::Event, spaces, name, value, mark};
    }
    std::size_t colon = line.find(':');
    // A speaker must start in the first column, so " a: b" stays spoken text. The first colon
    // cuts: "Ann: hi: you" is Ann saying "hi: you".
    if (base::trim_start(line).size() == line.size() && colon != std::string_view::npos) {
        return Line{Kind::Speaker, 0, base::trim(line.substr(0, colon)), base::trim(line.substr(colon + 1)), 0};
    }
    return Line{Kind::Text, 0, {}, trimmed, 0};
}

// With the stack {"camera", "zoom"}, "deep" becomes "camera:zoom:deep". The caller must first cut
// the stack to the line's level.
std::string join_event_name(const std::vector<std::string>& stack, std::string_view name) {
    std::string full;
    for (const std::string& outer : stack) {
        full += outer;
        full += ':';
    }
    full += name;
    return full;
}

} // namespace detail

} // namespace spokel
