#include "documents/shared_disk.h"
#include "documents/shared_document.h"
#include "documents/store.h"

#include "documents/tests/fixture.h"
#include "documents/tests/note.h"

#include <gtest/gtest.h>

namespace pellock::testing {

// A text that lends its stored form and keeps its undo history as steps; store() counts its calls.
struct Lent {
    using Error = std::string;
    std::string text;
    static inline int stores = 0;

    static std::expected<Lent, std::string> load(std::string_view bytes, const std::optional<std::filesystem::path>&) {
        return Lent{std::string(bytes)};
    }
    [[nodiscard]] std::string store() const {
        ++stores;
        return text;
    }
    [[nodiscard]] std::string_view stored_view() const { return text; }
};

} // namespace pellock::testing

template <>
struct pellock::history::Steps<pellock::testing::Lent>
    : pellock::history::TextSteps<pellock::testing::Lent, &pellock::testing::Lent::text> {};

// The raw shared document, which only a session makes elsewhere.
struct pellock::shared::Testing {
    template <FileFormat T> static SharedDocument<T> make(Document<T> document) {
        return SharedDocument<T>(std::move(document));
    }
    template <FileFormat T> static auto open(store::DocHandle entry) { return SharedDocument<T>::open(std::move(entry)); }
};

namespace pellock {
namespace {

using namespace pellock::testing;
using store::DocumentStore;
using Shared = shared::SharedDocument<Note>;

struct Store : ::testing::Test, FoldersWithCache {
    DocumentStore documents;

    Shared bind(const store::DocHandle& handle) {
        auto doc = shared::Testing::open<Note>(handle);
        EXPECT_TRUE(doc);
        return std::move(*doc);
    }
    static void edit(Shared& s, std::string text) {
        s.edit([&](Document<Note>& d) {
            d.value.text = std::move(text);
            d.pending_edit = true;
        });
    }
};

TEST_F(Store, equivalent_paths_share_one_entry_and_a_link_has_its_own) {
    fs::create_directories(dir / "a");
    fs::path old = fs::current_path();
    fs::current_path(dir.path);
    auto first = documents.open("a/../x.txt", "first");
    auto second = documents.open("./x.txt", "second");
    fs::current_path(old);
    EXPECT_TRUE(first.same_entry(second));
    EXPECT_EQ(second.read(), "first");
    EXPECT_EQ(first.path(), dir / "x.txt");

    put(dir / "x.txt", "first");
    fs::create_symlink(dir / "x.txt", dir / "link.txt");
    EXPECT_FALSE(documents.open(dir / "link.txt", "first").same_entry(first));
}

TEST_F(Store, versions_start_at_one_and_rise_only_on_changed_writes_through_the_store) {
    auto handle = documents.open(dir / "x.txt", "text");
    EXPECT_EQ(handle.version(), 1u);
    documents.write(dir / "x.txt", "text");
    EXPECT_EQ(handle.version(), 1u);
    documents.write(dir / "x.txt", "other");
    EXPECT_EQ(handle.version(), 2u);
    EXPECT_EQ(handle.read(), "other");
    handle.write("other");
    EXPECT_EQ(handle.version(), 3u);
    EXPECT_EQ(documents.write(dir / "fresh.txt", "new").version(), 1u);
}

TEST_F(Store, save_writes_the_text_and_keeps_the_version) {
    auto handle = documents.open(dir / "x.txt", "shared text");
    ASSERT_TRUE(handle.save());
    EXPECT_EQ(get(dir / "x.txt"), "shared text");
    EXPECT_EQ(handle.version(), 1u);
    EXPECT_FALSE(documents.open(dir / "none" / "y.txt", "").save());
}

TEST_F(Store, an_entry_nobody_holds_takes_the_text_read_from_disk_again) {
    auto held = documents.open(dir / "held.txt", "unsaved pane text");
    EXPECT_EQ(documents.open(dir / "held.txt", "disk text").read(), "unsaved pane text");

    documents.open(dir / "stale.txt", "old").write("old edit");
    // Nothing refers to the entry now; the file changed outside with no watcher on it.
    auto again = documents.open(dir / "stale.txt", "outside edit");
    EXPECT_EQ(again.read(), "outside edit");
    EXPECT_EQ(again.version(), 3u);
    // The same text read again changes nothing.
    std::uint64_t v = again.version();
    { auto unused = std::move(again); }
    EXPECT_EQ(documents.open(dir / "stale.txt", "outside edit").version(), v);
}

// Released, an entry a pane still holds keeps its unsaved text; one nobody holds is let go, and
// the next open starts it afresh.
TEST_F(Store, release_lets_go_only_of_an_entry_nobody_holds) {
    auto held = documents.open(dir / "held.txt", "disk");
    held.write("unsaved pane text");
    documents.release(dir / "held.txt");
    EXPECT_EQ(documents.open(dir / "held.txt", "disk").read(), "unsaved pane text");
    documents.open(dir / "left.txt", "old").write("old edit");
    documents.release(dir / "./left.txt");
    auto again = documents.open(dir / "left.txt", "read again");
    EXPECT_EQ(again.read(), "read again");
    EXPECT_EQ(again.version(), 1u);
}

TEST_F(Store, a_shared_document_has_the_entrys_normalised_path_and_is_watched) {
    put(dir / "x.txt", "x");
    auto handle = documents.open(dir / "sub/../x.txt", "x");
    Shared doc = bind(handle);
    EXPECT_EQ(doc.doc.path, dir / "x.txt");
    EXPECT_TRUE(doc.doc.watcher);
    EXPECT_EQ(doc.seen_version, 1u);
    EXPECT_FALSE(doc.doc.is_modified());
}

TEST_F(Store, an_outside_change_reaches_the_entry_through_a_clean_pane_and_asks_a_modified_one) {
    put(dir / "x.txt", "one");
    auto handle = documents.open(dir / "x.txt", "one");
    Shared a = bind(handle), b = bind(handle);
    put(dir / "x.txt", "two");
    ASSERT_TRUE(settle(dir.path));
    EXPECT_EQ(shared::poll_disk(a), DiskChange::Reloaded);
    EXPECT_EQ(a.doc.value.text, "two");
    EXPECT_FALSE(a.doc.is_modified());
    // The entry holds the file's text: the other pane follows, a later opener reads it.
    EXPECT_EQ(handle.read(), "two");
    EXPECT_FALSE(a.changed_elsewhere());
    ASSERT_TRUE(b.take_handle_version());
    EXPECT_EQ(documents.open(dir / "x.txt", "stale").read(), "two");

    edit(a, "mine");
    put(dir / "x.txt", "three");
    ASSERT_TRUE(settle(dir.path));
    EXPECT_EQ(shared::poll_disk(a), DiskChange::Conflict);
    EXPECT_EQ(a.doc.value.text, "mine");
    EXPECT_EQ(handle.read(), "mine");
    // Taking the file's version: clean, and handed on to the entry.
    ASSERT_TRUE(shared::reload_from_disk(a));
    EXPECT_EQ(a.doc.value.text, "three");
    EXPECT_FALSE(a.doc.is_modified());
    EXPECT_EQ(handle.read(), "three");
    EXPECT_FALSE(a.changed_elsewhere());

    put(dir / "x.txt", "!does not load");
    EXPECT_FALSE(shared::reload_from_disk(a));
    EXPECT_EQ(a.doc.value.text, "three");
}

TEST_F(Store, reopening_a_file_a_clean_pane_shows_takes_the_files_text) {
    auto handle = documents.open(dir / "x.txt", "old");
    Shared a = bind(handle);
    // The tool binds to what reopening gives, as opening does.
    a = bind(shared::reopen(a, documents, dir / "sub/../x.txt", "new"));
    EXPECT_EQ(a.doc.value.text, "new");
    EXPECT_EQ(handle.read(), "new");
    edit(a, "mine");
    EXPECT_EQ(shared::reopen(a, documents, dir / "x.txt", "newer").read(), "mine") << "unsaved edits win";
    EXPECT_EQ(shared::reopen(shared::Testing::make(Document<Note>(Note{"y"})), documents, dir / "x.txt", "newer").read(), "mine");
}

TEST_F(Store, a_clean_pane_takes_another_panes_edit) {
    auto handle = documents.open(dir / "x.txt", "start");
    Shared a = bind(handle), b = bind(handle);
    edit(a, "from a");
    EXPECT_EQ(handle.version(), 2u);
    ASSERT_TRUE(b.changed_elsewhere());
    ASSERT_TRUE(b.take_handle_version());
    EXPECT_EQ(b.doc.value.text, "from a");
    EXPECT_FALSE(b.doc.is_modified());
    EXPECT_TRUE(a.doc.is_modified());
    EXPECT_FALSE(a.changed_elsewhere());
}

TEST_F(Store, a_modified_pane_does_not_publish_over_a_newer_version_until_it_overwrites) {
    auto handle = documents.open(dir / "x.txt", "start");
    Shared a = bind(handle), b = bind(handle);
    b.doc.value.text = "from b";
    b.doc.pending_edit = true;
    edit(a, "from a");
    b.publish_changes();
    EXPECT_EQ(handle.read(), "from a");
    EXPECT_TRUE(b.changed_elsewhere());

    b.overwrite_handle();
    EXPECT_EQ(handle.read(), "from b");
    EXPECT_EQ(handle.version(), 3u);
    // A, offered the choice, takes the other version and drops its own edit.
    EXPECT_TRUE(a.changed_elsewhere());
    ASSERT_TRUE(a.take_handle_version());
    EXPECT_EQ(a.doc.value.text, "from b");
}

TEST_F(Store, publishing_an_unchanged_text_raises_no_version) {
    auto handle = documents.open(dir / "x.txt", "same");
    Shared a = bind(handle);
    a.publish_changes();
    EXPECT_EQ(handle.version(), 1u);
    EXPECT_EQ(a.seen_version, 1u);
}

TEST_F(Store, a_text_that_does_not_load_is_not_taken) {
    auto handle = documents.open(dir / "x.txt", "fine");
    Shared a = bind(handle);
    handle.write("!broken");
    EXPECT_FALSE(a.take_handle_version());
    EXPECT_EQ(a.doc.value.text, "fine");
    EXPECT_TRUE(a.changed_elsewhere());
    EXPECT_FALSE(shared::Testing::open<Note>(handle));
}

TEST_F(Store, an_unbound_document_neither_publishes_nor_takes) {
    Shared a = shared::Testing::make(Document<Note>(Note{"alone"}));
    a.publish_changes();
    EXPECT_FALSE(a.take_handle_version());
    EXPECT_FALSE(a.changed_elsewhere());
    EXPECT_EQ(a.seen_version, 0u);
}

TEST_F(Store, attach_to_an_entry_with_the_same_text_writes_nothing) {
    Shared a = shared::Testing::make(Document<Note>(Note{"text"}));
    auto handle = documents.open(dir / "x.txt", "text");
    handle.write("text");
    a.attach(handle);
    EXPECT_EQ(handle.version(), 2u);
    EXPECT_EQ(a.seen_version, 2u);
    EXPECT_EQ(a.doc.path, dir / "x.txt");

    // After a save under a new path the store takes the text and the document binds to it.
    auto other = documents.write(dir / "y.txt", "text");
    a.attach(other);
    EXPECT_EQ(other.version(), 1u);
    edit(a, "edited");
    EXPECT_EQ(other.read(), "edited");
    EXPECT_EQ(handle.read(), "text");
}

TEST_F(Store, a_lent_stepped_text_commits_and_publishes_without_building_its_stored_form) {
    auto handle = documents.open(dir / "l.txt", "alpha beta");
    auto opened = shared::Testing::open<Lent>(handle);
    ASSERT_TRUE(opened);
    auto& s = *opened;
    Lent::stores = 0;
    auto edit = [&](std::string text) {
        s.doc.value.text = std::move(text);
        s.doc.pending_edit = true;
        s.doc.commit();
        s.publish_changes();
    };
    edit("alpha gamma beta");
    EXPECT_EQ(handle.read(), "alpha gamma beta");
    EXPECT_EQ(handle.version(), 2u);
    EXPECT_EQ(s.doc.history.size(), 2u);
    edit("alpha gamma beta");
    EXPECT_EQ(handle.version(), 2u) << "nothing changed";
    EXPECT_EQ(s.doc.history.size(), 2u) << "no step for an edit that changed nothing";
    edit("alpha");
    EXPECT_EQ(handle.read(), "alpha");
    EXPECT_EQ(Lent::stores, 0);

    ASSERT_TRUE(s.doc.undo());
    EXPECT_EQ(s.doc.value.text, "alpha gamma beta");
    ASSERT_TRUE(s.doc.undo());
    EXPECT_EQ(s.doc.value.text, "alpha beta");
    EXPECT_FALSE(s.doc.is_modified());
    s.publish_changes();
    EXPECT_EQ(handle.read(), "alpha beta");
    ASSERT_TRUE(s.doc.redo());
    EXPECT_EQ(s.doc.value.text, "alpha gamma beta");
}

// Offers in order to one entry: each changed span is checked within whole characters, and a
// text that is not UTF-8 leaves the entry as it was.
TEST_F(Store, only_utf8_text_is_offered_and_a_change_is_checked_within_whole_characters) {
    using store::Offered;
    auto handle = documents.open(dir / "u.txt", "caf\xc3\xa9 ok");
    struct Case {
        const char* offered;
        Offered expected;
    };
    const Case cases[] = {
        {"caf\xc3\xa9 ok", Offered::Unchanged},
        {"caf\xc3\xa9 ok!", Offered::Written},
        {"caf\xc3\xa8 ok!", Offered::Written},    // only a continuation byte differs
        {"caf\xc3" "A ok!", Offered::NotUtf8},     // the changed byte alone is ASCII
        {"caf\xa8 ok!", Offered::NotUtf8},        // the lead byte gone
        {"caf\xc3 ok!", Offered::NotUtf8},        // the continuation byte gone
        {"caf\xc3\xa8\xa8 ok!", Offered::NotUtf8}, // one continuation byte too many
        {"caf\xc3\xa8 ok!\xf0\x9f\x98", Offered::NotUtf8},
        {"caf\xc3\xa8 ok!\xf0\x9f\x98\x80", Offered::Written},
        {"\xf0\x9f\x98\x80" "caf\xc3\xa8 ok!\xf0\x9f\x98\x80", Offered::Written},
        {"\x9f\x98\x80" "caf\xc3\xa8 ok!\xf0\x9f\x98\x80", Offered::NotUtf8},
        {"", Offered::Written},
        {"\xff", Offered::NotUtf8},
    };
    std::string held = "caf\xc3\xa9 ok";
    std::uint64_t version = handle.version();
    for (const Case& c : cases) {
        EXPECT_EQ(handle.offer_utf8(c.offered), c.expected) << c.offered;
        if (c.expected == Offered::Written) {
            held = c.offered;
            ++version;
        }
        EXPECT_EQ(handle.read(), held) << c.offered;
        EXPECT_EQ(handle.version(), version) << c.offered;
    }

    // Text written by other means is checked whole before the next offer.
    handle.write("\xff tail");
    EXPECT_EQ(handle.offer_utf8("\xff tail!"), Offered::NotUtf8);
    handle.write("tail");
    EXPECT_EQ(handle.offer_utf8("tail!"), Offered::Written);
    EXPECT_EQ(handle.read(), "tail!");
}

// A text offered as its change from the held one is made only against the text it was made from:
// a change of another size of text, or out of its bounds, or before the held text was ever checked
// whole, leaves the entry alone for a whole offer; within whole characters it is checked as one.
TEST_F(Store, a_change_is_offered_only_against_the_text_it_was_made_from) {
    using store::Offered;
    using store::StoredChange;
    auto handle = documents.open(dir / "c.txt", "one\ncaf\xc3\xa9\nthree\n");
    EXPECT_EQ(handle.offer_change({4, 5, 16, "cafe\n"}), Offered::Mismatch); // never checked whole
    EXPECT_EQ(handle.offer_utf8("one\ncaf\xc3\xa9\nthree\n"), Offered::Unchanged);
    EXPECT_EQ(handle.offer_utf8("one\ncaf\xc3\xa9\nthree!\n"), Offered::Written);
    struct Case {
        StoredChange change;
        Offered expected;
        const char* after; // what the entry holds then
    };
    const Case cases[] = {
        {{4, 6, 17, "caf\xc3\xa9\n"}, Offered::Unchanged, "one\ncaf\xc3\xa9\nthree!\n"},
        {{4, 6, 16, "x\n"}, Offered::Mismatch, "one\ncaf\xc3\xa9\nthree!\n"},  // another size
        {{12, 6, 17, "x\n"}, Offered::Mismatch, "one\ncaf\xc3\xa9\nthree!\n"}, // past the end
        {{7, 1, 17, "e"}, Offered::NotUtf8, "one\ncaf\xc3\xa9\nthree!\n"},   // cuts the é
        {{4, 6, 17, "tw\xc3\xb6\nand\n"}, Offered::Written, "one\ntw\xc3\xb6\nand\nthree!\n"},
        {{7, 1, 20, "\xb8"}, Offered::Written, "one\ntw\xc3\xb8\nand\nthree!\n"}, // one continuation byte
        {{0, 0, 20, ""}, Offered::Unchanged, "one\ntw\xc3\xb8\nand\nthree!\n"},
    };
    std::uint64_t version = handle.version();
    for (const Case& c : cases) {
        EXPECT_EQ(handle.offer_change(c.change), c.expected) << c.after;
        if (c.expected == Offered::Written) ++version;
        EXPECT_EQ(handle.read(), c.after);
        EXPECT_EQ(handle.version(), version) << c.after;
    }
}

// An entry opened with a shared text holds it without a copy, and edits it in place only while
// no one else holds it: the opener's text stays what the file held.
TEST_F(Store, an_entry_edits_a_text_it_shares_as_its_own_copy) {
    using store::Offered;
    auto read = std::make_shared<std::string>("one\ntwo\n");
    auto handle = documents.open(dir / "s.txt", read);
    EXPECT_EQ(handle.offer_utf8("one\ntwo!\n"), Offered::Written);
    EXPECT_EQ(handle.offer_change({0, 3, 9, "ONE"}), Offered::Written);
    EXPECT_EQ(handle.read(), "ONE\ntwo!\n");
    EXPECT_EQ(*read, "one\ntwo\n");

    // Written back through the store (a clean pane opening its file again), it is shared again.
    auto again = std::make_shared<std::string>("again\n");
    auto same = documents.write(dir / "s.txt", again);
    EXPECT_TRUE(same.same_entry(handle));
    EXPECT_EQ(handle.offer_utf8("again!\n"), Offered::Written);
    EXPECT_EQ(*again, "again\n");
    again.reset();
    EXPECT_EQ(handle.offer_utf8("again!!\n"), Offered::Written);
    EXPECT_EQ(handle.read(), "again!!\n");
}

// A printer of a fixed text that counts its prints.
struct Reprint final : store::TextPrinter {
    std::string text;
    mutable int prints = 0;
    explicit Reprint(std::string text) : text(std::move(text)) {}
    std::string print() const override {
        ++prints;
        return text;
    }
};

TEST_F(Store, a_dropped_text_is_printed_once_when_next_needed_and_the_version_stays) {
    using store::Offered;
    auto handle = documents.open(dir / "d.txt", "one\ntwo\n");
    // Each way in to the text prints it back, then the entry holds it again.
    const std::function<void(const store::DocHandle&)> uses[] = {
        [](const store::DocHandle& h) { EXPECT_EQ(h.read(), "one\ntwo\n"); },
        [](const store::DocHandle& h) { EXPECT_TRUE(h.holds("one\ntwo\n")); },
        [](const store::DocHandle& h) { EXPECT_EQ(h.offer_utf8("one\ntwo\n"), Offered::Unchanged); },
        [](const store::DocHandle& h) { ASSERT_TRUE(h.save()); },
    };
    const std::uint64_t version = handle.version();
    for (const auto& use : uses) {
        auto printer = std::make_shared<Reprint>("one\ntwo\n");
        ASSERT_TRUE(handle.drop_text(printer));
        const int dropped = printer->prints; // a build with checks compares the print
        EXPECT_FALSE(handle.drop_text(std::make_shared<Reprint>("one\ntwo\n"))) << "dropped already";
        use(handle);
        use(handle);
        EXPECT_EQ(printer->prints, dropped + 1);
        EXPECT_EQ(handle.version(), version);
    }
    EXPECT_EQ(get(dir / "d.txt"), "one\ntwo\n");
    // A change made against the dropped text applies to it; a write replaces it unprinted.
    EXPECT_EQ(handle.offer_utf8("one\n2\n"), Offered::Written);
    ASSERT_TRUE(handle.drop_text(std::make_shared<Reprint>("one\n2\n")));
    EXPECT_EQ(handle.offer_change({4, 1, 6, "two"}), Offered::Written);
    EXPECT_EQ(handle.read(), "one\ntwo\n");
    auto printer = std::make_shared<Reprint>("one\ntwo\n");
    ASSERT_TRUE(handle.drop_text(printer));
    const int dropped = printer->prints;
    handle.write("three\n");
    EXPECT_EQ(handle.read(), "three\n");
    EXPECT_EQ(printer->prints, dropped);
}

} // namespace
} // namespace pellock
