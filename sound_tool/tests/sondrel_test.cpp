// The Sound tool headless: natural order and shuffle, the playlist from folders, loading each
// kind and moving on when an entry ends, on a fake output device.
#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include <sndfile.h>

#include "platform/midi_file/tests/smf_writer.h"
#include "base/files.h"
#include "documents/store.h"
#include "sound_tool/sondrel.h"

namespace {

using namespace sondrel;

std::strong_ordering cmp(std::u32string_view a, std::u32string_view b) {
    return natural_compare(a, b);
}

TEST(SoundTool, natural_order) {
    EXPECT_EQ(cmp(U"track2", U"track10"), std::strong_ordering::less);
    // The capital T already decides, before the numbers are reached.
    EXPECT_EQ(cmp(U"Track9", U"track1"), std::strong_ordering::less);
    // Leading zeros do not count, as both runs have the value 1.
    EXPECT_EQ(cmp(U"x01", U"x1"), std::strong_ordering::equal);
    EXPECT_EQ(cmp(U"a", U"a1"), std::strong_ordering::less);
    EXPECT_EQ(cmp(U"1", U"a"), std::strong_ordering::less);
    // Accents are not folded: U+00E9 is 233 and f is 102.
    EXPECT_EQ(cmp(U"\u00e9", U"f"), std::strong_ordering::greater);
    // The largest 128-bit value has 39 digits, so 45 nines saturate, yet the whole run is still
    // consumed.
    std::u32string big(45, U'9');
    EXPECT_EQ(cmp(big, big + U""), std::strong_ordering::equal);
    std::size_t pos = 0;
    EXPECT_EQ(take_number(big, pos), ~static_cast<unsigned __int128>(0));
    EXPECT_EQ(pos, 45u);
    EXPECT_TRUE(handles("a/B.WAV"));
    EXPECT_TRUE(handles("x.Mid"));
    // This is a bare name without an extension, though it spells one.
    EXPECT_FALSE(handles("track"));
    EXPECT_FALSE(handles("notes.txt"));
}

// A one-channel WAV of `seconds` of a quiet sine.
void write_wav(const std::filesystem::path& path, double seconds) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    // An ASSERT in a helper leaves only the helper, so the calling test would go on.
    ASSERT_NE(f, nullptr);
    // Every sample has the value 0.1; 0.05 s makes 2205 of them.
    std::vector<float> samples(static_cast<std::size_t>(seconds * 44100), 0.1f);
    sf_write_float(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    // Closing completes the file, which has to happen before the app opens it.
    sf_close(f);
}

class SoundToolFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name into this array, so it cannot be a string literal.
        char pattern[] = "/tmp/sound-tool-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        // The app's sound system takes ownership below; the raw pointer stays so that pull can
        // play the part of the audio hardware.
        device = new audio_io::FakeOutputDevice();
        app = std::make_unique<App>(std::make_unique<sulvane::SoundSystem>(
            sulvane::Backend(std::unique_ptr<audio_io::OutputDevice>(device))));
    }
    void TearDown() override {
        // The app goes first, while its files still exist, and takes the device with it.
        app.reset();
        std::filesystem::remove_all(folder);
    }
    // Runs the device by hand for at least the given time, counting 1024 frames a call: 0.2 s is
    // 8820 frames, so 8 + 1 = 9 calls.
    void pull(double seconds) {
        std::vector<float> out(2 * 1024);
        for (int i = 0; i < static_cast<int>(seconds * 44100 / 1024) + 1; ++i) device->pull(out);
    }
    std::filesystem::path folder;
    audio_io::FakeOutputDevice* device = nullptr;
    std::unique_ptr<App> app;
};

// Only the three WAV files at the top level may enter the playlist: the text file has the wrong
// extension and old/a.wav lies a level deeper.
TEST_F(SoundToolFiles, folders_play_in_natural_order_and_move_on) {
    for (auto name : {"b10.wav", "b9.wav", "B1.wav"}) write_wav(folder / name, 0.05);
    std::ofstream(folder / "notes.txt") << "x";
    std::filesystem::create_directory(folder / "old");
    write_wav(folder / "old" / "a.wav", 0.05);
    app->open_paths({folder});
    ASSERT_EQ(app->playlist.size(), 3u);
    // The capital B sorts before b, and then 9 before 10 by value.
    EXPECT_EQ(app->playlist[0].filename(), "B1.wav");
    EXPECT_EQ(app->playlist[2].filename(), "b10.wav");
    EXPECT_TRUE(std::holds_alternative<Sample>(app->now_playing));
    EXPECT_EQ(app->current_path->filename(), "B1.wav");
    // Longer than the 0.05 s clip, so its queue is empty when step looks.
    pull(0.2);
    app->step();
    EXPECT_EQ(app->current_path->filename(), "b9.wav");
    EXPECT_GT(app->position(), -1.0);
    // Ten seconds back from the start of a short clip must stop at 0.
    app->seek_relative(-10);
    EXPECT_EQ(app->position(), 0);
    // step loads b10.wav when b9.wav ends and stops when b10.wav ends. A further step while idle
    // changes nothing, so order_pos stays at the last entry.
    pull(0.2);
    app->step();
    pull(0.2);
    app->step();
    pull(0.2);
    app->step();
    EXPECT_TRUE(std::holds_alternative<Idle>(app->now_playing)); // the end of the order stops
    EXPECT_EQ(app->order_pos, 2u);

    std::filesystem::create_directory(folder / "empty");
    // A folder without playable files leaves the playlist of the earlier open in place.
    app->open_paths({folder / "empty"});
    EXPECT_EQ(app->status, "no audio files found");
    EXPECT_EQ(app->playlist.size(), 3u);
}

TEST_F(SoundToolFiles, tracks_errors_and_save_as) {
    std::ofstream(folder / "song.track") << "# Songs\n\n## main\n@layer a\n\n# Layers\n\n## a\nlead 0 0 1\n\n"
                                            "# Sounds\n\n## lead\nsine 1\n";
    // The tempo values are not numbers, so the program fails to load although the text itself is
    // readable.
    std::ofstream(folder / "bad.track") << "# Songs\n\n## main\n@tempo x y z\n";
    std::ofstream(folder / "noise.bin") << "not audio";
    app->open(folder / "song.track");
    EXPECT_TRUE(std::holds_alternative<Program>(app->now_playing)) << app->status.value_or("");
    ASSERT_TRUE(app->song_lengths.contains("main"));
    // The only note starts at beat 0 and lasts 1 beat.
    EXPECT_EQ(app->song_lengths["main"].beats, 1);
    EXPECT_TRUE(app->save(folder / "copy.track"));
    EXPECT_TRUE(std::filesystem::exists(folder / "copy.track"));

    app->open(folder / "bad.track");
    EXPECT_TRUE(std::holds_alternative<Idle>(app->now_playing));
    EXPECT_TRUE(app->status);
    EXPECT_TRUE(app->document); // a track that does not parse can still be saved
    // A file named directly skips the extension filter, so the error comes from the decoder.
    app->open(folder / "noise.bin");
    EXPECT_TRUE(app->status);
    // Opening noise.bin has already dropped the document of bad.track.
    EXPECT_FALSE(app->save(folder / "x.track"));
    // Loads a good file first, so that the title has something to keep when the next one fails.
    app->open(folder / "song.track");
    app->open(folder / "missing.wav");
    EXPECT_TRUE(std::holds_alternative<Idle>(app->now_playing));
    // The failed entry is named in the error; the title still names the last file that loaded.
    EXPECT_EQ(app->status, "missing.wav: No such file or directory");
    EXPECT_EQ(app->title(), "song.track");
}

TEST_F(SoundToolFiles, a_save_over_its_track_changed_by_another_program_waits_until_the_change_is_taken) {
    pellock::store::DocumentStore store;
    // Set before open, because load chooses between the store and the plain file at that moment.
    app->window_store = &store;
    const auto song = folder / "song.track";
    const auto text_of = [](const std::filesystem::path& p) { return base::read_file(p).value_or("?"); };
    // Long enough to play on while the test runs.
    const std::string ours =
        "# Songs\n\n## main\n@layer a\n\n# Layers\n\n## a\nlead 0 0 400\n\n# Sounds\n\n## lead\nsine 1\n";
    const std::string theirs = ours + "\n## other\nsine 2\n";
    std::ofstream(song) << ours;
    app->open(song);
    ASSERT_TRUE(std::holds_alternative<Program>(app->now_playing)) << app->status.value_or("");
    ASSERT_TRUE(app->document);
    // The temporary stream closes at the end of the statement, so the change is complete on disk
    // before save runs.
    std::ofstream(song) << theirs;
    // Not seen yet: the old text is never written over the change.
    EXPECT_FALSE(app->save(song));
    EXPECT_EQ(text_of(song), theirs);
    // step polls the document, and the change may take several polls to be taken in. The wait is
    // limited to 200 rounds of 10 ms, about 2 s, and also ends if playback stops and drops the
    // document.
    for (int i = 0; i < 200 && app->document && app->document->question(); ++i) {
        usleep(10000);
        app->step();
    }
    ASSERT_TRUE(app->document);
    EXPECT_FALSE(app->document->question());
    EXPECT_EQ(app->document->value().text, theirs);
    // A copy goes through the store: its entry holds what was written.
    EXPECT_TRUE(app->save(folder / "copy.track"));
    EXPECT_EQ(text_of(folder / "copy.track"), theirs);
    EXPECT_EQ(store.open(folder / "copy.track", "").read(), theirs);
}

TEST_F(SoundToolFiles, midi_files_play_through_the_song_player) {
    smf::Track t;
    // Note 69 goes on at once and off 96 ticks later.
    t.event(0, {0x90, 69, 100}).event(96, {0x80, 69, 0});
    auto bytes = smf::file(0, 96, {t.bytes});
    std::ofstream(folder / "tune.MID", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                 static_cast<std::streamsize>(bytes.size()));
    std::ofstream(folder / "broken.mid") << "no header";
    // The capital extension also checks that load picks its route without regard to case.
    app->open(folder / "tune.MID");
    EXPECT_TRUE(std::holds_alternative<Program>(app->now_playing)) << app->status.value_or("");
    EXPECT_FALSE(app->save(folder / "x.track")); // only track files can be saved
    app->open(folder / "broken.mid");
    EXPECT_TRUE(std::holds_alternative<Idle>(app->now_playing));
    EXPECT_NE(app->status.value_or("").find("not a Standard MIDI File"), std::string::npos) << *app->status;
}

// At 120 beats a minute the 16 beats last 8 s, so the target of 3 s lies well inside the song.
TEST_F(SoundToolFiles, a_paused_song_moves_to_where_it_was_sought) {
    std::ofstream(folder / "long.track") << "# Songs\n\n## main\n@tempo 120\n@layer a\n\n# Layers\n\n## a\n"
                                            "lead 0 0 16\n\n# Sounds\n\n## lead\nsine 1\n";
    app->open(folder / "long.track");
    ASSERT_TRUE(std::holds_alternative<Program>(app->now_playing)) << app->status.value_or("");
    app->player.wait_for_render();
    app->step();
    pull(0.2);
    app->toggle_play_pause();
    ASSERT_TRUE(app->is_paused());
    app->seek(3.0);
    // Five calls of 1024 frames are about 0.12 s, more than the tolerance of 0.05 s, so a song
    // that kept running would miss the expected position.
    pull(0.1);
    EXPECT_NEAR(app->position(), 3.0, 0.05);
    EXPECT_TRUE(app->is_paused());
}

// A stream that cannot move: every seek on it is refused.
class Unseekable : public audio_io::Source {
  public:
    std::uint16_t channels() const override { return 1; }
    std::uint32_t sample_rate() const override { return 44100; }
    // Fills every request completely, so the stream never ends and the sample stays queued.
    std::size_t read(std::span<float> out) override {
        std::fill(out.begin(), out.end(), 0.0f);
        return out.size();
    }
};

TEST_F(SoundToolFiles, a_refused_seek_says_why) {
    auto sink = app->sound_system->create_sink();
    ASSERT_TRUE(sink);
    Sample sample;
    sample.frames = std::make_shared<std::atomic<std::uint64_t>>(0);
    sample.output = std::make_shared<audio_io::OutputPlayer>(std::move(*sink));
    sample.output->append(std::make_unique<Unseekable>());
    // Put in place by hand, because load builds samples only from decoded files.
    app->now_playing = std::move(sample);
    // This first seek is accepted; the source's refusal becomes known once the device pulls, and
    // the second seek reports it.
    app->seek(1.0);
    pull(0.1);
    app->seek(2.0);
    EXPECT_EQ(app->status, "seek failed: the playing source cannot seek");
    // The position stays where the last accepted seek put it.
    EXPECT_EQ(std::get<Sample>(app->now_playing).frames->load(), 44100u);
}

TEST(SoundTool, shuffle_keeps_the_current_entry_first) {
    App app(std::make_unique<sulvane::SoundSystem>(std::nullopt));
    EXPECT_EQ(app.status, "no audio device available");
    app.playlist = {"a", "b", "c", "d", "e"};
    // Shuffle is still off, so the index 7 is limited to the last of five entries.
    app.regenerate_order(true, 7);
    EXPECT_EQ(app.order_pos, 4u);
    app.shuffle = true;
    // A fixed state makes the shuffle the same on each run.
    app.shuffle_state = 12345;
    app.regenerate_order(true, 3);
    EXPECT_EQ(app.order[0], 3u);
    EXPECT_EQ(app.order_pos, 0u);
    std::vector<std::size_t> sorted = app.order;
    std::sort(sorted.begin(), sorted.end());
    // Sorting gives back every index once, so the shuffle lost and repeated none.
    EXPECT_EQ(sorted, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    app.playlist = {"one"};
    // With one entry there is nothing to swap, so no number is drawn and the state must not move.
    std::uint32_t state = app.shuffle_state;
    app.regenerate_order(true, 0);
    EXPECT_EQ(app.shuffle_state, state);
}

} // namespace
