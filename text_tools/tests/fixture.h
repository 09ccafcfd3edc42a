// A throwaway folder with XDG_CONFIG_HOME and HOME pointed into it for the test's life.
#pragma once

#include "tests/support/scoped_env.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

namespace text_tools_test {

class TempFolder {
public:
    TempFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "text_tools_XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path write(const std::string& relative, const std::string& bytes) const {
        const auto p = path_ / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

private:
    std::filesystem::path path_;
};

using test_support::ScopedEnv;

// The configuration base in a temp folder: XDG_CONFIG_HOME = <tmp>/config, HOME = <tmp>/home.
struct ConfigHome {
    TempFolder folder;
    ScopedEnv xdg{"XDG_CONFIG_HOME", (folder.path() / "config").string()};
    ScopedEnv home{"HOME", (folder.path() / "home").string()};
    std::filesystem::path config() const { return folder.path() / "config"; }
};

} // namespace text_tools_test
