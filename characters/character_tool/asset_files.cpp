#include "characters/character_tool/asset_files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

#include "base/paths.h"
#include "base/unicode.h"
#include "documents/write_atomic.h"

namespace character_editor {

namespace fs = std::filesystem;

namespace {

// Global because the process has one open project, whose folder every character load resolves
// against, loads on workers included (hence the lock), and the loaders are called from many places.
std::mutex base_lock;
fs::path asset_base;

// The final component when it is UTF-8 text.
std::optional<std::string> utf8_file_name(const fs::path& path) {
    auto name = base::file_name(path);
    if (!name || !base::is_valid_utf8(*name)) return std::nullopt;
    return name;
}

bool is_mesh_import(const std::string& name) {
    auto ext = base::extension(name);
    return !ext || *ext == "mesh";
}

std::optional<std::string> read_optional(const fs::path& path) {
    auto bytes = read_regular_file(path);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

std::optional<images::Image> decode_png(const std::string& bytes) {
    static constexpr std::string_view signature{"\x89PNG\r\n\x1a\n", 8};
    if (!std::string_view(bytes).starts_with(signature)) return std::nullopt;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    auto image = images::decode_image(std::span(data, bytes.size()));
    if (!image) return std::nullopt;
    return std::move(*image);
}

} // namespace

std::expected<std::string, std::string> read_regular_file(const fs::path& path, std::size_t cap) {
    // Non-blocking, so that opening a pipe with no writer does not wait.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    auto fail = [fd](std::string reason) -> std::expected<std::string, std::string> {
        ::close(fd);
        return std::unexpected(std::move(reason));
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return fail("not a regular file");
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > cap) return fail("file too large");
    std::string out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(std::strerror(errno));
        }
        if (n == 0) break;
        // A file that grows while it is read stops at the cap as well.
        if (out.size() + static_cast<std::size_t>(n) > cap) return fail("file too large");
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

fs::path temporary_folder() {
    const char* dir = std::getenv("TMPDIR");
    if (dir && *dir) return fs::path(dir);
    return fs::path("/tmp");
}

fs::path staged_card_path() {
    return temporary_folder() / "character_editor_card.mesh";
}

Source source_of(const fs::path& recipe_path) {
    bool staged = base::paths_equal(pellock::normalised_absolute(recipe_path),
                                    pellock::normalised_absolute(staged_card_path()));
    return staged ? Source::Card : Source::Files;
}

void set_asset_base(const fs::path& folder) {
    std::scoped_lock hold(base_lock);
    asset_base = folder;
}

fs::path asset_folder(const std::string& name) {
    std::scoped_lock hold(base_lock);
    return asset_base / "assets" / name;
}

std::optional<std::string> load_bytes(const fs::path& path, Source source) {
    if (source == Source::Files)
        if (auto bytes = read_optional(path)) return bytes;
    auto name = utf8_file_name(path);
    if (!name) return std::nullopt;
    if (is_mesh_import(*name)) return read_optional(asset_folder("library") / base::with_extension(*name, "mesh"));
    // Only a card's geometry is looked for in the library: a missing file of the user's own
    // would otherwise be answered with a mesh text.
    if (source == Source::Card) return read_optional(asset_folder("library") / *name);
    return std::nullopt;
}

std::optional<images::Image> load_texture(const fs::path& path, Source source) {
    std::optional<std::string> bytes;
    if (source == Source::Files) bytes = read_optional(path);
    if (!bytes) {
        auto name = utf8_file_name(path);
        if (!name) return std::nullopt;
        bytes = read_optional(asset_folder("textures") / *name);
    }
    if (!bytes) return std::nullopt;
    return decode_png(*bytes);
}

std::optional<std::string> face_text(const std::string& name) {
    if (name.find('/') != std::string::npos || name.find("..") != std::string::npos) return std::nullopt;
    auto text = read_optional(asset_folder("faces") / base::with_extension(name, "shape"));
    if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
    return text;
}

std::vector<std::string> stems_in(const fs::path& folder, const std::string& extension) {
    std::vector<std::string> stems;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& entry = it->path();
        auto ext = base::extension(entry);
        if (!ext || *ext != extension) continue;
        auto stem = base::file_stem(entry);
        if (stem && base::is_valid_utf8(*stem)) stems.push_back(std::move(*stem));
    }
    std::sort(stems.begin(), stems.end());
    return stems;
}

StemListing::StemListing(std::string asset, std::string extension)
    : asset_(std::move(asset)), extension_(std::move(extension)) {
    refresh();
}

bool StemListing::refresh() {
    if (fs::path folder = asset_folder(asset_); folder != folder_) {
        folder_ = std::move(folder);
        listed_at_.reset();
        young_ = true;
    }
    std::error_code ec;
    const auto stamp = fs::last_write_time(folder_, ec);
    const std::optional<fs::file_time_type> now = ec ? std::nullopt : std::optional(stamp);
    // A change in the same clock tick as the listing leaves the time as it was: while the time is
    // that young, the folder is listed again each time.
    if (listed_at_ == now && !young_ && (now || stems_.empty())) return false;
    listed_at_ = now;
    young_ = now && fs::file_time_type::clock::now() - *now < std::chrono::seconds(2);
    std::vector<std::string> stems = stems_in(folder_, extension_);
    if (stems == stems_) return false;
    stems_ = std::move(stems);
    return true;
}

} // namespace character_editor
