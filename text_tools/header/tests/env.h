// A throwaway configuration base for tests: XDG_CONFIG_HOME points at a fresh folder for the test's
// life, with helpers to write schema files into it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

namespace header_editor::testing {

// The environment belongs to the whole process, so an instance changes the configuration base for
// all code that reads it. Instances may nest if the inner one is destroyed first, since each puts
// back the value it found.
class TempConfig {
  public:
    TempConfig() {
        // mkdtemp writes the unique name over the six X in place, so it needs a writable buffer,
        // and the string holds the real path afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "header-editor-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
        // Copied before setenv, which may invalidate the pointer. An unset variable leaves old_
        // empty, so the destructor unsets it again instead of setting it to an empty string.
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_ = old;
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        std::filesystem::create_directories(root_ / "config" / "header-editor");
        std::filesystem::create_directories(root_ / "files");
    }
    ~TempConfig() {
        if (old_) {
            ::setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
        // The error_code overload reports failure without throwing, which a destructor must not
        // do.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TempConfig(const TempConfig&) = delete;
    TempConfig& operator=(const TempConfig&) = delete;

    void schema(std::string_view ext, std::string_view text) const {
        write(root_ / "config" / "header-editor" / (std::string(ext) + ".schema"), text);
    }
    // A file in the test's own folder.
    std::filesystem::path file(std::string_view name) const { return root_ / "files" / name; }
    static void write(const std::filesystem::path& path, std::string_view text) {
        // Binary mode keeps bytes and line endings exactly as given, so tests can also write text
        // that is not valid UTF-8.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

  private:
    std::filesystem::path root_;
    std::optional<std::string> old_;
};

} // namespace header_editor::testing
