/*
 * Exercises watchers against real files in temporary folders. Events reach a watcher's flag from a
 * reader thread, so a test changes files, waits with settle or eventually, and only then reads the
 * flag. Reading with take_changed also clears it, which lets one test check several changes in
 * turn.
 */
#include "platform/watch/watch.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace pellock::watch {
namespace {

namespace fs = std::filesystem;

// Declared before the watchers in a test, so it is destroyed after them. The destructor takes an
// error code because a failed removal must not throw there.
struct Folder {
    fs::path path;
    Folder() {
        std::string tmpl = (fs::temp_directory_path() / "watch-test-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
        path = tmpl;
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path operator/(const fs::path& p) const { return path / p; }
};

// The temporary stream closes within the statement, so the write's events are queued before put
// returns.
void put(const fs::path& p, const char* text) {
    std::ofstream(p, std::ios::trunc) << text;
}

// Stops at the first true, since done may clear what it reads, as take_changed does.
bool eventually(const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// The notifier delivers in order: once a marker's event arrived, every earlier one has too.
void settle(const fs::path& folder) {
    // The probe must listen before the marker is written, or its event would be missed.
    auto probe = Watcher::create(folder / ".marker");
    ASSERT_TRUE(probe);
    put(folder / ".marker", "x");
    ASSERT_TRUE(eventually([&] { return probe->take_changed(); }));
}

TEST(Watcher, no_watcher_without_a_file_name_or_a_folder) {
    // The first two paths fail in split, with an empty name and with "..". The others fail when
    // the folder is added: one is missing, one is a plain file, which IN_ONLYDIR refuses.
    EXPECT_FALSE(Watcher::create("/"));
    EXPECT_FALSE(Watcher::create("/tmp/.."));
    EXPECT_FALSE(Watcher::create("/no/such/folder/file.txt"));
    Folder dir;
    put(dir / "plain", "not a folder");
    EXPECT_FALSE(Watcher::create(dir / "plain" / "x.txt"));
}

TEST(Watcher, reports_changes_naming_the_file_only) {
    Folder dir;
    fs::create_directory(dir / "sub");
    auto w = Watcher::create(dir / "c.txt");
    ASSERT_TRUE(w);
    put(dir / "d.txt", "other file");
    put(dir / "sub" / "c.txt", "same name, other folder");
    // Without this wait, a false below could just mean that the events had not arrived yet.
    settle(dir.path);
    EXPECT_FALSE(w->take_changed());

    put(dir / "c.txt", "created");
    settle(dir.path);
    EXPECT_TRUE(w->take_changed());

    // Writing c.txt.new raises nothing for c.txt; the report comes from the rename onto the
    // watched name.
    put(dir / "c.txt.new", "replacement");
    fs::rename(dir / "c.txt.new", dir / "c.txt");
    settle(dir.path);
    EXPECT_TRUE(w->take_changed());

    // The document learns that its file is gone.
    fs::remove(dir / "c.txt");
    settle(dir.path);
    EXPECT_TRUE(w->take_changed());
}

TEST(Watcher, a_folder_watcher_hears_entries_come_and_go_but_not_deeper) {
    Folder dir;
    fs::create_directory(dir / "sub");
    EXPECT_FALSE(Watcher::create_for_folder(dir / "missing"));
    auto w = Watcher::create_for_folder(dir.path);
    ASSERT_TRUE(w);
    auto changed = [&] { return w->take_changed(); };
    put(dir / "new.txt", "x");
    EXPECT_TRUE(eventually(changed)) << "a created file";
    fs::rename(dir / "new.txt", dir / "renamed.txt");
    EXPECT_TRUE(eventually(changed)) << "a renamed file";
    fs::remove(dir / "renamed.txt");
    EXPECT_TRUE(eventually(changed)) << "a removed file";
    // A write or a rename is several events, which the reader may take apart: what is still coming
    // of them is taken before the subfolder's file is written.
    for (int quiet = 0; quiet < 5;) {
        // Five quiet looks in a row, about 100 ms, end the loop; any change starts the count
        // again.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        quiet = changed() ? 0 : quiet + 1;
    }
    auto sub = Watcher::create_for_folder(dir / "sub");
    ASSERT_TRUE(sub);
    put(dir / "sub" / "deep.txt", "x");
    // Once the subfolder's watcher has heard the write, the false below is not merely an early
    // look.
    EXPECT_TRUE(eventually([&] { return sub->take_changed(); }));
    EXPECT_FALSE(w->take_changed()) << "an entry of a subfolder is the subfolder's";
}

TEST(Watcher, a_bare_name_watches_the_current_folder) {
    Folder dir;
    fs::path old = fs::current_path();
    fs::current_path(dir.path);
    auto w = Watcher::create("bare.txt");
    // Only the trailing "/." is stripped, leaving "./sub/.." as the folder. The system resolves
    // that through sub, which does not exist, so there is no watcher.
    auto dotted = Watcher::create("./sub/../bare.txt/.");
    // Restored before the assertions, so a failing one cannot leave later tests in a removed
    // folder. The watch stays on the folder it was opened for.
    fs::current_path(old);
    ASSERT_TRUE(w);
    put(dir / "bare.txt", "x");
    settle(dir.path);
    EXPECT_TRUE(w->take_changed());
    EXPECT_FALSE(dotted);
}

TEST(Watcher, many_events_give_one_report_and_rearm_gives_one_more) {
    Folder dir;
    auto w = Watcher::create(dir / "c.txt");
    ASSERT_TRUE(w);
    for (int i = 0; i < 10; ++i)
        put(dir / "c.txt", "again");
    settle(dir.path);
    EXPECT_TRUE(w->take_changed());
    EXPECT_FALSE(w->take_changed());
    // Sets the flag without any file event.
    w->rearm();
    EXPECT_TRUE(w->take_changed());
    EXPECT_FALSE(w->take_changed());
}

TEST(Watcher, watchers_of_one_file_and_one_folder_are_independent) {
    Folder dir;
    auto a = Watcher::create(dir / "c.txt");
    auto b = Watcher::create(dir / "c.txt");
    auto other = Watcher::create(dir / "e.txt");
    ASSERT_TRUE(a && b && other);
    put(dir / "c.txt", "x");
    settle(dir.path);
    EXPECT_TRUE(a->take_changed());
    EXPECT_TRUE(b->take_changed());
    EXPECT_FALSE(other->take_changed());

    // Dropping one keeps the folder's watch for the others.
    a.reset();
    // Three watchers counted on the folder are now two, and the inotify watch is removed only at
    // zero. The list for c.txt still holds b's flag.
    put(dir / "c.txt", "y");
    put(dir / "e.txt", "z");
    settle(dir.path);
    EXPECT_TRUE(b->take_changed());
    EXPECT_TRUE(other->take_changed());
}

TEST(Watcher, a_moved_watcher_keeps_its_flag) {
    Folder dir;
    auto w = Watcher::create(dir / "c.txt");
    ASSERT_TRUE(w);
    // The notifier keeps a pointer to the flag, which lives in the heap-allocated subscription, so
    // moving the watcher leaves its address unchanged. The emptied w has nothing to unsubscribe.
    Watcher moved = std::move(*w);
    w.reset();
    put(dir / "c.txt", "x");
    settle(dir.path);
    EXPECT_TRUE(moved.take_changed());
}

TEST(Watcher, thousands_of_watchers_use_one_reader_thread) {
    Folder dir;
    std::vector<Watcher> watchers;
    for (int i = 0; i < 2000; ++i) {
        // Spreads 2000 names over 20 folders, 100 in each. The first 20 rounds find their folder
        // missing, create it and try again.
        auto w = Watcher::create(dir / ("f" + std::to_string(i % 20)) / ("n" + std::to_string(i)));
        if (i < 20) {
            EXPECT_FALSE(w);
            fs::create_directory(dir / ("f" + std::to_string(i)));
            w = Watcher::create(dir / ("f" + std::to_string(i % 20)) / ("n" + std::to_string(i)));
        }
        ASSERT_TRUE(w) << i;
        watchers.push_back(std::move(*w));
    }
    EXPECT_EQ(running_readers(), 1u);
    // Steps of 7 reach all 20 folders but only some names in each, so a flag raised for the wrong
    // name shows up below.
    for (int i = 0; i < 2000; i += 7)
        put(dir / ("f" + std::to_string(i % 20)) / ("n" + std::to_string(i)), "x");
    for (int f = 0; f < 20; ++f)
        settle(dir / ("f" + std::to_string(f)));
    for (int i = 0; i < 2000; ++i)
        EXPECT_EQ(watchers[i].take_changed(), i % 7 == 0) << i;
}

TEST(Watcher, a_removed_folder_ends_its_watch_quietly) {
    Folder dir;
    fs::create_directory(dir / "gone");
    auto w = Watcher::create(dir / "gone" / "c.txt");
    ASSERT_TRUE(w);
    fs::remove_all(dir / "gone");
    // The marker comes after the removal's IN_IGNORED event, so the notifier has dropped the old
    // descriptor by now.
    settle(dir.path);
    fs::create_directory(dir / "gone");
    auto again = Watcher::create(dir / "gone" / "c.txt");
    ASSERT_TRUE(again);
    // Releasing the old watcher late finds its descriptor gone and must not disturb the new watch.
    w.reset();
    put(dir / "gone" / "c.txt", "x");
    settle(dir / "gone");
    EXPECT_TRUE(again->take_changed());
}

TEST(WatcherDeathTest, the_reader_thread_is_stopped_at_exit) {
    // This style runs the child as a fresh process, so it does not inherit a notifier whose reader
    // thread was lost in a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Only the exit handler can give 0, when no reader is left; 7 means one still runs, 5 that
    // none started, and 3 that the handler did not end the process.
    EXPECT_EXIT(
        {
            // Runs after the notifier's holder is destroyed, since it is registered before it exists.
            std::atexit([] { std::_Exit(running_readers() == 0 ? 0 : 7); });
            // Left alive on purpose, as a document in a static might be.
            new Watcher(std::move(*Watcher::create(fs::temp_directory_path() / "x.txt")));
            if (running_readers() != 1) std::_Exit(5);
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace pellock::watch
