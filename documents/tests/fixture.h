// Throwaway folders, environment overrides and file helpers for the document tests.
#pragma once

#include "tests/support/scoped_env.h"

#include "platform/watch/watch.h"

#include "documents/project_folders.h"

#include "base/files.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace pellock::testing {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "pellock-test-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
        path = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path operator/(const fs::path& p) const { return path / p; }
};

using test_support::ScopedEnv;

// A folder for a test's files and a cache folder of its own, where the backups of their saves go.
struct FoldersWithCache {
    TempDir dir;
    TempDir cache;
    ScopedEnv xdg{"XDG_CACHE_HOME", cache.path.string()};
};

inline void put(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string get(const fs::path& p) {
    return base::read_file(p).value_or("<unreadable>");
}

// Waits up to two seconds for `done`.
inline bool eventually(const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// Returns once every event queued for `folder` before the call has reached the watchers: the
// notifier delivers in order, so a fresh file's event arriving means the earlier ones did.
inline bool settle(const fs::path& folder) {
    fs::path marker = folder / ".settle";
    auto probe = watch::Watcher::create(marker);
    if (!probe) return false;
    put(marker, "x");
    bool seen = eventually([&] { return probe->take_changed(); });
    fs::remove(marker);
    return seen;
}

// An open project folder with links planted in it: `assets/linked` leads to a folder outside the
// project and `assets/<name>` files can be made links to files out there. The project stays open
// for the test's life.
struct PlantedProject {
    TempDir project;
    TempDir outside;
    PlantedProject() {
        fs::create_directories(project / "assets");
        fs::create_directory_symlink(outside.path, project / "assets" / "linked");
        set_project_folders({project.path});
    }
    ~PlantedProject() { set_project_folders({}); }
    // `assets/<name>` as a link to `<outside>/<name>`, which holds `text`.
    fs::path file_link(const std::string& name, const std::string& text) const {
        put(outside / name, text);
        fs::create_symlink(outside / name, project / "assets" / name);
        return project / "assets" / name;
    }
    // What the outside folder holds, name and content, to compare before and after.
    [[nodiscard]] std::map<std::string, std::string> outside_files() const {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(outside.path))
            out[fs::relative(e.path(), outside.path).string()] = e.is_regular_file() ? get(e.path()) : "<folder>";
        return out;
    }
};

} // namespace pellock::testing
