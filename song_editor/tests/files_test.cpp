// The Song tool's file side on real files: opening, conversion, outside changes and their
// answers, saving, import links and their usage, documents from a URL, the settings file and
// the catalog.
#include <gtest/gtest.h>

#include <random>
#include <unistd.h>

#include "base/paths.h"
#include "documents/line_ending.h"
#include "documents/tests/fixture.h"
#include "platform/http/tests/loopback_server.h"
#include "song_editor/io.h"
#include "song_editor/tests/app_fixture.h"

namespace {

using namespace melvarn;
using pellock::testing::get;
using pellock::testing::put;
using pellock::testing::ScopedEnv;
using pellock::testing::TempDir;
namespace fs = std::filesystem;

using melvarn_test::edit_tempo;
using melvarn_test::make_app;

std::string song_text(float bpm, const std::string& sound = "s1") {
    return fmt::format("# Songs\n\n## a\n@tempo {}\n@layer l\n\n# Layers\n\n## l\n{} 0 0 1\n\n# Sounds\n\n## s1\nsine 1\n", bpm,
                       sound);
}

// The watcher's flag, set as the notifier would after a write.
void file_changed(document::DocumentState& tab) {
    ASSERT_TRUE(tab.doc.document().watcher);
    tab.doc.with_document([](auto& d) { d.watcher->rearm(); });
}

TEST(OpenFiles, outcomes_of_opening_a_path) {
    TempDir dir;
    put(dir / "a.track", song_text(90));
    fs::create_symlink(dir / "a.track", dir / "link.track");
    put(dir / "bad.track", std::string("\xff\xfe", 2));
    put(dir / "broken.track", "@nonsense-directive here\n");
    auto app = make_app();
    io::load_path(*app, dir / "a.track");
    EXPECT_EQ(app->status, "Loaded a.track");
    EXPECT_EQ(app->documents.size(), 1u);
    EXPECT_EQ(app->song().tempo.bpm, 90);
    EXPECT_FALSE(app->live.is_modified());
    edit_tempo(*app, 100);
    io::load_path(*app, dir / "link.track");
    EXPECT_EQ(app->status, "Switched to a.track");
    EXPECT_EQ(app->song().tempo.bpm, 100);
    for (const char* name : {"missing.track", "bad.track", "broken.track"}) {
        io::load_path(*app, dir / name);
        EXPECT_TRUE(app->status->starts_with("Open failed: ")) << name << ": " << *app->status;
        EXPECT_EQ(app->documents.size(), 1u);
    }
}

// The store's entry of a file the song prints as it is does without its text until someone reads
// it, and then reads it exactly; any other file's text it keeps.
TEST(OpenFiles, a_file_as_its_song_prints_it_is_not_held_by_the_store_as_well) {
    struct Fixed final : pellock::store::TextPrinter {
        std::string text;
        explicit Fixed(std::string text) : text(std::move(text)) {}
        std::string print() const override { return text; }
    };
    TempDir dir;
    const std::string printed = format::Track(*format::parse(song_text(90))).stored_text().str();
    struct Case {
        std::string text;
        bool dropped;
    };
    const Case cases[] = {
        {printed, true},
        {printed + "\n", false},
        {pellock::with_line_ending(printed, pellock::LineEnding::Crlf), false},
    };
    int index = 0;
    for (const Case& c : cases) {
        const fs::path path = dir / fmt::format("p{}.track", index++);
        put(path, c.text);
        auto app = make_app();
        io::load_path(*app, path);
        const auto& entry = app->live.doc.handle();
        ASSERT_TRUE(entry) << c.text;
        // Dropped already, the entry takes no printer; holding its text, it takes one of that text.
        EXPECT_EQ(entry->drop_text(std::make_shared<Fixed>(c.text)), !c.dropped) << c.text;
        EXPECT_EQ(entry->read(), c.text);
    }
}

// The open reads the song from the document it parsed for the format check: the song, or the
// failure, is the one the text alone gives.
TEST(OpenFiles, an_opened_file_holds_the_song_its_text_gives) {
    TempDir dir;
    put(dir / "other.track", "# Sounds\n\n## s2\nsine 2\n");
    const std::string texts[] = {
        song_text(90),
        "   @import other.track\n" + song_text(80, "s2"),
        "# Sounds\n\n\n## s1\nsine 1\n\n# Songs\n\n## a\n@tempo 70\n",
        "@tempo 3\n" + song_text(90),
        "# Layers\n\nstray\n\n## l\ns1 0 0 1\n",
    };
    int index = 0;
    for (const std::string& text : texts) {
        const fs::path path = dir / fmt::format("t{}.track", index++);
        put(path, text);
        auto app = make_app();
        io::load_path(*app, path);
        auto song = format::parse_resolved(text, dir.path);
        if (!song) {
            EXPECT_EQ(app->status, "Open failed: parse error: " + song.error().message()) << text;
            continue;
        }
        ASSERT_TRUE(app->live.path()) << text << ": " << app->status.value_or("");
        const format::Track expected(std::move(*song));
        EXPECT_EQ(app->live.doc.value().stored_text().str(), expected.stored_text().str()) << text;
    }
}

TEST(OpenFiles, an_old_file_is_converted_beside_it_and_never_through_a_planted_link) {
    TempDir dir;
    const std::string old_text = "@tempo 90\n# Layers\n\n## drums\nkick 0 0 1\n";
    put(dir / "old.txt", old_text);
    auto app = make_app();
    io::load_path(*app, dir / "old.txt");
    EXPECT_EQ(app->status, "old.txt is from before 0.20 — convert it to open it");
    ASSERT_TRUE(app->pending_upgrade);
    EXPECT_EQ(io::upgrade_target(dir / "old.txt"), dir / "old_upgraded.track");
    fs::create_symlink(dir / "elsewhere.track", dir / "old_upgraded.track");
    io::accept_upgrade(*app);
    EXPECT_EQ(app->status, "old_upgraded.track exists already — move it away first");
    EXPECT_FALSE(fs::exists(dir / "elsewhere.track"));
    EXPECT_FALSE(app->pending_upgrade);
    fs::remove(dir / "old_upgraded.track");
    io::load_path(*app, dir / "old.txt");
    io::accept_upgrade(*app);
    EXPECT_TRUE(app->status->starts_with("Loaded old_upgraded.track")) << *app->status;
    EXPECT_EQ(app->song().active_song, "old");
    EXPECT_EQ(get(dir / "old.txt"), old_text);
    io::load_path(*app, dir / "old.txt");
    io::leave_upgrade(*app);
    EXPECT_EQ(app->status, "old.txt was left as it is");
    // An old file in CRLF is converted in CRLF.
    std::string crlf_text = old_text;
    for (std::size_t at = 0; (at = crlf_text.find('\n', at)) != std::string::npos; at += 2) crlf_text.insert(at, 1, '\r');
    put(dir / "crlf.txt", crlf_text);
    io::load_path(*app, dir / "crlf.txt");
    io::accept_upgrade(*app);
    const std::string converted = get(dir / "crlf_upgraded.track");
    EXPECT_NE(converted.find("\r\n"), std::string::npos) << converted;
    EXPECT_EQ(pellock::line_ending_of(converted), pellock::LineEnding::Crlf) << converted;
}

TEST(OpenFiles, reopening_a_closed_file_shows_its_disk_text) {
    TempDir dir;
    put(dir / "a.track", song_text(90));
    auto app = make_app();
    io::load_path(*app, dir / "a.track");
    edit_tempo(*app, 140); // published to the tool's store
    app->close_document(0);
    io::load_path(*app, dir / "a.track");
    EXPECT_EQ(app->song().tempo.bpm, 90);
    EXPECT_FALSE(app->live.is_modified());
}

TEST(OpenFiles, imports_open_in_the_background_once_even_in_a_cycle) {
    TempDir dir;
    put(dir / "a.track", "@import b.track\n" + song_text(90));
    put(dir / "b.track", "@import a.track\n@import missing.track\n# Sounds\n\n## bell\nsine 1\n");
    auto app = make_app();
    io::load_path(*app, dir / "a.track");
    ASSERT_EQ(app->documents.size(), 2u);
    EXPECT_EQ(app->active_document, 0u);
    EXPECT_TRUE(app->documents[1].opened_for_import);
    EXPECT_EQ(app->documents[1].title(), "b.track");
    io::activate_import(*app, "b.track");
    EXPECT_EQ(app->active_document, 1u);
    EXPECT_EQ(app->document_title(1), "b.track");
}

TEST(OutsideChanges, clean_reloads_modified_conflicts_and_both_answers) {
    TempDir dir;
    put(dir / "a.track", song_text(90));
    auto app = make_app();
    io::load_path(*app, dir / "a.track");
    const std::string saved = get(dir / "a.track");
    app->status.reset();
    // The same bytes again: nothing to report.
    put(dir / "a.track", saved);
    file_changed(app->live);
    io::poll_watcher(*app);
    EXPECT_FALSE(app->status);
    put(dir / "a.track", song_text(95));
    file_changed(app->live);
    io::poll_watcher(*app);
    EXPECT_EQ(app->status, "Reloaded a.track");
    EXPECT_EQ(app->song().tempo.bpm, 95);
    EXPECT_FALSE(app->live.is_modified());

    edit_tempo(*app, 100);
    put(dir / "a.track", song_text(96));
    file_changed(app->live);
    io::poll_watcher(*app);
    EXPECT_EQ(app->live.doc.question(), pellock::session::Question::Conflict);
    EXPECT_EQ(app->status, "File changed on disk while you have unsaved changes — resolve it");
    EXPECT_EQ(app->song().tempo.bpm, 100);
    io::reload_conflict(*app);
    EXPECT_EQ(app->status, "Reloaded a.track from disk");
    EXPECT_EQ(app->song().tempo.bpm, 96);
    EXPECT_EQ(app->live.doc.question(), std::nullopt);

    edit_tempo(*app, 110);
    put(dir / "a.track", song_text(97));
    file_changed(app->live);
    io::poll_watcher(*app);
    // Until it is answered, neither the tool's save nor the workspace's writes over their version.
    const std::string theirs = get(dir / "a.track");
    io::save_current(*app);
    EXPECT_FALSE(app->save(dir / "a.track"));
    EXPECT_EQ(get(dir / "a.track"), theirs);
    EXPECT_EQ(app->status, "File changed on disk — reload it or overwrite it before saving");
    EXPECT_TRUE(app->live.is_modified());
    io::overwrite_conflict(*app);
    EXPECT_EQ(app->status, "Overwrote a.track with your version");
    EXPECT_FALSE(app->live.is_modified());
    auto reread = format::parse(get(dir / "a.track"));
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->tempo.bpm, 110);
}

TEST(OutsideChanges, background_tabs_reload_and_conflicts_are_announced_once) {
    TempDir dir;
    put(dir / "a.track", song_text(90));
    put(dir / "b.track", song_text(91));
    put(dir / "c.track", song_text(92));
    auto app = make_app();
    for (const char* name : {"a.track", "b.track", "c.track"}) io::load_path(*app, dir / name);
    ASSERT_EQ(app->documents.size(), 3u);
    put(dir / "a.track", song_text(80));
    put(dir / "b.track", song_text(81));
    file_changed(app->documents[0]);
    file_changed(app->documents[1]);
    io::poll_watcher(*app);
    EXPECT_EQ(app->status, "Reloaded a.track, b.track in the background");
    EXPECT_EQ(app->documents[0].song().tempo.bpm, 80);
    EXPECT_EQ(app->documents[0].history().size(), 1u);

    app->activate_document(0);
    edit_tempo(*app, 70);
    app->activate_document(2);
    put(dir / "a.track", song_text(60));
    file_changed(app->documents[0]);
    io::poll_watcher(*app);
    EXPECT_EQ(app->status, "a.track changed on disk with unsaved edits — switch to that tab to resolve it");
    app->status.reset();
    put(dir / "a.track", song_text(61));
    file_changed(app->documents[0]);
    io::poll_watcher(*app);
    EXPECT_FALSE(app->status);
    app->activate_document(0);
    EXPECT_EQ(app->live.doc.question(), pellock::session::Question::Conflict);
    EXPECT_EQ(app->song().tempo.bpm, 70);
}

// The close question's Save writes exactly the modified tabs, each to its own file, whichever tab
// is live, and leaves the live tab as it was.
TEST(Saving, saving_the_unsaved_tabs_writes_only_the_modified_one) {
    TempDir dir;
    put(dir / "theme.track", song_text(90));
    put(dir / "second.track", song_text(91));
    auto app = make_app();
    io::load_path(*app, dir / "theme.track");
    edit_tempo(*app, 100);
    io::load_path(*app, dir / "second.track");
    ASSERT_EQ(app->active_document, 1u);
    const auto second_before = fs::last_write_time(dir / "second.track");
    const auto listed = io::unsaved(*app);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "theme.track");
    const auto saved = io::save_unsaved(*app);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].first.filename(), "theme.track");
    EXPECT_TRUE(saved[0].second);
    EXPECT_EQ(format::parse(get(dir / "theme.track"))->tempo.bpm, 100);
    EXPECT_EQ(get(dir / "second.track"), song_text(91));
    EXPECT_EQ(fs::last_write_time(dir / "second.track"), second_before);
    EXPECT_EQ(app->active_document, 1u);
    EXPECT_TRUE(io::unsaved(*app).empty());
    EXPECT_FALSE(io::hold_close(*app));
}

// Hosted, a Reload over unsaved edits asks nothing of its own: the request goes to the workspace,
// whose answer reads that file's tab again, whichever tab is live then, and leaves the others.
TEST(Saving, a_hosted_reload_over_edits_is_the_workspaces_to_ask) {
    TempDir dir;
    put(dir / "theme.track", song_text(90));
    put(dir / "second.track", song_text(91));
    auto app = make_app();
    app->hosted = true;
    io::load_path(*app, dir / "theme.track");
    edit_tempo(*app, 100);
    io::reload_or_ask(*app);
    EXPECT_FALSE(app->pending_confirm);
    ASSERT_TRUE(app->open_request);
    EXPECT_TRUE(app->open_request->reload);
    EXPECT_EQ(app->open_request->path.filename(), "theme.track");
    io::load_path(*app, dir / "second.track");
    edit_tempo(*app, 101);
    io::reload_path(*app, app->open_request->path);
    EXPECT_EQ(app->active_document, 0u);
    EXPECT_EQ(app->song().tempo.bpm, 90);
    EXPECT_FALSE(app->live.is_modified());
    ASSERT_EQ(io::unsaved(*app).size(), 1u);
    EXPECT_EQ(io::unsaved(*app)[0].name, "second.track");
}

// A rename or move that the Files tool makes reaches the tab whichever store holds it: the tool's
// own (a file opened with the tool's Open) or the window's (a file opened from Files).
TEST(OutsideChanges, a_renamed_or_moved_file_is_followed_by_its_title_and_next_save) {
    for (const bool window : {false, true}) {
        SCOPED_TRACE(window ? "window's store" : "tool's own store");
        TempDir dir;
        fs::create_directory(dir / "sub");
        put(dir / "theme.track", song_text(90));
        pellock::store::DocumentStore store;
        auto app = make_app();
        if (window) app->window_store = &store;
        io::load_path(*app, dir / "theme.track");
        edit_tempo(*app, 100);
        auto relocate = [&](const fs::path& from, const fs::path& to) {
            fs::rename(from, to);
            const pellock::store::Relocation change{from, to};
            store.relocated(change); // as the workspace does for the window's store
            app->relocated(change);
        };
        relocate(dir / "theme.track", dir / "renamed.track");
        io::poll_watcher(*app);
        EXPECT_EQ(app->document_title(0), "renamed.track");
        relocate(dir / "renamed.track", dir / "sub" / "renamed.track");
        io::poll_watcher(*app);
        EXPECT_TRUE(app->live.is_modified());
        io::save_current(*app);
        EXPECT_EQ(app->status, "Saved renamed.track");
        EXPECT_FALSE(fs::exists(dir / "theme.track"));
        EXPECT_FALSE(fs::exists(dir / "renamed.track"));
        EXPECT_EQ(format::parse(get(dir / "sub" / "renamed.track"))->tempo.bpm, 100);
    }
}

TEST(OutsideChanges, a_trashed_file_stays_open_modified_and_its_save_asks_where) {
    TempDir dir;
    put(dir / "theme.track", song_text(90));
    auto app = make_app();
    app->hosted = true;
    io::load_path(*app, dir / "theme.track");
    fs::remove(dir / "theme.track");
    app->relocated({dir / "theme.track", std::nullopt});
    io::poll_watcher(*app);
    EXPECT_EQ(app->live.doc.question(), pellock::session::Question::Removed);
    EXPECT_EQ(app->status, "theme.track was removed — save it under a new name to keep it");
    EXPECT_TRUE(app->live.is_modified());
    EXPECT_FALSE(app->live.doc.save_path());
    io::save_current(*app);
    EXPECT_TRUE(app->save_as_requested);
    EXPECT_FALSE(fs::exists(dir / "theme.track"));
    ASSERT_TRUE(app->save(dir / "kept.track"));
    EXPECT_FALSE(app->live.is_modified());
    EXPECT_EQ(app->document_title(0), "kept.track");
}

// Content the reader refuses is asked about with the reader's error, and no save writes over it
// until the user chooses.
TEST(OutsideChanges, a_file_that_no_longer_reads_shows_why_and_is_not_saved_over) {
    TempDir dir;
    put(dir / "a.track", song_text(90));
    auto app = make_app();
    io::load_path(*app, dir / "a.track");
    put(dir / "a.track", "@nonsense-directive here\n");
    file_changed(app->live);
    io::poll_watcher(*app);
    EXPECT_EQ(app->live.doc.question(), pellock::session::Question::Unreadable);
    ASSERT_TRUE(app->live.doc.refusal());
    EXPECT_EQ(app->status, "a.track changed on disk and no longer reads: " + *app->live.doc.refusal());
    EXPECT_EQ(app->song().tempo.bpm, 90);
    edit_tempo(*app, 100);
    io::save_current(*app);
    EXPECT_FALSE(app->save(dir / "a.track"));
    EXPECT_EQ(get(dir / "a.track"), "@nonsense-directive here\n");
    io::reload_conflict(*app);
    EXPECT_EQ(app->status, "Reload failed: " + *app->live.doc.refusal());
    io::overwrite_conflict(*app);
    EXPECT_EQ(format::parse(get(dir / "a.track"))->tempo.bpm, 100);
}

TEST(Saving, save_paths_and_the_close_question) {
    TempDir dir;
    auto app = make_app();
    edit_tempo(*app, 100);
    app->hosted = true;
    io::save_current(*app);
    EXPECT_TRUE(app->save_as_requested);
    EXPECT_TRUE(app->live.is_modified());
    EXPECT_TRUE(io::hold_close(*app));
    EXPECT_EQ(app->pending_confirm, (PendingConfirm{PendingConfirm::Kind::Quit, 0}));
    ASSERT_TRUE(app->save(dir / "new.track"));
    EXPECT_FALSE(app->live.is_modified());
    EXPECT_EQ(app->document_title(0), "new.track");
    EXPECT_EQ(format::parse(get(dir / "new.track"))->tempo.bpm, 100);
    EXPECT_FALSE(io::hold_close(*app));
    // Undoing past the saved point shows the document modified again, redoing clean.
    app->undo();
    EXPECT_TRUE(app->live.is_modified());
    app->redo();
    EXPECT_FALSE(app->live.is_modified());
    edit_tempo(*app, 105);
    io::save_current(*app);
    EXPECT_EQ(app->status, "Saved new.track");
    EXPECT_EQ(format::parse(get(dir / "new.track"))->tempo.bpm, 105);
    // A modified background tab holds the close up; Discard closes for good.
    io::new_song(*app);
    app->activate_document(0);
    edit_tempo(*app, 110);
    app->activate_document(1);
    EXPECT_TRUE(io::hold_close(*app));
    io::answer_confirm(*app, io::ConfirmAnswer::Discard);
    EXPECT_TRUE(app->close_confirmed);
    EXPECT_TRUE(app->window_close_requested);
    EXPECT_FALSE(io::hold_close(*app));
    app->pending_confirm = PendingConfirm{PendingConfirm::Kind::CloseTab, 0};
    io::answer_confirm(*app, io::ConfirmAnswer::Discard);
    EXPECT_EQ(app->documents.size(), 1u);
    app->live.doc.with_document([](auto& d) { d.path.reset(); });
    io::reload_current(*app);
    EXPECT_EQ(app->status, "No file to reload");
}

TEST(Saving, source_that_does_not_parse_is_not_saved) {
    TempDir dir;
    put(dir / "broken.track", "# Layers\n\n## l\ns1 x y z\n");
    put(dir / "a.track", song_text(90));
    auto app = make_app();
    io::load_path(*app, dir / "a.track");
    io::add_import_path(*app, dir / "broken.track");
    ASSERT_TRUE(app->live.source_error);
    const std::string before = get(dir / "a.track");
    io::save_current(*app);
    EXPECT_EQ(app->status, "Source doesn't parse — fix it or revert it before saving");
    EXPECT_FALSE(app->save(dir / "a.track"));
    EXPECT_EQ(get(dir / "a.track"), before);
    EXPECT_TRUE(app->live.is_modified());
}

TEST(Saving, the_status_line_says_when_the_host_save_failed) {
    TempDir dir;
    put(dir / "a.track", song_text(90));
    auto app = make_app();
    io::load_path(*app, dir / "a.track");
    ASSERT_EQ(app->status, "Loaded a.track");
    edit_tempo(*app, 100);
    EXPECT_FALSE(app->save(dir / "gone" / "a.track"));
    EXPECT_TRUE(app->status.value_or("").starts_with("Save failed: ")) << app->status.value_or("");
    EXPECT_TRUE(app->live.is_modified());
    ASSERT_TRUE(app->save(dir / "a.track"));
    EXPECT_EQ(app->status, "Saved a.track");
}

// Links planted in an open project: a linked file is replaced in the project, a file in a linked
// folder is refused with the reason, and so are an export and a conversion into that folder.
TEST(Saving, nothing_is_written_outside_the_project_through_a_planted_link) {
    pellock::testing::PlantedProject p;
    const fs::path file_link = p.file_link("x.track", song_text(90));
    put(p.outside / "y.track", song_text(90));
    put(p.outside / "old.txt", "@tempo 90\n# Layers\n\n## drums\nkick 0 0 1\n");
    const auto before = p.outside_files();
    auto app = make_app();

    io::load_path(*app, file_link);
    EXPECT_EQ(app->live.path(), file_link);
    edit_tempo(*app, 100);
    io::save_current(*app);
    EXPECT_EQ(app->status, "Saved x.track");
    EXPECT_FALSE(fs::is_symlink(file_link));
    EXPECT_EQ(format::parse(get(file_link))->tempo.bpm, 100);

    const fs::path inside_link = p.project / "assets" / "linked" / "y.track";
    io::load_path(*app, inside_link);
    edit_tempo(*app, 110);
    io::save_current(*app);
    ASSERT_TRUE(app->status);
    EXPECT_TRUE(app->status->starts_with("Save failed: ")) << *app->status;
    EXPECT_NE(app->status->find("outside the project folder"), std::string::npos) << *app->status;
    EXPECT_TRUE(app->live.is_modified());
    io::export_audio_to(*app, p.project / "assets" / "linked" / "mix.wav");
    EXPECT_TRUE(app->status->starts_with("Export failed: ")) << *app->status;
    EXPECT_NE(app->status->find("outside the project folder"), std::string::npos) << *app->status;
    EXPECT_FALSE(app->save(p.project / "assets" / "linked" / "z.track"));

    io::load_path(*app, p.project / "assets" / "linked" / "old.txt");
    ASSERT_TRUE(app->pending_upgrade);
    io::accept_upgrade(*app);
    EXPECT_EQ(app->status, "Conversion failed: its folder leads outside the project folder");
    EXPECT_EQ(p.outside_files(), before);
}

TEST(ImportLinks, relative_paths_usage_and_edits) {
    TempDir dir;
    fs::create_directories(dir / "songs");
    fs::create_directories(dir / "lib");
    put(dir / "lib" / "bells.track", "# Sounds\n\n## bell\nsine 1\n\n## gong\nsine 2\n");
    put(dir / "lib" / "more.track", "# Sounds\n\n## gong\nsine 3\n");
    put(dir / "lib" / "broken.track", "# Layers\n\n## l\ns1 x y z\n");
    put(dir / "songs" / "a.track", song_text(90, "bell"));
    put(dir / "songs" / "near.track", "# Sounds\n\n## near\nsine 1\n");
    EXPECT_EQ(io::pathdiff_relative(dir / "lib" / "bells.track", dir / "songs"), fs::path("../lib/bells.track"));
    EXPECT_EQ(io::pathdiff_relative(dir / "songs" / "near.track", dir / "songs"), fs::path("near.track"));
    EXPECT_FALSE(io::pathdiff_relative(dir / "nope.track", dir / "songs"));
    auto app = make_app();
    io::load_path(*app, dir / "songs" / "a.track");
    io::add_import_path(*app, dir / "lib" / "bells.track");
    io::add_import_path(*app, dir / "songs" / "near.track");
    io::add_import_path(*app, dir / "lib" / "more.track");
    ASSERT_EQ(app->song().imports.size(), 3u);
    EXPECT_EQ(app->song().imports[0].path, "../lib/bells.track");
    EXPECT_EQ(app->song().imports[1].path, "near.track");
    EXPECT_TRUE(app->song().sounds.contains("bell"));
    EXPECT_TRUE(app->live.is_modified());
    using Name = imports::Name;
    auto usage = app->import_usage();
    ASSERT_EQ(usage.size(), 3u);
    EXPECT_EQ(usage[0].provided, (std::vector<Name>{{Name::Kind::Sound, "bell"}}));
    EXPECT_EQ(usage[0].used, (std::vector<Name>{{Name::Kind::Sound, "bell"}}));
    EXPECT_EQ(usage[1].provided, (std::vector<Name>{{Name::Kind::Sound, "near"}}));
    EXPECT_TRUE(usage[1].used.empty());
    // gong comes from two imports, so neither alone provides it.
    EXPECT_TRUE(usage[2].provided.empty());
    // Worked out again for another stored text only; a drag keeps the last result until it ends.
    const std::uint64_t made = app->import_usage_kept.made();
    (void)app->import_usage();
    EXPECT_EQ(app->import_usage_kept.made(), made);
    app->remove_import(0);
    EXPECT_FALSE(app->song().sounds.contains("bell"));
    EXPECT_EQ(app->import_usage(App::UsageRefresh::AfterDrag).size(), 3u);
    EXPECT_EQ(app->import_usage().size(), 2u);
    EXPECT_EQ(app->import_usage_kept.made(), made + 1);
    // An import that does not parse leaves the song as it was and blocks playback through the error.
    io::add_import_path(*app, dir / "lib" / "broken.track");
    EXPECT_TRUE(app->live.source_error);
    EXPECT_FALSE(app->song().sounds.contains("bell"));
    EXPECT_TRUE(app->song().sounds.contains("near"));
    // Untitled documents import absolute paths.
    io::new_song(*app);
    io::add_import_path(*app, dir / "lib" / "bells.track");
    EXPECT_EQ(app->song().imports[0].path, (dir / "lib" / "bells.track").string());
    io::add_import_link(*app, "https://example.invalid/kit.track");
    EXPECT_EQ(app->status, "New song importing https://example.invalid/kit.track");
    EXPECT_EQ(app->song().imports[0].path, "https://example.invalid/kit.track");
}

TEST(OpenUrl, a_remote_document_reads_no_local_file) {
    TempDir dir;
    put(dir / "local.track", "# Sounds\n\n## secret\nsine 1\n");
    const std::string body = "@import lib.track\n@import " + (dir / "local.track").string() + "\n" + song_text(90, "secret");
    http::testing::LoopbackServer server(
        {fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}", body.size(), body),
         "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"});
    auto app = make_app();
    io::open_url(*app, server.url("/songs/a.track"));
    ASSERT_TRUE(app->status);
    EXPECT_TRUE(app->status->starts_with("Loaded " + server.url("/songs/a.track"))) << *app->status;
    EXPECT_FALSE(app->song().sounds.contains("secret"));
    EXPECT_EQ(app->song().imports.size(), 2u);
    EXPECT_FALSE(app->live.path());
    // Re-reading after an import edit keeps the rule.
    app->add_import("other.track");
    EXPECT_FALSE(app->song().sounds.contains("secret"));
    io::open_url(*app, server.url("/gone.track"));
    EXPECT_TRUE(app->status->starts_with("Open failed: ")) << *app->status;
}

TEST(Settings, parse_and_written_form) {
    const std::string defaults = "hum glide: false\nhum power: 0.15\nhum clarity: 0.6\nhum gate: 0.01\n"
                                 "hum change hold: 30\nhum silence hold: 100\nhum hysteresis: 0.2\nhum smoothing: 2\n";
    EXPECT_EQ(settings::Settings{}.serialize(), defaults);
    EXPECT_EQ(settings::Settings::parse(defaults), settings::Settings{});
    auto s = settings::Settings::parse("hum gate 0.5\n  hum power :  1.0  \nHum power: 3\nhum  power: 4\n"
                                       "# hum clarity: 0.9\nhum smoothing: -1\nhum smoothing: +\nhum smoothing: 1.5\n"
                                       "hum glide: yes\nhum silence hold: +4\nfolder: /music/my:stuff\nfolder:\n"
                                       "hum glide: true\r\nhum glide: false\nhum change hold: 99999999999999999999\n");
    EXPECT_EQ(s.hum_gate, 0.01f);
    EXPECT_EQ(s.hum_power, 1.0);
    EXPECT_EQ(s.hum_clarity, 0.6);
    EXPECT_EQ(s.hum_smoothing, 2u);
    EXPECT_EQ(s.hum_silence_hold_ms, 4u);
    EXPECT_EQ(s.hum_change_hold_ms, 30u);
    EXPECT_FALSE(s.hum_glide);
    EXPECT_EQ(s.folders, (std::vector<fs::path>{"/music/my:stuff", ""}));
    EXPECT_TRUE(s.serialize().starts_with("folder: /music/my:stuff\nfolder: \nhum glide: false\n"));
    EXPECT_NE(s.serialize().find("hum power: 1\n"), std::string::npos);
}

// Lines are read trimmed, so a folder with white space at an end is written in a form that
// names the same folder; one no line can hold is left out rather than read back as another.
TEST(Settings, every_folder_written_reads_back_as_itself) {
    settings::Settings s;
    s.folders = {"/lib/sounds ", "/lib/tabbed\t", " relative", "/line\nbreak", "/bad\xff", "/plain"};
    const std::vector<fs::path> kept = {"/lib/sounds ", "/lib/tabbed\t", " relative", "/plain"};
    const auto back = settings::Settings::parse(s.serialize());
    ASSERT_EQ(back.folders.size(), kept.size()) << s.serialize();
    for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_TRUE(base::paths_equal(back.folders[i].lexically_normal(), kept[i].lexically_normal())) << back.folders[i] << " for " << kept[i];
    EXPECT_EQ(settings::Settings::parse(back.serialize()), back);
}

TEST(Settings, random_and_mutated_text_never_breaks_the_reader) {
    std::mt19937 rng(3);
    const std::string seed = settings::Settings{}.serialize() + "folder: /x\n";
    for (int round = 0; round < 2000; ++round) {
        std::string text = seed.substr(0, rng() % (seed.size() + 1));
        for (int k = static_cast<int>(rng() % 8); k > 0 && !text.empty(); --k)
            text[rng() % text.size()] = static_cast<char>(rng() % 256);
        auto s = settings::Settings::parse(text);
        EXPECT_EQ(settings::Settings::parse(s.serialize()).serialize(), s.serialize());
    }
}

TEST(Settings, file_location_and_save) {
    TempDir dir;
    ScopedEnv home("HOME", dir.path.string());
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "relative/config");
        EXPECT_EQ(settings::config_path(), dir / ".config" / "melvarn" / "settings");
    }
    ScopedEnv xdg("XDG_CONFIG_HOME", (dir / "cfg").string());
    EXPECT_EQ(settings::load(), settings::Settings{});
    put(dir / "cfg", "");
    fs::remove(dir / "cfg");
    auto s = settings::Settings::parse("# mine\nfolder: /a\nhum smoothing: 5\n");
    settings::save(s);
    EXPECT_EQ(get(dir / "cfg" / "melvarn" / "settings").substr(0, 10), "folder: /a");
    EXPECT_EQ(settings::load(), s);
}

TEST(Catalog, scans_folders_through_links_without_looping) {
    TempDir dir;
    fs::create_directories(dir / "lib" / "sub" / "deep");
    put(dir / "lib" / "kit.track", "# Sounds\n\n## a\nsine 1\n\n## b\nsine 1\n\n# Waves\n\n## w\n0 1\n");
    put(dir / "lib" / "riffs.TRACK", "# Sounds\n\n## a\nsine 1\n");
    put(dir / "lib" / "notes.txt", "x");
    put(dir / "lib" / "Zed.track", "@import kit.track\n");
    put(dir / "lib" / "sub" / "deep" / "alpha.track", "# Layers\n\n## l\ns 0 0 1\n");
    put(dir / "lib" / "sub" / "empty.track", "");
    put(dir / "lib" / "sub" / "broken.track", "@nonsense-directive here\n");
    fs::create_directory_symlink(dir / "lib", dir / "lib" / "sub" / "loop");
    auto entries = settings::scan_catalog({dir / "lib", dir / "lib"});
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& e : entries) got.emplace_back(e.name, e.summary);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"Zed", "re-exports imports"},
                                                                     {"alpha", "empty"},
                                                                     {"empty", "empty"},
                                                                     {"kit", "2 sounds · 1 waves"}}));
    EXPECT_TRUE(entries[0].reexports);
    EXPECT_TRUE(entries[1].has_notes);
    EXPECT_FALSE(entries[2].has_notes || entries[2].reexports);
}

} // namespace

namespace {

// The saved bytes are the stored form of the snapshot that was saved, wherever the history stands:
// after edits, after undo to it and past it, after a save, and when a new edit drops the redo tail
// the saved snapshot was in; the disk checks compare with them.
// An undo and a redo put back the song the session holds, the text the other panes of the file
// see, and the view that went with it (the selection, the playhead), each step alike.
TEST(SavedBytes, undo_and_redo_put_back_the_sessions_song_its_entry_and_the_view_alike) {
    TempDir dir;
    put(dir / "a.track", song_text(100));
    auto app = make_app();
    io::load_path(*app, dir / "a.track");
    ASSERT_TRUE(app->live.doc.handle());
    app->clear_history();
    const std::string opened = app->live.doc.value().store();
    app->begin_undo_frame(false);
    app->live.selection = selection::Layer{0};
    app->playhead = 4;
    edit_tempo(*app, 110);
    app->begin_undo_frame(false);
    const std::string edited = app->live.doc.value().store();
    ASSERT_NE(edited, opened);
    app->live.selection = selection::Nothing{};
    app->playhead = 9;
    struct Step {
        void (App::*move)();
        const std::string& text;
        float bpm;
        bool modified;
    };
    for (const Step& step : {Step{&App::undo, opened, 100, false}, Step{&App::redo, edited, 110, true}}) {
        ((*app).*step.move)();
        EXPECT_EQ(app->song().tempo.bpm, step.bpm);
        EXPECT_EQ(app->live.doc.value().store(), step.text);
        EXPECT_EQ(app->live.doc.handle()->read(), step.text);
        EXPECT_EQ(app->live.is_modified(), step.modified);
    }
    // The view of the step taken: what was selected and where the playhead stood when it was made.
    EXPECT_EQ(app->live.selection, Selection{selection::Layer{0}});
    EXPECT_EQ(app->playhead, 4);
}

// The Song's undo is the session's: a step undone through the session alone (as the workspace
// does) and one undone by the tool give the same song, text and modified state, and either way
// back to the saved step is clean.
TEST(SavedBytes, the_sessions_undo_and_the_tools_take_the_same_steps) {
    TempDir dir;
    put(dir / "a.track", song_text(100));
    for (const bool through_session : {false, true}) {
        auto app = make_app();
        io::load_path(*app, dir / "a.track");
        const std::string opened = app->live.doc.value().store();
        for (float bpm : {110.f, 120.f}) {
            app->begin_undo_frame(false);
            edit_tempo(*app, bpm);
            app->commit_undo_frame(false);
        }
        ASSERT_EQ(app->live.history().size(), 3u);
        for (float bpm : {110.f, 100.f}) {
            if (through_session) ASSERT_TRUE(app->live.doc.undo());
            else app->undo();
            EXPECT_EQ(app->song().tempo.bpm, bpm) << through_session;
        }
        EXPECT_EQ(app->live.doc.value().store(), opened);
        EXPECT_EQ(app->live.doc.handle()->read(), opened);
        EXPECT_FALSE(app->live.is_modified()) << through_session;
        app->redo();
        EXPECT_EQ(app->song().tempo.bpm, 110);
        EXPECT_TRUE(app->live.is_modified());
    }
}

// Past the undo limit the opened file's step is gone: the disk checks still know what the file
// held, so an outside change is asked about and the save's own check lets it write.
TEST(SavedBytes, outlive_the_saved_step_the_undo_limit_drops) {
    TempDir dir;
    put(dir / "a.track", song_text(100));
    auto app = make_app();
    io::load_path(*app, dir / "a.track");
    for (std::size_t i = 0; i <= document::undo_limit; ++i) {
        app->begin_undo_frame(false);
        edit_tempo(*app, 101.f + static_cast<float>(i));
        app->commit_undo_frame(false);
    }
    ASSERT_EQ(app->live.history().size(), document::undo_limit);
    ASSERT_FALSE(app->live.history().saved_index());
    EXPECT_FALSE(app->live.doc.document().disk_differs());
    io::save_current(*app);
    EXPECT_FALSE(app->live.is_modified());
    EXPECT_EQ(get(dir / "a.track"), app->live.doc.value().store());
    edit_tempo(*app, 90);
    app->commit_undo_frame(false);
    put(dir / "a.track", song_text(95));
    file_changed(app->live);
    io::poll_watcher(*app);
    EXPECT_EQ(app->live.doc.question(), pellock::session::Question::Conflict);
}

TEST(SavedBytes, are_those_of_the_saved_snapshot_through_undo_redo_and_a_lost_redo_tail) {
    TempDir dir;
    const fs::path file = dir / "s.track";
    auto first_song = format::parse(song_text(100));
    ASSERT_TRUE(first_song);
    pellock::Document<format::Track> doc(format::Track{std::move(*first_song)});
    const std::string first = doc.value.store();
    // Each edit is a pending change until its commit, as the Song tool's frames make them.
    auto change_tempo = [&](float bpm) {
        auto song = format::parse(song_text(bpm));
        ASSERT_TRUE(song);
        doc.value.value() = std::move(*song);
        doc.value.touch();
        doc.pending_edit = true;
    };
    auto set_tempo = [&](float bpm) {
        change_tempo(bpm);
        doc.commit();
    };
    set_tempo(110);
    const std::string second = doc.value.store();
    ASSERT_NE(first, second);
    EXPECT_TRUE(doc.is_modified());
    EXPECT_EQ(doc.saved_bytes(), first);
    ASSERT_TRUE(doc.save_as(file));
    EXPECT_EQ(doc.saved_bytes(), second);
    EXPECT_FALSE(doc.disk_differs());
    change_tempo(120);
    EXPECT_EQ(doc.saved_bytes(), second);
    EXPECT_FALSE(doc.disk_differs());
    doc.commit();
    EXPECT_EQ(doc.saved_bytes(), second);
    ASSERT_TRUE(doc.undo());
    EXPECT_FALSE(doc.is_modified());
    EXPECT_EQ(doc.saved_bytes(), second);
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(doc.value.store(), first);
    EXPECT_EQ(doc.saved_bytes(), second);
    // The saved snapshot lies in the redo tail this edit drops.
    set_tempo(130);
    EXPECT_TRUE(doc.is_modified());
    EXPECT_EQ(doc.saved_bytes(), second);
    EXPECT_FALSE(doc.disk_differs());
    put(file, first);
    EXPECT_TRUE(doc.disk_differs());
}

// An opened file as the writer prints it is held once: the check at open prints the song's text
// without keeping it, and the disk checks still see the file. A file in another form (its line
// ending) keeps its own bytes for them.
TEST(SavedBytes, an_opened_file_is_checked_against_its_song_without_a_second_copy) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::string lf = song_text(100);
    for (const Case& c : {Case{"lf", lf}, Case{"crlf", pellock::with_line_ending(lf, pellock::LineEnding::Crlf)}}) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / fmt::format("{}.track", c.name);
        put(file, c.bytes);
        auto session = pellock::session::Session<format::Track>::open_file(file);
        ASSERT_TRUE(session);
        EXPECT_FALSE(session->value().printed_text());
        EXPECT_EQ(session->document().saved_bytes(), c.bytes);
        EXPECT_FALSE(session->document().disk_differs());
        put(file, song_text(140));
        EXPECT_TRUE(session->document().disk_differs());
        put(file, c.bytes);
        EXPECT_FALSE(session->document().disk_differs());
    }
}

} // namespace
