#include "scene/scene_editor/document.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fmt/format.h>
#include <random>

#include "base/paths.h"
#include "platform/dirs/dirs.h"
#include "scene/scene_editor/settings.h"

namespace scene_editor::document {

std::optional<std::string> read_import(const fs::path& path, const std::optional<fs::path>& document_path,
                                       std::string_view document_text, const std::vector<fs::path>& folders) {
    if (document_path && base::paths_equal(path, *document_path)) return std::string(document_text);
    return settings::read_candidate(path, folders);
}

std::optional<fs::path> conversion_folder() {
    std::optional<fs::path> base;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && fs::path(runtime).is_absolute()) {
        base = fs::path(runtime);
    } else {
        base = dirs::cache_home();
    }
    if (!base) return std::nullopt;
    fs::path folder = *base / "quorlin-converted-scenes";
    if (!dirs::ensure_private_folder(folder)) return std::nullopt;
    return folder;
}

namespace {

// Creates a new file (never an existing one, never through a link) and writes all of `bytes`.
std::optional<fs::path> write_fresh(const fs::path& folder, const std::string& stem, std::string_view bytes) {
    std::random_device seed;
    std::mt19937 rng(seed());
    for (int attempt = 0; attempt < 32; ++attempt) {
        fs::path path = folder / fmt::format("{}-{:06x}.mesh", stem, rng() & 0xFFFFFF);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        std::size_t done = 0;
        bool ok = true;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        if (::close(fd) != 0) ok = false;
        if (ok) return path;
        ::unlink(path.c_str());
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::string conversion_failure(const fs::path& source, std::string_view error, std::string_view converted) {
    std::string name = base::display(base::file_name(source).value_or(source.string()));
    std::string stem = base::display(base::file_stem(fs::path(name)).value_or(name));
    // A stem made only of what a file name cannot hold would leave nothing before the suffix.
    if (stem.empty()) stem = "scene";
    std::optional<fs::path> written;
    if (auto folder = conversion_folder()) written = write_fresh(*folder, stem, converted);
    if (written)
        return fmt::format("{} converted to a scene that does not load: {} — the converted text is in {}", name, error,
                           base::display(*written));
    return fmt::format("{} converted to a scene that does not load: {}", name, error);
}

std::optional<fs::path> openable_drop(std::span<const fs::path> dropped) {
    for (const fs::path& p : dropped) {
        auto ext = base::extension(p);
        if (ext && (*ext == "mesh" || *ext == "prefab" || *ext == "unity")) return p;
    }
    return std::nullopt;
}

} // namespace scene_editor::document
