/*
 * Keeps the tool's settings as text in the user's configuration folder, and finds and reads mesh
 * files in the library folders those settings name. Loading runs from the path lookup through the
 * bounded file reader and a UTF-8 check to the line parser, and each failure on the way ends in
 * default values. Saving prints the same keys that the parser knows. The bounded reader also
 * serves imports, so settings and imports share one size limit and one rule about file kinds.
 */
#include "scene/scene_editor/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "base/numbers.h"
#include "base/paths.h"
#include "base/unicode.h"
#include "documents/write_atomic.h"

namespace scene_editor::settings {

std::optional<fs::path> config_path_for(const char* xdg_config_home, const char* home) {
    // An unset, empty or relative XDG_CONFIG_HOME is passed over in favour of HOME. Either
    // argument may be null, which is what getenv gives for an unset variable.
    if (xdg_config_home != nullptr && *xdg_config_home != '\0' && fs::path(xdg_config_home).is_absolute())
        return fs::path(xdg_config_home) / "scene-editor" / "settings";
    if (home != nullptr && *home != '\0') return fs::path(home) / ".config" / "scene-editor" / "settings";
    return std::nullopt;
}

std::optional<fs::path> config_path() {
    return config_path_for(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

namespace {

void read_number(std::string_view value, float& field, float lo, float hi) {
    auto parsed = base::parse_f32(value);
    // NaN has to be caught before the clamp, which compares and would let it through. On any
    // failure the field keeps the value it had, so the default stands. A walk radius of 9 becomes
    // 2, the top of its range.
    if (!parsed || std::isnan(*parsed)) return;
    field = std::clamp(*parsed, lo, hi);
}

} // namespace

Settings parse(std::string_view text) {
    Settings s;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a line break leaves `end` at npos; the rest is then set to empty,
        // which ends the loop after this line.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = base::trim(line);
        if (line.empty() || line.front() == '#') continue;
        // The line is split at its first colon, so a value may hold more of them: "folder: /a:b"
        // gives the folder "/a:b".
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view key = base::trim(line.substr(0, colon));
        std::string_view value = base::trim(line.substr(colon + 1));
        if (key == "folder") {
            // Each folder line adds to the list in file order, which is also the search order. A
            // number key given twice keeps its last readable value.
            s.folders.emplace_back(std::string(value));
        } else if (key == "walk eye height") {
            read_number(value, s.walk_eye_height, eye_height_min, eye_height_max);
        } else if (key == "walk radius") {
            read_number(value, s.walk_radius, radius_min, radius_max);
        } else if (key == "walk step height") {
            read_number(value, s.walk_step_height, step_height_min, step_height_max);
        }
    }
    return s;
}

// Only the known keys are written. Comments and unknown keys are dropped by parse, so loading a
// file and saving it again removes them.
std::string to_text(const Settings& s) {
    std::string out;
    // A folder no line can hold is left out: written raw it would read back as another folder,
    // or make the whole file unreadable.
    for (const fs::path& folder : s.folders)
        if (auto line = base::as_trimmed_line(folder)) out += "folder: " + *line + "\n";
    out += "walk eye height: " + base::format_f32(s.walk_eye_height) + "\n";
    out += "walk radius: " + base::format_f32(s.walk_radius) + "\n";
    out += "walk step height: " + base::format_f32(s.walk_step_height) + "\n";
    return out;
}

Settings load_from(const fs::path& path) {
    auto bytes = read_regular_file(path);
    // Text that is not valid UTF-8 gives up the whole file, not just the bad line, and so does a
    // file the reader refuses.
    if (!bytes || !base::is_valid_utf8(*bytes)) return Settings{};
    return parse(*bytes);
}

Settings load() {
    auto path = config_path();
    return path ? load_from(*path) : Settings{};
}

void save_to(const fs::path& path, const Settings& settings) {
    std::error_code ec;
    // An error here is ignored because the write below is tried either way.
    fs::create_directories(path.parent_path(), ec);
    // Failures are not reported: the settings are a convenience, and the next save tries again.
    (void)pellock::write_atomic(path, to_text(settings));
}

void save(const Settings& settings) {
    if (auto path = config_path()) save_to(*path, settings);
}

std::vector<std::string> scan_modules(const std::vector<fs::path>& folders) {
    std::vector<std::string> names;
    for (const fs::path& folder : folders) {
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        // A folder that is missing or can't be opened is skipped, and the remaining folders are
        // still scanned.
        if (ec) continue;
        for (auto end = fs::directory_iterator(); it != end; it.increment(ec)) {
            if (ec) break;
            const fs::path& entry = it->path();
            auto ext = base::extension(entry);
            if (!ext || *ext != "mesh") continue;
            auto stem = base::file_stem(entry);
            if (!stem) continue;
            std::string name = base::to_utf8_lossy(*stem);
            // Names are compared after the lossy conversion, so door.mesh in two folders is listed
            // once, at the place where it was first found.
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
        }
    }
    return names;
}

std::optional<std::string> read_regular_file(const fs::path& path) {
    // Non-blocking open, then a check of what was opened: a FIFO must not block the open itself.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> result;
    // The check runs on the open descriptor, not on the path, so the file that was checked is the
    // one that gets read. The size limit is applied before the buffer is allocated.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= import_read_cap) {
        std::string bytes;
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        bool failed = false;
        while (got < bytes.size()) {
            // One read may return fewer bytes than asked for, so the loop goes on until the size
            // from the stat is reached. An interrupted read is repeated.
            ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A return of 0 means the file ended early and is no failure: if it was 100 bytes
                // at the stat and ends after 60, the result is those 60 bytes. A read error
                // discards everything. An empty regular file gives an empty string, not none.
                failed = n < 0;
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        // A file that grew since the stat is read only up to its size then; past the cap, never.
        if (!failed) result = std::move(bytes);
    }
    ::close(fd);
    return result;
}

std::optional<std::string> read_candidate(const fs::path& path, const std::vector<fs::path>& folders) {
    // The library folders are also tried when the file exists but the reader refuses it, for
    // example for its size.
    if (auto bytes = read_regular_file(path)) return bytes;
    auto name = base::file_name(path);
    if (!name) return std::nullopt;
    // Only the file name is carried over to the library search. The directory part of `path` is
    // dropped, so parts/door.mesh is looked for as door.mesh directly inside each folder.
    fs::path file = base::with_extension(fs::path(*name), "mesh");
    for (const fs::path& folder : folders) {
        if (auto bytes = read_regular_file(folder / file)) return bytes;
    }
    return std::nullopt;
}

} // namespace scene_editor::settings
