// A throwaway folder for browser tests, removed afterwards.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace browser_test {

namespace fs = std::filesystem;

class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "browser-test-XXXXXX").string();
        // mkdtemp writes the unique name over the six X's in place, so it needs the mutable buffer
        // of pattern; root_ keeps its own copy.
        root_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        // Links are removed themselves, not what they point to.
        fs::remove_all(root_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& root() const { return root_; }
    fs::path file(const fs::path& relative, const std::string& text = "") const {
        fs::path path = root_ / relative;
        // Parents come first, since an ofstream does not create folders.
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    fs::path folder(const fs::path& relative) const {
        fs::create_directories(root_ / relative);
        return root_ / relative;
    }

  private:
    fs::path root_;
};

} // namespace browser_test
