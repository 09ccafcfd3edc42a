// The clip grammar of layer and motif bodies: note lines with their options and curves, motif
// and subtrack placements with their override lines, and the writers of all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "audio/song/layer.h"
#include "audio/song/note.h"
#include "audio/track/tokens.h"

namespace sulvane {

// --- shared token readers
[[nodiscard]] Parsed<std::string> read_quoted(std::string_view first, TokenStream& tokens, std::size_t line);
[[nodiscard]] Parsed<std::size_t> parse_index(std::string_view token, std::string_view what, std::size_t line);
[[nodiscard]] bool is_audio_filename(std::string_view name);

// --- curves
[[nodiscard]] Parsed<CurveKind> parse_curve(std::string_view token, std::size_t line);
[[nodiscard]] std::optional<CurveKind> curve_token(TokenStream& tokens);
[[nodiscard]] std::string_view curve_suffix(CurveKind curve);
[[nodiscard]] Parsed<std::vector<WavePoint>> parse_wave_points(std::string_view text, std::size_t line);
[[nodiscard]] std::string format_curve_points(std::span<const WavePoint> points);
void append_curve_points(std::string& out, std::span<const WavePoint> points);
[[nodiscard]] Parsed<void> apply_note_curve(Note& note, std::string_view line, std::size_t line_number);
[[nodiscard]] Parsed<WavePoint> parse_wave_point(std::optional<float> previous_x, std::string_view line,
                                                 std::size_t line_number);

// --- note options
[[nodiscard]] Parsed<Arpeggio> parse_arpeggio(std::string_view first, TokenStream& tokens, std::size_t line);
void append_note_options(std::string& line, std::span<const WavePoint> pitch_points,
                         std::span<const WavePoint> volume_curve, std::string_view text, bool continues_word,
                         const Arpeggio& arpeggio, float volume, std::uint32_t repeat);

// --- clip lines
using ClipLine = std::variant<Note, MotifInstance, SubtrackInstance>;
enum class ClipKind : unsigned char { Motif, Note, Subtrack };
[[nodiscard]] Parsed<ClipLine> parse_track_line(std::string_view line, std::size_t line_number);
// What a body's notes read last: the sounds they named, by a hash of their ends (a body names a
// few sounds over and over, which are then found here instead of in the process's table of names),
// and the parts of the last notes that carried a lyric or a volume ramp, which the next notes with
// the same ones hold too rather than a block of their own (as copies of a note do).
class RecentReads {
public:
    [[nodiscard]] Name& slot(std::string_view sound) {
        const auto first = static_cast<unsigned char>(sound.front()), last = static_cast<unsigned char>(sound.back());
        return names_[(first * 31u + last * 7u + sound.size()) % std::size(names_)];
    }
    // Parts of exactly this lyric and ramp (a ramp of 1 is none), shared with the notes before that
    // had the same.
    [[nodiscard]] const pellock::Sparse<NoteParts>& parts(std::string_view text, bool continues_word, bool ramps,
                                                          float ramp, CurveKind ramp_curve);

private:
    Name names_[16];
    // Lyrics alone, and ramps with or without a lyric: a body's lyrics change from note to note,
    // where its ramps mostly repeat.
    pellock::Sparse<NoteParts> parts_[2];
};
// A common note line (sound first, at the start of its line, with at most a one-word lyric, glide,
// volume and vol-ramp) read in one pass and appended to the layer as add_clip_line reads it, telling
// whether the line is exactly what the writer prints for the note. False, with the layer untouched,
// for any other line.
[[nodiscard]] bool add_common_note(Layer& layer, std::string_view line, RecentReads* recent, bool& printed_form);
[[nodiscard]] Parsed<ClipKind> add_clip_line(Layer& layer, std::string_view line, std::size_t line_number,
                                             RecentReads* recent = nullptr);
[[nodiscard]] std::string format_note(const Note& note);
// format_note appended to the text, for the layer writer.
void append_note(std::string& out, const Note& note);
// append_note and a line feed.
void append_note_line(std::string& out, const Note& note);
// append_note_line for many notes: the common lines are gathered in a buffer of the writer's
// own and appended to the text a few kilobytes at a time, not one by one. Everything is in the
// text once the writer is gone.
class NoteLineWriter {
public:
    explicit NoteLineWriter(std::string& out) : out_(out) {}
    NoteLineWriter(const NoteLineWriter&) = delete;
    NoteLineWriter& operator=(const NoteLineWriter&) = delete;
    ~NoteLineWriter() { flush(); }
    void line(const Note& note);
    // Text of whole lines, line feeds included.
    void text(std::string_view lines);

private:
    void flush();

    std::string& out_;
    std::size_t used_ = 0;
    char buffer_[8192];
};
// A motif's note: like a layer note without the sound.
[[nodiscard]] Parsed<Note> parse_motif_note(std::string_view line, std::size_t line_number);
[[nodiscard]] std::string format_motif_note(const Note& note);
void append_motif_note(std::string& out, const Note& note);

// --- placements
[[nodiscard]] Parsed<void> apply_placement_override(std::vector<NoteOverride>& overrides, std::optional<Trim>& trim,
                                                    std::string_view line, std::size_t line_number);
[[nodiscard]] std::string format_motif_instance(const MotifInstance& placement);
[[nodiscard]] std::string format_subtrack_instance(const SubtrackInstance& placement);
[[nodiscard]] std::string format_note_override(const NoteOverride& override_);

} // namespace sulvane
