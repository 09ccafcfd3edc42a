/*
 * Keeps one process-wide list of root folders behind a mutex and tests save targets against it.
 * The check works on a copy of the list, first asking whether the target's path lies under a root,
 * then whether its folder resolves within one.
 */
#include "documents/project_folders.h"

#include "base/paths.h"

#include <mutex>

namespace pellock {
namespace {

namespace fs = std::filesystem;

// Exports and recordings save on worker threads while the workspace may open another project.
struct Folders {
    std::mutex lock;
    std::vector<fs::path> folders;
};

Folders& registry() {
    static Folders f;
    return f;
}

class RefusalCategory final : public std::error_category {
  public:
    const char* name() const noexcept override { return "pellock"; }
    std::string message(int) const override { return "its folder leads outside the project folder"; }
};

} // namespace

void set_project_folders(std::vector<fs::path> folders) {
    auto& r = registry();
    std::scoped_lock hold(r.lock);
    r.folders = std::move(folders);
}

std::vector<fs::path> project_folders() {
    auto& r = registry();
    std::scoped_lock hold(r.lock);
    return r.folders;
}

std::error_code outside_project_error() {
    static const RefusalCategory category;
    // The value must be nonzero for the error to test as true; the category is static because the
    // error code only points to it.
    return {1, category};
}

std::expected<void, std::error_code> check_in_project(const fs::path& target) {
    const std::vector<fs::path> roots = project_folders();
    if (roots.empty()) return {};
    const fs::path path = base::normalised_absolute(target);
    bool inside = false;
    for (const fs::path& root : roots) {
        std::error_code ec;
        const fs::path real_root = fs::canonical(root, ec);
        // With root /p linking to /data/p, both /p/a and /data/p/a count as inside; a root that
        // cannot be resolved still matches as spelled.
        if (base::path_starts_with(path, base::normalised_absolute(root)) ||
            (!ec && base::path_starts_with(path, real_root)))
            inside = true;
    }
    if (!inside) return {};
    // Resolved as written, not as normalised: "link/.." is the link target's parent.
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::error_code missing;
    if (!fs::exists(folder, missing)) return {};
    if (base::resolves_within(folder, roots)) return {};
    return std::unexpected(outside_project_error());
}

} // namespace pellock
