/*
 * Tests the mapping and whole-file reading of base/files.h against real files. Each test gets a
 * folder that SetUp makes and TearDown removes with all its contents, so files written by one test
 * are not seen by the next. Both test suites share the one fixture class.
 */
#include "base/files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class MappedFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's folder.
        dir_ = fs::temp_directory_path() / ("base_files_test_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path write(const char* name, const std::string& bytes) {
        const fs::path path = dir_ / name;
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before its path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    fs::path dir_;
};

TEST_F(MappedFileTest, maps_the_whole_file_read_only) {
    // The length 9 keeps the zero byte and "data"; without it the string would end after "font".
    const std::string bytes = std::string("font\0data", 9) + std::string(10000, 'x');
    auto file = base::MappedFile::open(write("a.ttf", bytes));
    ASSERT_TRUE(file) << file.error();
    ASSERT_EQ(file->bytes().size(), bytes.size());
    EXPECT_EQ(std::memcmp(file->bytes().data(), bytes.data(), bytes.size()), 0);
    base::MappedFile moved = std::move(*file);
    // A moved-from file may still be asked for its bytes, and has none.
    EXPECT_TRUE(file->bytes().empty());
    EXPECT_EQ(moved.bytes().size(), bytes.size());
}

TEST_F(MappedFileTest, reads_the_same_bytes_after_handing_its_pages_back) {
    // 12305 bytes: three blocks of 4096 and a partly filled last one.
    std::string bytes(3 * 4096 + 17, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 31 % 251);
    auto file = base::MappedFile::open(write("b.ttf", bytes));
    ASSERT_TRUE(file) << file.error();
    // Reads every page once before they are handed back, so the comparison after release_pages has
    // to get them anew.
    ASSERT_EQ(std::memcmp(file->bytes().data(), bytes.data(), bytes.size()), 0);
    file->release_pages();
    EXPECT_EQ(std::memcmp(file->bytes().data(), bytes.data(), bytes.size()), 0);
    base::MappedFile moved = std::move(*file);
    file->release_pages(); // nothing mapped any more: nothing to hand back
    EXPECT_EQ(std::memcmp(moved.bytes().data(), bytes.data(), bytes.size()), 0);
}

TEST_F(MappedFileTest, refuses_what_it_cannot_map_with_the_reason) {
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        fs::path path;
        std::size_t cap;
        std::string error;
    } cases[] = {
        {dir_ / "missing", base::default_read_cap, std::strerror(ENOENT)},
        {dir_, base::default_read_cap, "not a regular file"},
        {fifo, base::default_read_cap, "not a regular file"}, // refused without waiting for a writer
        {write("empty", ""), base::default_read_cap, "empty file"},
        {write("big", "12345"), 4, "file too large"},
    };
    for (const auto& c : cases) {
        auto file = base::MappedFile::open(c.path, c.cap);
        ASSERT_FALSE(file) << c.path;
        EXPECT_EQ(file.error(), c.error) << c.path;
    }
    // The cap is inclusive: the same 5 bytes that a cap of 4 refuses pass with 5.
    EXPECT_TRUE(base::MappedFile::open(dir_ / "big", 5));
}

using ReadFileTest = MappedFileTest;

TEST_F(ReadFileTest, whole_file_reads_refuse_a_fifo_without_waiting_for_a_writer) {
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Both functions need the same signature, or the braced list has no single type.
    for (auto read : {&base::read_file, &base::read_regular_file}) {
        // The read runs on its own thread, so that one that blocks shows as a timeout and not as a
        // hung test.
        auto result = std::async(std::launch::async, [&] { return read(fifo, base::default_read_cap); });
        const bool waited = result.wait_for(std::chrono::seconds(5)) == std::future_status::timeout;
        // Needed before get(), which would otherwise wait forever on a blocked read.
        if (waited) ::close(::open(fifo.c_str(), O_WRONLY)); // a writer lets the reader go
        EXPECT_FALSE(waited);
        const auto text = result.get();
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error(), "not a regular file");
    }
}

} // namespace
