#include "platform/trash/trash.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A private data home beside the files, so the home trash lies on their file system. gio reads the
// variable once, so every test in this program shares it.
struct Root {
    fs::path path = fs::temp_directory_path() / ("trash-test-" + std::to_string(::getpid()));
    Root() {
        fs::create_directories(path / "data");
        ::setenv("XDG_DATA_HOME", (path / "data").c_str(), 1);
    }
    ~Root() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

const fs::path& test_root() {
    static const Root root;
    return root.path;
}

TEST(Trash, MovesAFileAndAFolderIntoTheHomeTrash) {
    fs::path root = test_root();
    fs::path file = root / "hero.track";
    std::ofstream(file) << "x";
    fs::create_directories(root / "assets" / "deep");
    std::ofstream(root / "assets" / "deep" / "a.png") << "y";

    ASSERT_TRUE(trash::move_to_trash(file).has_value());
    ASSERT_TRUE(trash::move_to_trash(root / "assets").has_value());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(root / "assets"));
    EXPECT_TRUE(fs::exists(root / "data" / "Trash" / "files" / "hero.track"));
    EXPECT_TRUE(fs::exists(root / "data" / "Trash" / "files" / "assets" / "deep" / "a.png"));
}

TEST(Trash, AMissingEntryIsAFailureWithText) {
    auto result = trash::move_to_trash(test_root() / "never-there");
    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(result.error().message.empty());
}

} // namespace
