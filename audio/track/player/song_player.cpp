/*
 * Runs one track document as a state machine that `update` steps. Entering a song resolves its
 * layers and starts a detached thread, which posts buffers or an error through a `RenderChannel`;
 * `update` picks them up and builds a mix on an output. Near the end of a song that does not loop
 * onto itself, the next one is chosen, rendered and queued into the running mix, or held and
 * entered afresh if it cannot be queued. `playback_` names the song, `shared_` and `channels_`
 * reach the mix that sounds, and `entry_`, `refining_` and `next_` hold work still under way.
 * Channels are dropped to abandon renders.
 */
#include "audio/track/player/song_player.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "audio/track/player/envelopes.h"
#include "audio/track/player/resolve.h"
#include "base/numbers.h"

namespace sulvane {

// A mailbox between one render thread and the player. `value` holds the final outcome and
// `partial` the latest head render; both are guarded by `mutex`, and `ready` is signalled only for
// the final outcome.
struct RenderChannel {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<std::expected<LayerBuffers, PlayerError>> value;
    // The newest render of the first seconds, while the whole one is made.
    std::optional<LayerBuffers> partial;

    // Overwrites a partial nobody has taken yet, which loses nothing because a later one starts at
    // the same second and covers more. Waiters are not woken.
    void send_partial(LayerBuffers v) {
        std::lock_guard lock(mutex);
        partial = std::move(v);
    }
    std::optional<LayerBuffers> take_partial() {
        std::lock_guard lock(mutex);
        return std::exchange(partial, std::nullopt);
    }

    void send(std::expected<LayerBuffers, PlayerError> v) {
        std::lock_guard lock(mutex);
        value = std::move(v);
        ready.notify_all();
    }
    // Without `wait` an empty result means the render has not delivered yet. The explicit reset is
    // needed because a moved-from optional still counts as holding a value, so a second take would
    // return a gutted result.
    std::optional<std::expected<LayerBuffers, PlayerError>> take(bool wait) {
        std::unique_lock lock(mutex);
        if (wait) ready.wait(lock, [&] { return value.has_value(); });
        auto out = std::move(value);
        value.reset();
        return out;
    }
    // Leaves the value in place, so the next `take` still finds it.
    void wait() {
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return value.has_value(); });
    }
};

// The tempo rises linearly with the beat, so the beat grows exponentially with time. With bpm 120,
// ratio 2 and ramp length 8, f is 2 and r is 1, and two seconds in gives 8 * (e^0.5 - 1), about
// 5.19 beats, against 4 at a steady tempo.
float beat_at_seconds(const Tempo& tempo, float t) {
    float f = tempo.bpm / 60.0f;
    float r = tempo.ramp_ratio - 1.0f;
    // A ratio this close to 1 counts as steady; the formula below would divide by zero at exactly
    // 1.
    if (std::fabs(r) < 0.0001f) return f * t;
    return (tempo.ramp_length / r) * std::expm1(f * t * r / tempo.ramp_length);
}

std::uint64_t beat_to_frame(const Tempo& tempo, float beat) { return frame_of_seconds(tempo.seconds_at(beat)); }

// A random condition advances `rng` each time it is tested, so the number and order of tests
// decide later outcomes. The 32-bit state is scaled into the range 0 to 1 before the comparison.
bool Playback::test_condition(const JumpCondition& c, std::uint32_t plays, const Params& overrides,
                              const Params& defaults) {
    float m = 0;
    switch (c.source.kind) {
    case ConditionSource::Kind::Random:
        rng ^= rng << 13;
        rng ^= rng >> 17;
        rng ^= rng << 5;
        m = static_cast<float>(rng) * 2.3283064e-10f;
        break;
    case ConditionSource::Kind::Plays: m = static_cast<float>(plays); break;
    case ConditionSource::Kind::Param: m = lookup_param(c.source.param, overrides, defaults); break;
    }
    float v = c.value;
    switch (c.comparison) {
    case Comparison::Less: return m < v;
    case Comparison::LessOrEqual: return m <= v;
    case Comparison::Greater: return m > v;
    case Comparison::GreaterOrEqual: return m >= v;
    case Comparison::Equal: return m == v;
    case Comparison::NotEqual: return m != v;
    }
    return false;
}

namespace {

// The pointer refers into `doc` and is good only while that document lives. The first match wins
// when names repeat.
const std::vector<Subtitle>* subtitles_named(const TrackSections& doc, std::string_view name) {
    for (const auto& item : doc.subtitles.items) {
        if (item.name == name) return &item.value.lines;
    }
    return nullptr;
}

// The song loops onto itself: one unconditional jump to itself without a tempo clause, entering
// before its end. The loop-start beat.
std::optional<float> self_loop(const Song& song, std::string_view name, float length) {
    // Such a song can repeat inside its own mix without choosing or rendering anything at its end.
    // A condition or a tempo clause rules that out, since either could make the next pass differ.
    if (song.jumps.size() != 1) return std::nullopt;
    const Jump& j = song.jumps.front();
    if (j.condition || !std::holds_alternative<std::monostate>(j.tempo) || j.target != name) return std::nullopt;
    // Written as a negation so that a NaN entry beat is rejected too.
    if (!(j.entry_beat < length)) return std::nullopt;
    return std::max(j.entry_beat, 0.0f);
}

std::optional<float> carried(const JumpTempo& clause, const Tempo& current) {
    if (const auto* a = std::get_if<jump_tempo::Absolute>(&clause)) return a->bpm;
    if (const auto* f = std::get_if<jump_tempo::Factor>(&clause)) return f->factor * current.bpm * current.ramp_ratio;
    return std::nullopt;
}

} // namespace

SongPlayer::~SongPlayer() { stop(); }

// Needs `playback_` to be set. The result is filled in on every path, which is why callers
// dereference it unchecked. The floors keep later divisions away from zero, and `start_background`
// must apply the same ones, or the rendered buffers and the frames computed here would disagree.
std::optional<Tempo> SongPlayer::song_tempo(const Song& song, std::span<const std::shared_ptr<const Layer>> layers,
                                            std::optional<float> carried_tempo) const {
    std::vector<const Layer*> raw;
    for (const auto& l : layers) raw.push_back(l.get());
    float length = song_length(*playback_->program, song, raw);
    Tempo t;
    t.bpm = base::max_ignore_nan(carried_tempo ? *carried_tempo : song.bpm, 1.0f);
    t.ramp_ratio = base::max_ignore_nan(song.ramp_ratio, 0.001f);
    t.ramp_length = base::max_ignore_nan(length, 1.1920929e-7f);
    return t;
}

std::expected<void, PlayerError> SongPlayer::play(SoundSystem& system, SongProgram program,
                                                  std::chrono::duration<double> from) {
    // A zero or negative start becomes no seek at all.
    return begin(system, std::move(program), 0, from.count() > 0 ? std::optional(from.count()) : std::nullopt);
}

std::expected<void, PlayerError> SongPlayer::play_at(SoundSystem& system, SongProgram program, float beat) {
    return begin(system, std::move(program), beat, std::nullopt);
}

std::expected<void, PlayerError> SongPlayer::begin(SoundSystem& system, SongProgram program, float beat,
                                                   std::optional<double> seek) {
    // Has to come first: `stop` clears `pending_seek_` and `playback_`, which are filled in below.
    stop();
    pending_seek_ = seek;
    master_volume_ = 1.0f;
    latency_ = std::chrono::duration<double>(system.latency().value_or(0.0));
    Playback p;
    p.program = std::make_shared<const TrackSections>(std::move(program.document.sections));
    p.folder = program.base;
    p.song = program.entry;
    playback_ = std::move(p);
    // The entry song gets no carried tempo, so it starts at its own bpm.
    return enter_song(system, program.entry, std::nullopt, beat);
}

// The seconds the first render of an entry covers; each later one covers four times as many.
constexpr double first_render_seconds = 0.25;
constexpr double render_growth = 4;

// The thread works only on copies and on the shared document, so it can outlive the player and
// does not see later changes to `params`. Whatever goes wrong inside it is sent through the
// channel as the final value.
void SongPlayer::start_background(const std::string& song, std::optional<float> carried_tempo,
                                  std::shared_ptr<RenderChannel> channel, std::optional<double> head_from) {
    auto doc = playback_->program;
    auto folder = playback_->folder;
    Params overrides = params;
    bool mute_solo = respect_mute_solo;
    auto work = [doc, folder, overrides, mute_solo, carried_tempo, song, channel, head_from] {
        DocumentBank bank{doc};
        const Song* s = bank.song(song);
        if (!s) return channel->send(std::unexpected(PlayerError(PlayerError::Kind::UnknownSong, song)));
        auto layers = resolve_layers(bank, *s);
        if (!layers) return channel->send(std::unexpected(layers.error()));
        std::vector<const Layer*> raw;
        for (const auto& l : *layers) raw.push_back(l.get());
        Tempo t;
        // The same derivation as in `song_tempo`, repeated here because the thread must not touch
        // the player.
        t.bpm = base::max_ignore_nan(carried_tempo ? *carried_tempo : s->bpm, 1.0f);
        t.ramp_ratio = base::max_ignore_nan(s->ramp_ratio, 0.001f);
        t.ramp_length = base::max_ignore_nan(song_length(*doc, *s, raw), 1.1920929e-7f);
        const Params effective = effective_params(s->params, overrides);
        // Nobody waits for the renders once the player has let go of the channel.
        auto abandoned = [&] { return channel.use_count() == 1; };
        // Only `enter_song` asks for head renders, since a listener is waiting there. A next song
        // is prepared while the current one still sounds and gets just the whole render.
        if (head_from) {
            const double end = t.seconds_at(t.ramp_length);
            // Every window begins at `head_from`, so each render replaces the one before instead
            // of extending it. From second 0 of a 10-second song the windows end at 0.25, 1 and 4
            // seconds; 16 would pass the end, so the whole render follows. Abandonment is checked
            // between renders, so one already running finishes first.
            for (double span = first_render_seconds; *head_from + span < end && !abandoned(); span *= render_growth) {
                auto head = render_layers_threaded(*layers, bank, folder, t, effective, mute_solo,
                                                   {RenderWindow{*head_from, *head_from + span}, true});
                if (!head) break; // the whole render reports what failed
                channel->send_partial(std::move(*head));
            }
        }
        if (abandoned()) return;
        channel->send(render_layers_threaded(*layers, bank, folder, t, effective, mute_solo, {std::nullopt, true}));
    };
    try {
        // Detached, so nothing joins it: the channel is the only link back, and letting go of it
        // is how the player cancels.
        std::thread(std::move(work)).detach();
    } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
}

// Makes `name` the current song and starts its render, but leaves the old mix sounding until
// `install_entry` replaces it. Without a playback it does nothing and reports success.
std::expected<void, PlayerError> SongPlayer::enter_song(SoundSystem&, const std::string& name,
                                                        std::optional<float> carried_tempo, float entry_beat) {
    if (!playback_) return {};
    DocumentBank bank{playback_->program};
    const Song* song = bank.song(name);
    if (!song) return std::unexpected(PlayerError(PlayerError::Kind::UnknownSong, name));
    playback_->song = name;
    // One flag for each jump-at point of the new song; `jump_at_pass` relies on the two lists
    // having matching indexes.
    playback_->jump_at_fired.assign(song->jump_ats.size(), false);
    // A seeded song repeats the same random draws each time it is entered here; without a seed the
    // state carries on from the previous song.
    if (song->seed) playback_->rng = *song->seed;
    auto layers = resolve_layers(bank, *song);
    if (!layers) return std::unexpected(layers.error());
    Entry e{};
    e.tempo = *song_tempo(*song, *layers, carried_tempo);
    // The beat is turned into a frame through the entry's own tempo, ramp included.
    e.start_frame = beat_to_frame(e.tempo, entry_beat);
    {
        std::vector<const Layer*> raw;
        for (const auto& l : *layers) raw.push_back(l.get());
        float length = song_length(*playback_->program, *song, raw);
        e.end_frame = song_end_frame(e.tempo, length);
        e.loop_start = self_loop(*song, name, length);
    }
    e.defaults = song->params;
    e.layers = std::move(*layers);
    e.channel = std::make_shared<RenderChannel>();
    // A new entry replaces whatever was being decided for the old song.
    next_.reset();
    pending_stinger_.reset();
    refining_.reset();
    unsent_layers_.reset();
    // The head render must cover the place where the mix will start: the remembered seek if there
    // is one, otherwise the entry frame, so frame 88200 gives second 2.
    start_background(name, carried_tempo, e.channel,
                     pending_seek_.value_or(static_cast<double>(e.start_frame) / 44100.0));
    // Stored last, so an unknown song or unresolved layers leave no half-made entry behind.
    entry_ = std::move(e);
    return {};
}

// Turns the waiting entry into the sounding mix. The mixer is built before the old output is
// stopped, so the old song plays on during that work.
std::expected<void, PlayerError> SongPlayer::install_entry(SoundSystem& system, LayerBuffers buffers) {
    // Taken out at once, so a failure further down does not leave an entry whose buffers are
    // already gone.
    Entry e = std::move(*entry_);
    entry_.reset();
    DocumentBank bank{playback_->program};
    const Song* song = bank.song(playback_->song);
    auto setup = build_mixer_from(e.layers, std::move(buffers), e.tempo, e.start_frame, params, e.defaults);
    // Controls of the song.
    std::vector<std::optional<VolumeBinding>> bindings;
    for (const auto& l : e.layers) bindings.push_back(l->parts().volume_binding);
    // Tear down what plays.
    if (output_) output_->stop();
    output_.reset();
    channels_.reset();
    // Anything decided or queued for the old mix goes with it.
    next_.reset();
    shared_.reset();
    layer_slots_ = setup.slots;
    song_params_ = e.defaults;
    volume_bindings_ = std::move(bindings);
    tempo_binding_ = song ? song->tempo_param : std::nullopt;
    const auto* subs = subtitles_named(*playback_->program, playback_->song);
    subtitles_ = subs ? *subs : std::vector<Subtitle>{};
    tempo_ = e.tempo;
    beats_per_bar_ = song && song->beats_per_bar != 0 ? static_cast<float>(song->beats_per_bar) : 1.0f;
    entry_start_frame_ = e.start_frame;
    // With no sounding layer no output is made, and `channels_` and `shared_` stay empty; the rest
    // of the class treats that as a silent song.
    if (!setup.mixer_layers.empty()) {
        std::optional<LoopFrames> loop;
        std::optional<std::uint64_t> handover;
        // Exactly one of the two is set: a self-looping song wraps from its end frame to its loop
        // start, any other marks its end frame as the place to hand over.
        if (e.loop_start) loop = LoopFrames{beat_to_frame(e.tempo, *e.loop_start), e.end_frame};
        else handover = e.end_frame;
        auto shared = SharedMix::create(setup.target_gains, master_volume_);
        auto sink = system.create_sink();
        if (!sink) return std::unexpected(PlayerError(PlayerError::Kind::CouldNotCreateSink));
        auto parts = make_mix(std::move(setup.mixer_layers), shared, e.start_frame, loop, handover);
        // A held switch's transition sounds from the new mix's first frame.
        if (pending_stinger_) (void)send_stinger(*parts.channels, PendingStinger{std::move(*pending_stinger_), e.start_frame});
        if (pending_pause_) sink->pause(); // before the callback can start the mix
        sink->append(std::make_unique<MasterMix>(std::move(parts.core), graveyard_));
        if (pending_seek_) (void)sink->seek(*pending_seek_); // a new player has refused nothing
        output_ = std::move(sink);
        shared_ = std::move(shared);
        channels_ = std::move(parts.channels);
        // Set for a song that something may follow. It is cleared again when no jump is chosen or
        // when the next render fails.
        if (!e.loop_start) shared_->keep_alive.store(true);
        // A looping song has no end, which makes `update` return before it looks for a next song.
        playback_->end = e.loop_start ? std::nullopt
                                      : std::optional(std::chrono::duration<double>(static_cast<double>(e.end_frame) / 44100.0));
    } else {
        // An end at zero is already reached, so the same `update` goes on to choose the jump and a
        // silent song passes straight through.
        playback_->end = std::chrono::duration<double>(0);
    }
    // These requests apply to one start only; left set, they would seek or pause the following
    // song as well.
    pending_seek_.reset();
    pending_pause_ = false;
    pending_stinger_.reset();
    return {};
}

// Runs on each update while later renders of the playing entry are due or undelivered.
// `send_layers` hands back what the mix did not take, which is kept and offered again next time.
std::expected<void, PlayerError> SongPlayer::refine_entry(SoundSystem& system) {
    auto retry = [&] {
        if (unsent_layers_ && channels_) unsent_layers_ = send_layers(*channels_, std::move(unsent_layers_));
    };
    if (!refining_) {
        retry();
        return {};
    }
    std::optional<LayerBuffers> buffers;
    // The whole render is looked for first, since it makes any waiting partial obsolete.
    auto whole = refining_->channel->take(false);
    // The error is reported once, and the mix keeps playing the head it already has.
    if (whole && !*whole) {
        refining_.reset();
        return std::unexpected(whole->error());
    }
    if (whole) buffers = std::move(**whole);
    else buffers = refining_->channel->take_partial();
    if (!buffers) {
        retry();
        return {};
    }
    // A copy, because after a partial `refining_` must stay in place to receive the later renders.
    Entry e = *refining_;
    if (whole) refining_.reset();
    // The layers that sound, as `build_mixer_from` counts them: a layer the first seconds left
    // silent that sounds later makes a mix of other layers, which is made again where it plays.
    std::vector<std::optional<std::size_t>> slots;
    std::size_t count = 0;
    for (std::size_t i = 0; i < e.layers.size(); ++i) {
        bool sounds = i < buffers->size() && (*buffers)[i] && !(*buffers)[i]->empty();
        // Maps each layer to its place in the mix: if the first and third of three layers sound,
        // the slots are 0, none and 1.
        slots.push_back(sounds ? std::optional(count++) : std::nullopt);
    }
    // The playing mix cannot take a different set of layers, so it is rebuilt. Position and pause
    // state travel through the pending fields, which `install_entry` applies to the new output.
    if (!channels_ || slots != layer_slots_) {
        pending_seek_ = mix_seconds();
        pending_pause_ = is_paused();
        entry_ = std::move(e);
        return install_entry(system, std::move(*buffers));
    }
    auto setup = build_mixer_from(e.layers, std::move(*buffers), e.tempo, e.start_frame, params, e.defaults);
    // Only the layers of this core are filled in: it carries the new buffers to the running mix,
    // which keeps its position.
    auto carrier = std::make_unique<MixCore>();
    carrier->layers = std::move(setup.mixer_layers);
    unsent_layers_ = send_layers(*channels_, std::move(carrier));
    return {};
}

void SongPlayer::reclaim(SoundSystem& system) {
    graveyard_->reclaim();
    system.reclaim();
}

// The mix's own position, with no latency taken off. Jumps and the end of the song are judged by
// this one, while `position` reports what is heard.
double SongPlayer::mix_seconds() const { return shared_ ? shared_->position().count() : 0.0; }

// Jumps are tried in document order and the first whose condition holds wins, so an unconditional
// jump hides those after it.
std::optional<SongPlayer::Chosen> SongPlayer::choose_jump() {
    DocumentBank bank{playback_->program};
    const Song* song = bank.song(playback_->song);
    if (!song) return std::nullopt;
    // `decide_next` has already counted the current pass, so a song playing for the first time
    // reads 1.
    std::uint32_t plays = playback_->play_counts[playback_->song];
    for (const auto& j : song->jumps) {
        if (j.condition && !playback_->test_condition(*j.condition, plays, params, song_params_)) continue;
        // An unknown target ends the track here instead of falling through to the next jump.
        if (!bank.song(j.target)) return std::nullopt;
        return Chosen{j.target, j.transition, carried(j.tempo, tempo_), j.entry_beat};
    }
    return std::nullopt;
}

// Enters the target of the first point that has been reached, has not fired and passes its
// condition. The old mix sounds until the target's first render arrives, so this switch is not
// tied to an exact frame.
std::expected<void, PlayerError> SongPlayer::jump_at_pass(SoundSystem& system) {
    DocumentBank bank{playback_->program};
    const Song* song = bank.song(playback_->song);
    if (!song) return {};
    float b = beat_at_seconds(tempo_, static_cast<float>(mix_seconds()));
    float entry_beat = beat_at_seconds(tempo_, static_cast<float>(entry_start_frame_) / 44100.0f);
    // A point at or before the entry fires only once this entry has sounded a frame, so a song
    // jumping to itself at its entry cannot re-render on every update.
    bool sounded = shared_ && shared_->frame.load() > entry_start_frame_;
    // The current pass is counted only when the song's end comes near, so before that a first play
    // reads 0 here, where `choose_jump` reads 1. The lookup avoids inserting an entry.
    std::uint32_t plays = playback_->play_counts.contains(playback_->song) ? playback_->play_counts[playback_->song] : 0;
    for (std::size_t i = 0; i < song->jump_ats.size() && i < playback_->jump_at_fired.size(); ++i) {
        if (playback_->jump_at_fired[i]) continue;
        const JumpAt& point = song->jump_ats[i];
        float beat = point.at.beat;
        if (point.at.kind == SongPosition::Kind::Marker) {
            auto m = std::find_if(song->markers.begin(), song->markers.end(),
                                  [&](const Marker& mk) { return mk.name == point.at.marker; });
            // A point whose marker does not exist is passed over without being marked as fired.
            if (m == song->markers.end()) continue;
            beat = m->beat;
        }
        // Continues instead of stopping, so the points need not be sorted by beat.
        if (beat > b) continue;
        if (beat <= entry_beat && !sounded) continue;
        // Marked before the condition is tested, so each point gets one test per entry. Otherwise
        // a random condition would be drawn again on every update until it passed.
        playback_->jump_at_fired[i] = true;
        if (point.jump.condition && !playback_->test_condition(*point.jump.condition, plays, params, song_params_)) continue;
        if (!bank.song(point.jump.target)) continue;
        return enter_song(system, point.jump.target, carried(point.jump.tempo, tempo_), point.jump.entry_beat);
    }
    return {};
}

// The count goes up before the choice, so play-count conditions include the pass that is ending.
void SongPlayer::decide_next() {
    playback_->play_counts[playback_->song] += 1;
    auto chosen = choose_jump();
    if (!chosen) {
        // `Ending` records that the decision was made; an empty `next_` would make `update` decide
        // and count again.
        next_ = Ending{};
        return;
    }
    // Without a mix there is nothing to queue into, so the song is held and entered in the
    // ordinary way at the end.
    if (!channels_) {
        next_ = Held{*chosen};
        return;
    }
    auto channel = std::make_shared<RenderChannel>();
    start_background(chosen->song, chosen->tempo, channel);
    next_ = Rendering{channel, *chosen};
}

// Builds the next song's mix and queues it into the one that sounds. Whatever prevents that yields
// `Held`, so the song is rendered anew through `enter_song` at the switch; the result is never
// empty, and `collect_next` relies on this.
std::optional<SongPlayer::NextSong> SongPlayer::build_next_mix(LayerBuffers buffers, Chosen chosen) {
    DocumentBank bank{playback_->program};
    const Song* song = bank.song(chosen.song);
    if (!song) return Held{chosen};
    auto layers = resolve_layers(bank, *song);
    if (!layers) return Held{chosen};
    // Must match the tempo the background render used, or the start and end frames would not fit
    // the buffers.
    Tempo t = *song_tempo(*song, *layers, chosen.tempo);
    std::uint64_t start = beat_to_frame(t, chosen.entry_beat);
    auto setup = build_mixer_from(*layers, std::move(buffers), t, start, params, song->params);
    if (setup.mixer_layers.empty()) return Held{chosen};
    std::vector<const Layer*> raw;
    for (const auto& l : *layers) raw.push_back(l.get());
    float length = song_length(*playback_->program, *song, raw);
    std::uint64_t end_frame = song_end_frame(t, length);
    auto loop_start = self_loop(*song, chosen.song, length);
    std::optional<LoopFrames> loop;
    std::optional<std::uint64_t> handover;
    std::optional<std::chrono::duration<double>> end;
    if (loop_start) {
        loop = LoopFrames{beat_to_frame(t, *loop_start), end_frame};
    } else {
        handover = end_frame;
        end = std::chrono::duration<double>(static_cast<double>(end_frame) / 44100.0);
    }
    auto shared = SharedMix::create(setup.target_gains, master_volume_);
    if (end) shared->keep_alive.store(true);
    auto parts = make_mix(std::move(setup.mixer_layers), shared, start, loop, handover);
    if (!channels_) return Held{chosen};
    if (auto back = send_next_mix(*channels_, std::move(parts.core))) return Held{chosen};
    // Keeps the handles of the queued mix, so that `install_queued` can make them current once the
    // switch is due.
    return Queued{parts.channels, shared, setup.slots, end, chosen, std::nullopt};
}

// `next_` must hold a `Rendering`. With `wait`, which `update` passes once the end is reached, the
// call blocks until the render delivers.
std::expected<void, PlayerError> SongPlayer::collect_next(bool wait) {
    auto* r = std::get_if<Rendering>(&*next_);
    auto got = r->channel->take(wait);
    if (!got) return {};
    Chosen chosen = r->chosen;
    if (!*got) {
        // Dropping the end keeps `update` from deciding on a next song again, so the failure is
        // reported once.
        playback_->end.reset();
        if (shared_) shared_->keep_alive.store(false);
        next_.reset();
        return std::unexpected(got->error());
    }
    auto built = build_next_mix(std::move(**got), chosen);
    // The transition is rendered now, at the tempo that is still current at the switch, and
    // waits in the queued mix's own channel so that it sounds from that mix's first frame. A
    // failure is kept for the switch, which it then prevents.
    if (auto* q = std::get_if<Queued>(&*built); q && chosen.transition) {
        auto stinger = render_transition(*chosen.transition);
        if (!stinger) q->transition_error = stinger.error();
        else if (*stinger) (void)send_stinger(*q->channels, PendingStinger{std::move(**stinger), q->shared->frame.load()});
    }
    next_ = std::move(*built);
    return {};
}

// Only the player's own state changes here: the output stays the same and the queued mix is
// already inside it.
void SongPlayer::install_queued(Queued q) {
    // `set_master_volume` reaches only the mix in `shared_`, so a change made since this one was
    // queued has to be copied over.
    q.shared->master_volume.store(master_volume_);
    shared_ = q.shared;
    layer_slots_ = q.slots;
    channels_ = q.channels;
    // Late layers of the previous song would otherwise be sent into the new song's mix.
    refining_.reset();
    unsent_layers_.reset();
    DocumentBank bank{playback_->program};
    const Song* song = bank.song(q.chosen.song);
    playback_->song = q.chosen.song;
    playback_->jump_at_fired.assign(song ? song->jump_ats.size() : 0, false);
    playback_->end = q.end;
    if (!song) return;
    song_params_ = song->params;
    tempo_binding_ = song->tempo_param;
    const auto* subs = subtitles_named(*playback_->program, q.chosen.song);
    subtitles_ = subs ? *subs : std::vector<Subtitle>{};
    beats_per_bar_ = song->beats_per_bar != 0 ? static_cast<float>(song->beats_per_bar) : 1.0f;
    // Provisional, by the old tempo; it stands only if the layers cannot be resolved. Otherwise it
    // is worked out again below, after `tempo_` has changed.
    entry_start_frame_ = beat_to_frame(tempo_, q.chosen.entry_beat);
    if (auto layers = resolve_layers(bank, *song)) {
        volume_bindings_.clear();
        for (const auto& l : *layers) volume_bindings_.push_back(l->parts().volume_binding);
        tempo_ = *song_tempo(*song, *layers, q.chosen.tempo);
        entry_start_frame_ = beat_to_frame(tempo_, q.chosen.entry_beat);
    }
}

// Call it regularly: renders are collected and switches made only here. The mix is brought up to
// date first, then gains and speed, then jump-at points, and last the end of the song, because
// each stage relies on the state left by the one before.
std::expected<void, PlayerError> SongPlayer::update(SoundSystem& system) {
    reclaim(system);
    if (entry_) {
        auto got = entry_->channel->take(false);
        if (got && !*got) {
            // The pending requests belonged to the failed entry and must not leak into the next
            // one.
            entry_.reset();
            pending_seek_.reset();
            pending_pause_ = false;
            pending_stinger_.reset();
            return std::unexpected(got->error());
        }
        if (got) {
            if (auto ok = install_entry(system, std::move(**got)); !ok) return ok;
        } else if (auto head = entry_->channel->take_partial()) {
            // The first seconds sound now; the later renders follow them into the mix.
            Entry kept = *entry_;
            if (auto ok = install_entry(system, std::move(*head)); !ok) return ok;
            // Set only after `install_entry` has succeeded, from a copy, because that call empties
            // `entry_`.
            refining_ = std::move(kept);
        } else {
            // `playback_` already names the new song while the old mix still sounds, so the
            // bindings and jumps below would mix up the two.
            return {};
        }
    } else if (refining_ || unsent_layers_) {
        if (auto ok = refine_entry(system); !ok) return ok;
    }
    // 1. Layer gains.
    for (std::size_t i = 0; i < volume_bindings_.size(); ++i) {
        if (!volume_bindings_[i]) continue;
        float v = eval_volume_binding(*volume_bindings_[i], params, song_params_);
        // A silent layer has a binding position but no slot, so it is skipped.
        if (i < layer_slots_.size() && layer_slots_[i] && shared_ && *layer_slots_[i] < shared_->layer_count()) {
            shared_->set_layer_gain(*layer_slots_[i], v);
        }
    }
    // 2. Speed.
    if (tempo_binding_) {
        // With a parameter of 1.5 and a scale of 0.5 the speed is 0.75; negative values and NaN
        // become 0. A bound song sets this on every such pass, replacing a speed the owner set
        // directly.
        float v = lookup_param(tempo_binding_->name, params, song_params_) * tempo_binding_->scale;
        set_speed(v > 0 ? v : 0.0f);
    }
    // 3. Jump-at points.
    if (playback_) {
        auto had_entry = entry_.has_value();
        auto r = jump_at_pass(system);
        // When a jump has entered a song, `playback_->end` still belongs to the old one, so the
        // steps below must not run.
        if (!r || (!had_entry && entry_)) return r;
    }
    // 4.
    if (!playback_ || !playback_->end) return {};
    double p = mix_seconds();
    double end = playback_->end->count();
    // 5.
    if (!next_ && p + 0.5 >= end) decide_next();
    // 6.
    if (next_ && std::holds_alternative<Rendering>(*next_)) {
        if (auto ok = collect_next(p >= end); !ok) return ok;
    }
    // 7.
    if (p >= end && next_) {
        NextSong n = std::move(*next_);
        next_.reset();
        if (std::holds_alternative<Rendering>(n)) {
            next_ = std::move(n);
        } else if (auto* q = std::get_if<Queued>(&n)) {
            // A transition that could not render prevents the switch (the queued mix, already
            // taken over, plays on).
            if (q->transition_error) return std::unexpected(*q->transition_error);
            install_queued(std::move(*q));
        } else if (auto* h = std::get_if<Held>(&n)) {
            Chosen c = h->chosen;
            std::optional<std::vector<float>> stinger;
            // Rendered before the song is entered, so that a failure leaves the current song in
            // place.
            if (c.transition) {
                auto rendered = render_transition(*c.transition);
                if (!rendered) return std::unexpected(rendered.error()); // the held song is not entered
                stinger = std::move(*rendered);
            }
            auto r = enter_song(system, c.song, c.tempo, c.entry_beat);
            // Must follow `enter_song`, which clears this field.
            if (r) pending_stinger_ = std::move(stinger);
            return r;
        } else {
            // Playback is over, but the output stays, so `is_playing` remains true while it still
            // has something queued.
            if (shared_) shared_->keep_alive.store(false);
            playback_.reset();
        }
    }
    return {};
}

std::expected<std::optional<std::vector<float>>, PlayerError>
SongPlayer::render_transition(const JumpTransition& transition) {
    if (!playback_ || !channels_ || !shared_) return std::nullopt;
    // The motif is wrapped in a throwaway layer with a single instance, so it goes through the
    // same rendering as a song's layers.
    Layer layer;
    MotifInstance m;
    m.name = transition.motif;
    m.sound = transition.sound;
    layer.motif_instances.push_back(std::move(m));
    DocumentBank bank{playback_->program};
    auto out = render_layer(layer, bank, playback_->folder, tempo_);
    if (!out) return std::unexpected(out.error());
    if (out->empty()) return std::nullopt;
    return std::move(*out);
}

std::expected<void, PlayerError> SongPlayer::fire_transition(const JumpTransition& transition) {
    auto stinger = render_transition(transition);
    if (!stinger) return std::unexpected(stinger.error());
    // A rendered stinger implies that `channels_` and `shared_` exist, since `render_transition`
    // returns none without them. It is placed at the mix's current frame.
    if (*stinger) (void)send_stinger(*channels_, PendingStinger{std::move(**stinger), shared_->frame.load()});
    return {};
}

// The output is stopped before the state it shares is released. Dropping the entries and `next_`
// lets go of their channels, which makes background renders give up. `params` and the master
// volume are kept.
void SongPlayer::stop() {
    if (output_) output_->stop();
    output_.reset();
    shared_.reset();
    layer_slots_.clear();
    subtitles_.clear();
    playback_.reset();
    channels_.reset();
    next_.reset();
    entry_.reset();
    refining_.reset();
    unsent_layers_.reset();
    pending_seek_.reset();
    pending_pause_ = false;
    pending_stinger_.reset();
}

void SongPlayer::pause() {
    // Before the first mix there is no output to pause, so the wish is remembered for
    // `install_entry`.
    if (output_) output_->pause();
    else if (entry_) pending_pause_ = true;
}

void SongPlayer::resume() {
    pending_pause_ = false;
    if (output_) output_->play();
}

std::expected<void, audio_io::SeekError> SongPlayer::seek(std::chrono::duration<double> position) {
    // A waiting entry takes precedence over the output: the position is meant for the song about
    // to start, not for the one still sounding.
    if (entry_) pending_seek_ = position.count();
    else if (output_) return output_->seek(position.count());
    return {};
}

void SongPlayer::set_speed(float speed) {
    if (output_) output_->set_speed(speed);
}

void SongPlayer::set_master_volume(float volume) {
    // NaN and negative volumes become 0. The value is kept for later mixes until `begin` sets it
    // back to 1.
    master_volume_ = volume > 0 ? volume : 0.0f;
    if (shared_) shared_->master_volume.store(master_volume_);
}

std::pair<float, float> SongPlayer::master_levels() const {
    if (!shared_) return {0, 0};
    return {shared_->master_peak.load(), shared_->master_rms.load()};
}

// Takes off the output latency to match what is heard. At the start this would be negative, as
// with 0.05 s mixed and 0.1 s of latency, so it is held at 0.
std::chrono::duration<double> SongPlayer::position() const {
    if (!shared_) return std::chrono::duration<double>(0);
    auto p = shared_->position() - latency_;
    return p.count() > 0 ? p : std::chrono::duration<double>(0);
}

// An entry still being rendered counts as playing, although nothing may sound yet.
bool SongPlayer::is_playing() const { return entry_.has_value() || (output_ && output_->queued() > 0); }

bool SongPlayer::is_paused() const { return output_ ? output_->is_paused() : (entry_ && pending_pause_); }

std::optional<float> SongPlayer::current_song_beat() const {
    if (!playback_) return std::nullopt;
    return beat_at_seconds(tempo_, static_cast<float>(position().count()));
}

std::optional<std::string> SongPlayer::current_subtitle() const {
    float beat = beat_at_seconds(tempo_, static_cast<float>(position().count()));
    // Searched from the back for the latest line already reached, which relies on the lines being
    // in beat order. An empty text ends the line before it: with "a" at beat 0 and an empty line
    // at 4, beat 5 shows nothing.
    for (auto it = subtitles_.rbegin(); it != subtitles_.rend(); ++it) {
        if (it->beat <= beat) {
            if (it->text.empty()) return std::nullopt;
            return it->text;
        }
    }
    return std::nullopt;
}

std::optional<std::string> SongPlayer::current_song_name() const {
    if (!playback_) return std::nullopt;
    return playback_->song;
}

bool SongPlayer::is_rendering() const {
    return entry_.has_value() || refining_.has_value() || (next_ && std::holds_alternative<Rendering>(*next_));
}

// Waits for the final outcome, so partial renders do not end the wait. The value stays in the
// channel for the next `update`, and with nothing under way the call returns at once.
void SongPlayer::wait_for_render() const {
    if (entry_) entry_->channel->wait();
    else if (refining_) refining_->channel->wait();
    else if (next_) {
        if (const auto* r = std::get_if<Rendering>(&*next_)) r->channel->wait();
    }
}

} // namespace sulvane
