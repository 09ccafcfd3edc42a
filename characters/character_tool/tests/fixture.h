// A throwaway working folder for each test: the process's working folder and TMPDIR point into
// it while the test runs and are restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

namespace character_test {

namespace fs = std::filesystem;

class InWorkingFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_cwd_ = fs::current_path();
        if (const char* t = std::getenv("TMPDIR")) previous_tmpdir_ = t;
        std::string pattern = (fs::temp_directory_path() / "character-core-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "work");
        fs::create_directories(root_ / "tmp");
        fs::current_path(root_ / "work");
        ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    }
    void TearDown() override {
        fs::current_path(previous_cwd_);
        if (previous_tmpdir_)
            ::setenv("TMPDIR", previous_tmpdir_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Writes `bytes` at `relative` (under the working folder unless absolute), making folders.
    static fs::path put(const fs::path& relative, const std::string& bytes) {
        if (relative.has_parent_path()) fs::create_directories(relative.parent_path());
        std::ofstream(relative, std::ios::binary) << bytes;
        return relative;
    }
    fs::path temp() const { return root_ / "tmp"; }

  private:
    fs::path root_;
    fs::path previous_cwd_;
    std::optional<std::string> previous_tmpdir_;
};

// A PNG file's bytes: the signature and the given chunks (type, data), CRCs left zero.
inline std::string png(std::initializer_list<std::pair<std::string, std::string>> chunks) {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    for (const auto& [type, data] : chunks) {
        const auto n = static_cast<std::uint32_t>(data.size());
        for (int shift = 24; shift >= 0; shift -= 8)
            out += static_cast<char>((n >> shift) & 0xFF);
        out += type + data + std::string(4, '\0');
    }
    return out;
}

} // namespace character_test
