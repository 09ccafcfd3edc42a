// The whole state of one Song tool tab: the live document tab (`live`) and the packed state of
// every other tab, the tool's own document store, settings and catalog, the player and audio
// output, the view values and the pending dialogs. Every command of the tool is an operation of
// `App` and ends by publishing its change (`reserialize`); undo is the document session's, whose
// steps are closed around each frame (`begin_undo_frame`, `commit_undo_frame`) and carry the view.
//
// Change detection is by stored text, but the text is only printed again when the song may have
// changed: every way of changing the live song goes through `edit_song()`, `reserialize()` or an
// operation here, each of which gives the song a new revision (format.h), so an idle frame
// costs no serialisation and no copy.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "audio/recorder.h"
#include "base/derived.h"
#include "audio/sound_system.h"
#include "audio/track/player/song_player.h"
#include "documents/store.h"
#include "panels/browser/open_request.h"
#include "platform/input/events.h"
#include "platform/control/control.h"
#include "song_editor/document.h"
#include "song_editor/hum.h"
#include "song_editor/imports.h"
#include "song_editor/ops.h"
#include "song_editor/settings.h"

namespace melvarn {
namespace ui::sheet {
struct Derivations;
}

namespace imports {
struct ImportUsage {
    std::string path;
    std::vector<Name> provided;
    std::vector<Name> used;
    friend bool operator==(const ImportUsage&, const ImportUsage&) = default;
};
} // namespace imports

struct PendingConfirm {
    enum class Kind { Open, Reload, Quit, CloseTab } kind = Kind::Open;
    std::size_t index = 0; // the tab of CloseTab
    friend bool operator==(const PendingConfirm&, const PendingConfirm&) = default;
};

enum class LinkMode { Open, Import };

// Pitch, start, duration and glide of a note as the sheet shows it.
struct NoteFields {
    float pitch = 0, start = 0, duration = 0, glide = 0;
    friend bool operator==(const NoteFields&, const NoteFields&) = default;
};

// A layer tuning change that waits for the user's choice (the step counts differ).
struct PendingTuning {
    std::optional<std::string> old_tuning;
    std::optional<std::string> new_tuning;
    std::size_t layer = 0;
    friend bool operator==(const PendingTuning&, const PendingTuning&) = default;
};

// A note that a held piano key is writing: its sheet address and start beat.
struct RecordingNote {
    std::size_t layer = 0;
    std::size_t note = 0;
    float start = 0;
    friend bool operator==(const RecordingNote&, const RecordingNote&) = default;
};

// The smallest and largest sample of one column of a waveform drawing, each taken with 0.
struct WaveColumn {
    float lo = 0, hi = 0;
    friend bool operator==(const WaveColumn&, const WaveColumn&) = default;
};
// `count` columns (at least 1) of max(N / count, 1) samples each; samples past the last column
// are left out, and a column past the end of the samples is (0, 0).
[[nodiscard]] std::vector<WaveColumn> waveform_columns(std::span<const float> samples, std::size_t count);

struct CachedAudio {
    std::vector<float> samples; // interleaved, at the file's own rate
    float seconds = 0;
    // The drawing columns of these samples for `count` columns, computed on first use: a
    // thumbnail drawn every frame scans the samples once, not once per frame.
    [[nodiscard]] const std::vector<WaveColumn>& columns(std::size_t count) const;

  private:
    mutable std::map<std::size_t, std::vector<WaveColumn>> columns_;
};

// One file of the audio cache: its modification time when read, and what it decoded to (none:
// it could not be opened or decoded, which is remembered until the file or the document changes).
struct AudioCacheEntry {
    std::optional<std::filesystem::file_time_type> modified;
    std::optional<CachedAudio> audio;
};
enum class LibraryTab { Sounds, Layers, Motifs, Subtitles, Tunings, Waves, Imports };

class App {
  public:
    // What the construction opens besides the state itself; tests and benchmarks leave both off.
    struct Services {
        bool audio = true;
        bool control = true;
    };
    App() : App(Services{}) {}
    explicit App(Services services);
    [[nodiscard]] static std::unique_ptr<App> create() { return std::make_unique<App>(); }

    // The workspace's save entry: Save As to `path`, true on success.
    bool save(const std::filesystem::path& path);
    // The window's store, which the host binds once before it opens or saves anything.
    void use_store(pellock::store::DocumentStore& window) { window_store = &window; }
    // A file or folder renamed, moved or trashed in the Files tool: the tabs bound to the tool's
    // own store follow it as those bound to the window's do.
    void relocated(const pellock::store::Relocation& change) { own_store.relocated(change); }
    // Where the tabs' documents are bound: the window's store once the host bound it,
    // so a Files rename, move or trash reaches them, else the tool's own.
    [[nodiscard]] pellock::store::DocumentStore& store() { return window_store ? *window_store : own_store; }
    [[nodiscard]] std::string load_status(const std::string& name) const;

    // The live song, read-only; `edit_song()` for changes: a change of the document (modified from
    // then on, its text owed to the other panes) and a new revision of the song.
    [[nodiscard]] const edit_song::Song& song() const { return live.doc.value().value(); }
    [[nodiscard]] edit_song::Song& edit_song() {
        return live.doc.change([](format::Track& track) -> edit_song::Song& {
            track.touch();
            return track.value();
        });
    }
    // The active song's layer `place.layer` for a change within it that leaves its notes before
    // `place.from_note` as they were: it counts as a change there alone, so the undo step looks
    // at that part of the song only. The edit ends with `publish_placed`.
    [[nodiscard]] sulvane::Layer& edit_layer(LayerPlace place) {
        return live.doc.change([&](format::Track& track) -> sulvane::Layer& {
            track.touch_at(place);
            return track.value().layers[place.layer];
        });
    }
    // Names of sounds that notes and placements of the active song's layers use but no sound defines.
    [[nodiscard]] std::vector<std::string> missing_sounds() const;

    // Document tabs.
    void open_document(document::DocumentState state);
    void activate_document(std::size_t index);
    void close_document(std::size_t index);
    [[nodiscard]] document::DocumentState take_live();
    void put_live(document::DocumentState state);
    void discard_live();
    [[nodiscard]] std::string document_title(std::size_t index) const;
    // The tab's state: the live fields for the active index.
    [[nodiscard]] document::DocumentState* tab(std::size_t index);

    // Undo.
    void reserialize();
    // The same epilogue for an edit whose every change came through an accessor that counts it
    // (`edit_layer`, `edit_song`), without counting a change anywhere else.
    void publish_placed();
    // Near the start of a frame: closes the undo step of what changed since the last frame ended
    // (a change made outside a frame) when it is not busy, so it is a step of its own.
    void begin_undo_frame(bool busy);
    // At the end of a frame: the frame's edits become one step of the document's undo, with the
    // selection and playhead they left, unless a gesture still going on (`busy`) holds it open.
    void commit_undo_frame(bool busy);
    void undo();
    void redo();
    // Undo starts afresh from the live song and view (a document just opened or read again).
    void clear_history();
    void parse_source();
    [[nodiscard]] std::expected<void, pellock::SaveError> handle_save_as(const std::filesystem::path& path);
    void clamp_selection();
    // Stops playback the way the Stop command does.
    void stop_playback();

    // Songs.
    void add_song();
    void switch_song(const std::string& name);
    void remove_song(const std::string& name);
    void open_imported_song(const std::string& name);
    [[nodiscard]] std::string pack_track(int kind);

    // Imports.
    void add_import(const std::string& path);
    void remove_import(std::size_t index);
    void set_import_alias(std::size_t index, std::optional<std::string> alias);
    // When the usage is worked out again: once the stored text changed, or, while a drag publishes
    // every frame, only after it ends (the last result stands meanwhile).
    enum class UsageRefresh { TextChanged, AfterDrag };
    [[nodiscard]] const std::vector<imports::ImportUsage>& import_usage(UsageRefresh refresh = UsageRefresh::TextChanged);
    [[nodiscard]] std::vector<std::string> import_songs_with_subtitles(const std::string& import_path) const;

    // Selection and clipboard.
    void copy_selected_clips();
    void paste_clips();
    void duplicate_selected_clips();
    void delete_clip(std::size_t layer, ClipRef ref);
    // Gives every selected note and placement the sound, as one change; a sung sound gives "la" to
    // notes without a lyric, as choosing it for one clip does.
    void set_selected_clips_sound(const std::string& sound);
    void move_clip_between_tracks(std::size_t from, ClipRef ref, std::size_t to);
    void mirror_sheet_selection();

    // Sheet notes, addressed by (row, index) with the rows MOTIF_ROW and PLACEMENT_ROW.
    [[nodiscard]] sulvane::Note* motif_note_mut(std::size_t index);
    struct InstanceEdit {
        sulvane::NoteOverride* override_;
        float start;
        float transpose;
    };
    [[nodiscard]] std::optional<InstanceEdit> instance_edit(std::size_t index);
    [[nodiscard]] std::optional<NoteFields> sheet_note_fields(std::size_t row, std::size_t index) const;
    [[nodiscard]] std::optional<NoteFields> instance_note_fields(std::size_t index) const;
    [[nodiscard]] std::optional<std::vector<sulvane::WavePoint>> curve_points(std::size_t row, std::size_t index,
                                                                              bool volume) const;
    [[nodiscard]] std::optional<std::pair<float, float>> sheet_curve_point(std::size_t row, std::size_t index,
                                                                           std::size_t point, bool volume) const;
    std::optional<std::pair<std::size_t, std::size_t>> sheet_add_note(float pitch, float start, float duration);
    void sheet_move_note_start(std::size_t row, std::size_t index, float pitch, float start);
    void sheet_move_note_end(std::size_t row, std::size_t index, float end_pitch, float duration);
    void sheet_set_duration(std::size_t row, std::size_t index, float duration);
    void sheet_set_glide(std::size_t row, std::size_t index, float amount);
    void sheet_set_trajectory(std::size_t row, std::size_t index, std::span<const std::pair<float, float>> points);
    void set_curve_points(std::size_t row, std::size_t index, bool volume, std::vector<sulvane::WavePoint> points);
    void sheet_set_curve_point(std::size_t row, std::size_t index, std::size_t point, bool volume, float x, float y);
    std::optional<std::size_t> sheet_insert_curve_point(std::size_t row, std::size_t index, bool volume, float x, float y);
    void sheet_delete_curve_point(std::size_t row, std::size_t index, std::size_t point, bool volume);

    // Time, markers and subtitles.
    void insert_time(float at, float beats);
    void remove_time(float at, float beats);
    void scale_region(std::pair<float, float> region, float factor);
    void add_marker(float beat);
    void sort_markers();
    [[nodiscard]] std::optional<std::string> marker_name_error(std::size_t index, std::string_view name) const;
    void set_subtitles(std::vector<sulvane::Subtitle> cues);
    [[nodiscard]] std::string subtitle_cues(std::string_view header, std::string_view separator, bool numbered) const;

    // The sheet's note selection.
    void select_all_notes();
    void select_track_notes(std::size_t layer);
    void select_notes_by_sound(const std::string& name);
    bool select_adjacent_note(bool forward);
    void sheet_nudge_selection(float dp, float db);
    void quantize_selection();
    void sheet_adjust_volume(float dv);
    void sheet_delete_selection();
    std::pair<std::size_t, std::size_t> sheet_duplicate_selection(std::size_t row, std::size_t index);

    // Library objects.
    void add_sound();
    void add_wave();
    void add_tuning();
    void add_motif();
    void rename_sound(const std::string& old_name, std::string_view requested);
    void rename_wave(const std::string& old_name, std::string_view requested);
    void rename_tuning(const std::string& old_name, std::string_view requested);
    void rename_motif(const std::string& old_name, std::string_view requested);
    void delete_sound(const std::string& name);
    void delete_wave(const std::string& name);
    void delete_tuning(const std::string& name);
    void delete_motif(const std::string& name);
    void duplicate_sound(const std::string& name);
    std::string ensure_default_sound();
    std::string active_sound_name();
    bool focus_object(std::string_view kind, const std::string& name);

    // Layers.
    void add_track();
    void delete_track(std::size_t index);
    void rename_layer(const std::string& old_name, const std::string& new_name);
    void attach_layer(std::size_t index);
    void detach_layer(std::size_t index);
    void reorder_track(std::size_t from, std::size_t to);
    void delete_inactive_layer(std::size_t index);
    void forget_layer_reference(const std::string& name);
    [[nodiscard]] std::vector<std::string> songs_using_layer(const std::string& name) const;
    void add_motif_instance(std::size_t layer, float beat);
    void request_layer_tuning(std::size_t layer, std::optional<std::string> tuning);
    void apply_tuning_change(std::size_t layer, std::optional<std::string> tuning, bool remap);

    // Playback, stingers, timing and audition.
    void start_playback();
    void toggle_play_pause();
    // Once per frame while playing: drives the player; an error it reports ends the playback.
    void update_playback();
    void trigger_stinger(const std::string& motif);
    void play_stinger(const std::string& motif);
    void tick_stingers();
    [[nodiscard]] float end_beat(std::optional<std::size_t> layer) const;
    [[nodiscard]] float audio_beats(const std::string& path) const;
    [[nodiscard]] std::optional<float> sample_note_beats(const std::string& sound, float pitch) const;
    void load_audio_for_waveform(const std::filesystem::path& path, const std::optional<std::filesystem::path>& folder);
    // The cached decoding of a sample path of the live document, if any.
    [[nodiscard]] const CachedAudio* cached_audio(const std::string& path) const;
    // The song's current beat while it plays.
    [[nodiscard]] float current_beat() const;
    void audition(const std::string& sound, std::string syllable, float pitch);
    // Plays a voice once through the sound output at the master volume; dropped without one.
    void play_voice(sulvane::synth::Voice voice);
    void piano_play(float pitch);
    // The next scat syllable ("la", "da", "di", "ba", "ta").
    std::string next_syllable();
    // Keyboard piano, note recording and humming (live_input.cpp, hum.cpp).
    // The piano step over this frame's key events (presses are not played while a text field
    // has keyboard focus; releases always count).
    void piano_from_keys(std::span<const gui::KeyEvent> events, bool text_focus);
    void toggle_recording();
    [[nodiscard]] float recording_minimum_duration() const;
    // The beat recording writes at: the song's while it plays, else the recording clock's, else
    // the playhead.
    [[nodiscard]] float recording_beat() const;
    void tick_recording();
    // Gives a recorded (or hummed) note its final length at `now` and moves the playhead on.
    void close_recorded_note(std::size_t row, std::size_t index, float start, float now);
    void toggle_hum();
    void hum_finish();
    // The frame's hum step: reads the microphone's window and hands it to `hum_step`.
    void tick_hum();
    void hum_step(std::optional<double> detected);
    // The folder the live document's relative sample paths resolve against (none for a URL
    // document, which reads no local sample until it is saved).
    [[nodiscard]] std::optional<std::filesystem::path> sample_folder() const;
    // The live document's folder, or for a URL document the URL's folder.
    [[nodiscard]] std::optional<std::filesystem::path> live_folder() const;
    // Where Save As starts: the live document's file, kept after the file was removed.
    [[nodiscard]] std::optional<std::filesystem::path> save_as_start() const { return live.path(); }

    // Fields, in the order of the tool's state table. The per-tab ones live in `live`.
    pellock::store::DocumentStore own_store;
    pellock::store::DocumentStore* window_store = nullptr;
    document::DocumentState live;
    settings::Settings settings;
    std::vector<settings::CatalogEntry> catalog;
    // What `import_usage` worked out, by the song's revision (which stands for one stored text).
    base::Derived<std::vector<imports::ImportUsage>, std::uint64_t> import_usage_kept;
    // What the sheet derives from the live song between frames (its index by time, lanes, range
    // and length), each kept with the version and view settings it was made from; the sheet's own.
    mutable std::shared_ptr<ui::sheet::Derivations> sheet_derived;
    std::optional<std::pair<std::string, std::string>> alias_edit;
    std::optional<std::pair<std::filesystem::path, std::string>> pending_upgrade;
    // A MIDI file being turned into a document on a worker, and where it came from.
    struct MidiImported {
        document::DocumentState state;
        std::vector<std::string> warnings;
    };
    struct PendingMidi {
        std::filesystem::path path;
        std::future<std::expected<MidiImported, std::string>> result;
    };
    std::optional<PendingMidi> midi_import;
    std::optional<std::string> playback_error;
    std::optional<sulvane::SoundSystem> sound_system;
    sulvane::SongPlayer player;
    std::optional<std::pair<float, std::optional<std::pair<float, float>>>> zoom_request;
    std::pair<float, float> sheet_scroll{0, 0};
    // The pitch rows the sheet showed last frame (lowest, highest), and the row height, sheet
    // height and volume lane they were laid out for, so an edit that grows the range moves no row
    // under the pointer.
    std::optional<std::pair<float, float>> shown_rows;
    std::tuple<float, float, bool> shown_rows_key{0, 0, false};
    float sheet_height = 0; // the sheet's visible height in the last frame it was drawn
    // The sheet's size when the zoom was last fitted to it; none once the user zoomed.
    std::optional<std::pair<float, float>> fitted_area;
    std::string link_url;
    std::vector<std::pair<std::string, float>> stinger_queue;
    std::optional<audio_io::OutputPlayer> stinger_sink;
    std::optional<std::string> hovered_motif;
    std::optional<PendingConfirm> pending_confirm;
    std::optional<gui_control::Control> control;
    std::optional<std::string> screenshot_path;
    std::optional<std::string> status;
    bool playing = false;
    // The frame in which a question of the tool was answered, so its answering key is no lyric.
    int question_answered_frame = -1;
    float beat_width = 60;
    float row_height = 8;
    float playhead = 0;
    std::string recording_name = "recording";
    float volume = 0.5f;
    float snap = 0.25f;
    std::uint64_t syllable_counter = 0;
    std::int32_t octave = 0;
    std::vector<std::tuple<std::size_t, std::size_t, float, float>> drag_origins;
    std::optional<std::pair<std::pair<float, float>, std::pair<float, float>>> rubber_band;
    std::optional<std::filesystem::path> dialog_folder;
    std::optional<std::pair<float, float>> region;
    float scale_factor = 1.5f;
    float play_from = 0;
    std::optional<float> region_anchor;
    std::vector<std::pair<std::size_t, ClipContent>> clipboard;
    std::size_t active_document = 0;
    std::uint64_t next_document_id = 0;
    std::vector<document::DocumentState> documents;
    bool scroll_to_playhead = false;
    bool show_shortcuts = false;
    bool show_subtitle_overlay = true;
    bool show_volume_lane = false;
    bool fit_view = true;
    bool hosted = false;
    bool save_as_requested = false;
    // Hosted, an Open or a Reload for the workspace to carry out, asking first where it would drop
    // unsaved edits; the host takes it.
    std::optional<quorlin::files::Open> open_request;
    [[nodiscard]] std::optional<quorlin::files::Open> take_open_request() {
        return std::exchange(open_request, std::nullopt);
    }
    bool close_confirmed = false;
    // The tool asks its window to close (the window's owner reads and clears it).
    bool window_close_requested = false;
    bool edited_since_play = false;
    bool looping = false;
    bool recording = false;
    std::optional<LinkMode> link_mode;
    LibraryTab library_tab = LibraryTab::Sounds;
    // Where the user last put the playhead; playback returns there.
    float playhead_home = 0;
    std::optional<std::chrono::steady_clock::time_point> playback_start;
    std::uint64_t preview_counter = 0;
    // A side panel to bring forward in the next frame ("Browser").
    std::optional<std::string> pending_panel;
    std::optional<PendingTuning> pending_tuning;
    // Decoded audio files by their resolved path.
    std::map<std::filesystem::path, AudioCacheEntry> audio_cache;
    // Live input: piano keys by their physical position, the recording clock (instant, beat),
    // humming, and microphone takes.
    using Instant = std::chrono::steady_clock::time_point;
    std::map<gui::Key, sulvane::synth::VoiceHandle> piano_voices;
    std::map<gui::Key, RecordingNote> recording_keys;
    std::optional<std::pair<Instant, float>> record_clock;
    std::optional<hum::HumStream> hum;
    std::optional<RecordingNote> hum_note;
    std::optional<std::int32_t> hum_pitch;
    std::optional<std::pair<std::int32_t, Instant>> hum_candidate;
    std::optional<Instant> hum_silence_since;
    std::vector<std::pair<float, float>> hum_points;
    std::optional<sulvane::Recorder> recorder;
    std::optional<std::pair<sulvane::Recording, std::filesystem::path>> last_recording;
    // Where live input reads the time and the microphone; tests put their own. No layer: SDL's.
    std::function<Instant()> clock = [] { return std::chrono::steady_clock::now(); };
    std::shared_ptr<audio_io::InputLayer> input_layer;

  private:
    // The stored text of the live song, printed again only after a change.
    const std::string& live_text();
    void published();
    // The selection and the playhead as they are now, and the same put back from an undo step.
    [[nodiscard]] format::TrackView view_now();
    void take_view(const format::TrackView& view);
    // Publishing after a layer or placement removal: drops sheet selections that no longer exist.
    void prune_sheet_selection();
    void restart_after_change();
    // Plays `song` from `from` seconds in; false (with `playback_error` set) when it cannot start.
    bool play_program(const edit_song::Song& song, std::chrono::duration<double> from = {});
    void song_change_reset();
    void import_edit_epilogue();
};

} // namespace melvarn
