// The song player driven by `update` over a fake device pulled frame by frame.
#include <cmath>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <thread>

#include "audio/tests/engine_fixture.h"
#include "audio/track/player/song_player.h"
#include "platform/audio_io/tests/disk_output.h"

namespace {

using namespace sulvane;
using namespace std::chrono_literals;

struct Rig {
    audio_io::FakeOutputDevice* device = nullptr;
    SoundSystem system;
    SongPlayer player;
    Rig() : system([this] {
                auto d = std::make_unique<audio_io::FakeOutputDevice>();
                device = d.get();
                return std::optional<Backend>(Backend(std::move(d)));
            }()) {}
    static SongProgram program(std::string_view text) {
        std::vector<std::pair<std::string, std::string>> sources = {{"main.track", std::string(text)}};
        auto p = SongProgram::from_sources("main.track", sources);
        if (!p) {
            ADD_FAILURE() << p.error().message();
            std::abort();
        }
        return std::move(*p);
    }
    // Pulls frames in 512-frame device blocks, updating after each; returns the left channel.
    std::vector<float> run(std::size_t frames) {
        std::vector<float> left, block(1024);
        for (std::size_t done = 0; done < frames; done += 512) {
            device->pull(block);
            for (std::size_t i = 0; i < block.size(); i += 2) left.push_back(block[i]);
            auto r = player.update(system);
            EXPECT_TRUE(r) << r.error().message();
        }
        return left;
    }
    void settle() {
        player.wait_for_render();
        auto r = player.update(system);
        EXPECT_TRUE(r) << r.error().message();
    }
    // Plays the song `entry` of `text` and settles on its first render; false when play refuses.
    [[nodiscard]] bool start(std::string_view text, const char* entry) {
        auto p = program(text);
        p.entry = entry;
        if (!player.play(system, std::move(p))) return false;
        settle();
        return true;
    }
};

// Songs of flat DC levels: "one" at 0.25 a beat long, "two" at 0.125.
const char* kSongs = "# Songs\n\n"
                     "## a\n@tempo 120\n@layer one\n@jump b\n\n"
                     "## b\n@tempo 120\n@layer two\n\n"
                     "## quiet\n@layer none\n@jump b\n\n"
                     "## loop\n@tempo 120\n@layer one\n@jump loop\n\n"
                     "## self\n@tempo 120\n@layer one\n@jump-at 0 self\n\n"
                     "## marked\n@tempo 120\n@layer long\n@marker 1 drop\n@jump-at drop b\n\n"
                     "## bound\n@tempo 120\n@tempo param speed 2\n@layer vol\n@param level 0.25\n\n"
                     "## c\n@tempo 120\n@layer one\n@jump b tempo *2\n\n"
                     "# Subtitles\n\n## c\n0 hello\n0.5 world\n\n"
                     "# Sounds\n\n## flat\nwave flat 1\n\n## half\nwave flat 0.5\n\n# Waves\n\n## flat\n0 1\n\n"
                     "# Layers\n\n## one\nflat 0 0 1\n\n## two\nhalf 0 0 1\n\n## none\n\n## long\nflat 0 0 4\n\n"
                     "## vol\n@volume param level 2\nflat 0 0 8\n";

TEST(SongPlayer, starts_in_the_background_and_remembers_early_controls) {
    Rig rig;
    ASSERT_TRUE(rig.player.play(rig.system, Rig::program(kSongs)));
    EXPECT_TRUE(rig.player.is_playing()); // the render is under way
    EXPECT_EQ(rig.player.current_song_name(), "a");
    rig.player.seek(std::chrono::duration<double>(0.25));
    rig.player.set_master_volume(0.5f);
    rig.player.pause();
    EXPECT_TRUE(rig.player.is_paused());
    rig.settle();
    auto paused = rig.run(512);
    EXPECT_EQ(engine_test::peak(paused), 0.0f);
    rig.player.resume();
    auto out = rig.run(1024);
    EXPECT_NEAR(out[600], 0.5f * 0.5f * 0.70710677f, 1e-3); // master volume 0.5 applied
    EXPECT_NEAR(rig.player.position().count(), 0.25 + 1024.0 / 44100 + 512.0 / 44100, 0.02);
}

TEST(SongPlayer, a_start_past_the_beginning_plays_the_whole_render_from_there_without_a_seam) {
    std::string text = "# Songs\n\n## long\n@tempo 120\n@layer run\n\n# Sounds\n\n## tone\nsine 1\n\n# Layers\n\n## run\n";
    for (int beat = 0; beat < 40; ++beat) text += fmt::format("tone {} {} 1\n", beat, beat % 5);
    auto b = engine_test::bank(text);
    auto whole = render_layer_buffer(*b.layer("run"), b, std::nullopt, Tempo{120, 1, 40}, {});
    ASSERT_TRUE(whole);
    Rig rig;
    auto p = Rig::program(text);
    p.entry = "long";
    ASSERT_TRUE(rig.player.play(rig.system, std::move(p), std::chrono::duration<double>(3)));
    // Blocks of silence until the first render is there, then the song from second 3 on. An eighth
    // of a second in, the whole render is waited for, so the first one (of a quarter of a second)
    // never runs out.
    std::vector<float> heard, block(1024);
    for (int i = 0; i < 2000 && heard.size() < 2u * 44100 * 6; ++i) {
        rig.device->pull(block);
        if (!heard.empty() || engine_test::peak(block) > 0) heard.insert(heard.end(), block.begin(), block.end());
        if (heard.size() > 2u * 44100 / 8 && rig.player.is_rendering()) rig.player.wait_for_render();
        if (heard.empty()) std::this_thread::sleep_for(2ms);
        ASSERT_TRUE(rig.player.update(rig.system));
    }
    EXPECT_FALSE(rig.player.is_rendering());
    ASSERT_GE(heard.size(), 2u * 44100 * 6);
    const std::size_t from = 2 * 44100 * 3;
    for (std::size_t i = 0; i < heard.size(); ++i) ASSERT_NEAR(heard[i], (*whole)[from + i], 1e-6f) << "sample " << i;
}

TEST(SongPlayer, hands_over_to_the_next_song_without_a_gap) {
    Rig rig;
    ASSERT_TRUE(rig.player.play(rig.system, Rig::program(kSongs)));
    rig.settle();
    std::vector<float> out;
    for (int i = 0; i < 100 && out.size() < 40000; ++i) {
        auto part = rig.run(512);
        out.insert(out.end(), part.begin(), part.end());
        if (rig.player.is_rendering()) rig.player.wait_for_render();
    }
    ASSERT_GT(out.size(), 22100u);
    const float a = 0.5f * 0.70710677f, b = 0.25f * 0.70710677f;
    EXPECT_NEAR(out[22049], a, 1e-4);
    EXPECT_NEAR(out[22050], b, 1e-4); // the exact frame where "a" ends
    EXPECT_EQ(rig.player.current_song_name(), "b");
    // "b" has no jump: playback ends with it.
    auto rest = rig.run(30000);
    EXPECT_FALSE(rig.player.playback());
    EXPECT_FALSE(rig.player.is_playing());
}

TEST(SongPlayer, a_song_without_audible_layers_moves_on_at_once) {
    Rig rig;
    ASSERT_TRUE(rig.start(kSongs, "quiet")); // settling installs the empty entry
    rig.run(512);   // decides and enters "b"
    rig.player.wait_for_render();
    rig.run(512);
    EXPECT_EQ(rig.player.current_song_name(), "b");
    EXPECT_TRUE(rig.player.is_playing());
}

TEST(SongPlayer, a_self_looping_song_loops_inside_the_mix) {
    Rig rig;
    ASSERT_TRUE(rig.start(kSongs, "loop"));
    EXPECT_FALSE(rig.player.playback()->end);
    auto out = rig.run(3 * 22050);
    EXPECT_FALSE(rig.player.is_rendering());
    EXPECT_NEAR(out[22050 + 100], 0.5f * 0.70710677f, 1e-4);
    EXPECT_NEAR(out[2 * 22050 + 100], 0.5f * 0.70710677f, 1e-4);
}

TEST(SongPlayer, jump_at_points_fire_at_markers_and_not_before_a_frame_of_the_entry) {
    Rig rig;
    ASSERT_TRUE(rig.start(kSongs, "self"));
    // The point at beat 0 waits for the mix to sound: updates without output enter nothing.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(rig.player.update(rig.system));
    EXPECT_FALSE(rig.player.is_rendering());
    Rig marked;
    ASSERT_TRUE(marked.start(kSongs, "marked"));
    marked.run(10000); // beat 1 is frame 22050
    EXPECT_EQ(marked.player.current_song_name(), "marked");
    marked.run(13000);
    EXPECT_EQ(marked.player.current_song_name(), "b");
}

TEST(SongPlayer, bindings_drive_gains_and_speed) {
    Rig rig;
    ASSERT_TRUE(rig.start(kSongs, "bound"));
    EXPECT_FLOAT_EQ(rig.player.layer_target_gain(0), 0.5f); // the default 0.25 times 2
    rig.player.params["level"] = 0.1f;
    rig.player.params["speed"] = 0.75f;
    rig.run(512);
    EXPECT_FLOAT_EQ(rig.player.layer_target_gain(0), 0.2f);
    EXPECT_FLOAT_EQ(rig.player.output_speed(), 1.5f);
    rig.player.set_speed(1);
    rig.run(512);
    EXPECT_FLOAT_EQ(rig.player.output_speed(), 1.5f); // the binding wins at the next update
}

TEST(SongPlayer, stop_errors_and_volume) {
    Rig rig;
    ASSERT_TRUE(rig.player.play(rig.system, Rig::program(kSongs)));
    rig.player.stop(); // while rendering: returns at once
    EXPECT_FALSE(rig.player.is_playing());
    EXPECT_FALSE(rig.player.current_song_beat());
    auto bad = Rig::program(kSongs);
    bad.entry = "nope";
    auto r = rig.player.play(rig.system, std::move(bad));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "unknown song 'nope'");
    rig.player.set_master_volume(-1);
    EXPECT_EQ(rig.player.master_volume(), 0.0f);
    rig.player.set_master_volume(NAN);
    EXPECT_EQ(rig.player.master_volume(), 0.0f);

    SoundSystem none(std::nullopt);
    SongPlayer player;
    ASSERT_TRUE(player.play(none, Rig::program(kSongs)));
    player.wait_for_render();
    auto sink = player.update(none);
    ASSERT_FALSE(sink);
    EXPECT_EQ(sink.error().message(), "could not create sink");
}

TEST(SongPlayer, subtitles_and_a_carried_tempo) {
    Rig rig;
    ASSERT_TRUE(rig.start(kSongs, "c"));
    EXPECT_EQ(rig.player.current_subtitle(), "hello"); // the line at beat 0 holds from the start
    rig.run(512 * 10);                           // about beat 0.23
    EXPECT_EQ(rig.player.current_subtitle(), "hello");
    rig.run(512 * 15);                           // about beat 0.58
    EXPECT_EQ(rig.player.current_subtitle(), "world");
    for (int i = 0; i < 40 && rig.player.current_song_name() != "b"; ++i) {
        rig.run(512);
        if (rig.player.is_rendering()) rig.player.wait_for_render();
    }
    EXPECT_EQ(rig.player.current_song_name(), "b");
    EXPECT_EQ(rig.player.tempo().bpm, 240); // twice the tempo "c" ends at
}

// Jumps that play the motif "m" (one beat of the flat wave) as they switch songs.
const char* kTransitions = "# Songs\n\n"
                           "## ta\n@tempo 120\n@layer one\n@jump fast via m sound flat\n\n"
                           "## fast\n@tempo 240\n@layer twolong\n\n"
                           "## bad\n@tempo 120\n@layer one\n@jump fast via nothing sound flat\n\n"
                           "## badheld\n@tempo 120\n@layer one\n@jump empty via nothing sound flat\n\n"
                           "## empty\n@layer none\n\n"
                           "# Motifs\n\n## m\n0 0 1\n\n"
                           "# Sounds\n\n## flat\nwave flat 1\n\n## half\nwave flat 0.5\n\n# Waves\n\n## flat\n0 1\n\n"
                           "# Layers\n\n## one\nflat 0 0 1\n\n## twolong\nhalf 0 0 8\n\n## none\n";

// Runs until `frames` frames are out or an update fails; the failure, if any.
std::optional<PlayerError> run_until_error(Rig& rig, std::size_t frames, std::vector<float>& out) {
    std::vector<float> block(1024);
    while (out.size() < frames) {
        rig.device->pull(block);
        for (std::size_t i = 0; i < block.size(); i += 2) out.push_back(block[i]);
        auto r = rig.player.update(rig.system);
        if (!r) return r.error();
        if (rig.player.is_rendering()) rig.player.wait_for_render();
    }
    return std::nullopt;
}

TEST(SongPlayer, a_transition_sounds_in_the_incoming_mix_at_the_outgoing_tempo) {
    Rig rig;
    ASSERT_TRUE(rig.start(kTransitions, "ta"));
    std::vector<float> out;
    ASSERT_FALSE(run_until_error(rig, 22050 + 30000, out));
    EXPECT_EQ(rig.player.current_song_name(), "fast");
    const float one = 0.5f * 0.70710677f, half = 0.25f * 0.70710677f;
    EXPECT_NEAR(out[22049], one, 1e-4);        // the outgoing mix carries no stinger
    EXPECT_NEAR(out[22050], half + one, 1e-4); // from the incoming mix's first frame
    // One beat at 120 lasts 22,050 frames; at the incoming 240 it would end after 11,025.
    EXPECT_NEAR(out[22050 + 15000], half + one, 1e-4);
    EXPECT_NEAR(out[22050 + 22050 + 200], half, 1e-4);
}

TEST(SongPlayer, a_transition_that_cannot_render_keeps_the_current_song) {
    // "bad" queues its next song (whose mix the current one takes over and plays on); the
    // target of "badheld" has nothing to mix, so it is held and would be entered.
    for (const char* entry : {"bad", "badheld"}) {
        SCOPED_TRACE(entry);
        Rig rig;
        ASSERT_TRUE(rig.start(kTransitions, entry));
        std::vector<float> out;
        auto error = run_until_error(rig, 40000, out);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message(), "unknown motif 'nothing'");
        EXPECT_EQ(rig.player.current_song_name(), entry);
        EXPECT_EQ(rig.player.playback()->play_counts.at(entry), 1u);
        EXPECT_FALSE(rig.player.is_rendering());
        if (std::string_view(entry) == "bad") {
            std::vector<float> after(1024);
            rig.device->pull(after);
            EXPECT_NEAR(after[100], 0.25f * 0.70710677f, 1e-4); // the queued mix plays on
        }
    }
}

// A short song through the real SDL output.
TEST(SongPlayer, plays_a_song_through_the_disk_driver) {
    auto samples = audio_io::disk_test::disk_output([] {
        SoundSystem system;
        ASSERT_TRUE(system.has_backend());
        SongPlayer player;
        auto program = Rig::program(kSongs);
        program.entry = "b";
        ASSERT_TRUE(player.play(system, std::move(program)));
        for (int i = 0; i < 60; ++i) {
            ASSERT_TRUE(player.update(system));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    std::size_t first = audio_io::disk_test::first_sound(samples);
    ASSERT_LT(first + 2000, samples.size());
    // Where the sound starts depends on when the driver's thread first asks for frames, which a busy
    // machine delays past the player's start; that it starts on a left sample does not.
    EXPECT_EQ(first % 2, 0u);
    // The layer "two": a flat 0.25 at the centre, on both sides.
    for (std::size_t i = first; i < first + 2000; ++i) EXPECT_NEAR(samples[i], 0.25f * 0.70710677f, 1e-4) << i;
}

TEST(Playback, conditions) {
    Playback p;
    std::uint32_t x = 0x2545F491u;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    JumpCondition random{{ConditionSource::Kind::Random, ""}, Comparison::Equal, static_cast<float>(x) * 2.3283064e-10f};
    EXPECT_TRUE(p.test_condition(random, 0, {}, {}));
    EXPECT_EQ(p.rng, x);
    struct Case {
        JumpCondition c;
        std::uint32_t plays;
        bool result;
    };
    const Case cases[] = {
        {{{ConditionSource::Kind::Plays, ""}, Comparison::Less, 3}, 1, true},
        {{{ConditionSource::Kind::Plays, ""}, Comparison::Less, 3}, 3, false},
        {{{ConditionSource::Kind::Param, "p"}, Comparison::GreaterOrEqual, 2}, 0, true},
        {{{ConditionSource::Kind::Param, "q"}, Comparison::Equal, 0}, 0, true}, // unknown parameter is 0
        {{{ConditionSource::Kind::Param, "n"}, Comparison::NotEqual, 1}, 0, true},
        {{{ConditionSource::Kind::Param, "n"}, Comparison::LessOrEqual, 1}, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(p.test_condition(c.c, c.plays, {{"p", 2}}, {{"p", 1}, {"n", NAN}}), c.result);
    }
    EXPECT_FLOAT_EQ(beat_at_seconds(Tempo{120, 1, 1}, 1.5f), 3);
    Tempo ramp{120, 2, 8};
    EXPECT_NEAR(beat_at_seconds(ramp, ramp.seconds_at(6)), 6, 1e-4);
}

} // namespace
