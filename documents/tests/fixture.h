// Throwaway folders, environment overrides and file helpers for the document tests.
#pragma once

#include "tests/support/scoped_env.h"

#include "platform/watch/watch.h"

#include "base/files.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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

} // namespace pellock::testing
