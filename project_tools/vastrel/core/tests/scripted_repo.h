// Repositories scripted by the tests with the git program in a temporary folder, with fixed names
// and dates, away from the user's own configuration.
#pragma once

#include "project_tools/vastrel/core/git.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace vastrel_test {

namespace fs = std::filesystem;

// Once per test program, before any git runs: no user or system configuration reaches git or libgit2.
inline const bool isolated = [] {
    char tmpl[] = "/tmp/vastrel-home-XXXXXX";
    const char* home = ::mkdtemp(tmpl);
    ::setenv("HOME", home ? home : "/nonexistent", 1);
    ::setenv("XDG_CONFIG_HOME", home ? home : "/nonexistent", 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::unsetenv("GIT_DIR");
    ::unsetenv("GIT_WORK_TREE");
    return true;
}();

inline fs::path temp_folder(const char* name) {
    std::string tmpl = std::string("/tmp/") + name + "-XXXXXX";
    return ::mkdtemp(tmpl.data());
}

class ScriptedRepo {
  public:
    explicit ScriptedRepo(bool init = true) : dir(temp_folder("vastrel")) {
        if (!init) return;
        git({"init", "-q", "-b", "main"});
        git({"config", "user.name", "T"});
        git({"config", "user.email", "t@example.com"});
    }
    ~ScriptedRepo() { fs::remove_all(dir); }
    ScriptedRepo(const ScriptedRepo&) = delete;

    // git in the folder; a failure fails the test and gives the empty text.
    std::string git(std::vector<std::string> args, const fs::path& where = {}) {
        args.insert(args.begin(), {"-c", "commit.gpgsign=false", "-c", "tag.gpgsign=false"});
        auto r = vastrel_core::git::run(where.empty() ? dir : where, args);
        EXPECT_TRUE(r) << r.error();
        return r.value_or("");
    }
    void write(const std::string& name, std::string_view text) {
        fs::create_directories((dir / name).parent_path());
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    // Stages everything and commits with author and committer at `date` ("@seconds +hhmm" or ISO).
    std::string commit(const std::string& message, const std::string& date = "2024-03-07T14:05:09+0100") {
        git({"add", "-A"});
        ::setenv("GIT_AUTHOR_DATE", date.c_str(), 1);
        ::setenv("GIT_COMMITTER_DATE", date.c_str(), 1);
        git({"commit", "-q", "--allow-empty", "-m", message});
        ::unsetenv("GIT_AUTHOR_DATE");
        ::unsetenv("GIT_COMMITTER_DATE");
        return rev("HEAD");
    }
    std::string rev(const std::string& name) {
        std::string id = git({"rev-parse", name});
        while (!id.empty() && id.back() == '\n') id.pop_back();
        return id;
    }

    fs::path dir;
};

} // namespace vastrel_test
