// What the Draw pane does without a toolkit: the drawing document with its undo history, the
// stroke being dragged, the palette entry, the binding to the window's document store (publishing
// every change as text, adopting the text another pane publishes) and opening and saving.
//
// The pane (app.h) turns a frame's input into these calls and paints the result.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/worker.h"
#include "documents/session.h"
#include "section_format/simple_color.h"
#include "shapes/draw_tool/drawing.h"
#include "shapes/draw_tool/stroke.h"

namespace vector_draw::app {

using stroke::Drawing;
using stroke::FinishedStroke;
using stroke::SharedStroke;
using stroke::StrokePoint;

// The four colours of the keys 1 to 4.
inline constexpr std::array<simple_color::Color, 4> PALETTE = {
    simple_color::Color{0, 0, 0, 255},
    simple_color::Color{204, 51, 51, 255},
    simple_color::Color{51, 51, 204, 255},
    simple_color::Color{51, 179, 51, 255},
};

// How near a new drag must run to an earlier stroke of its colour to be merged into it, in pixels.
inline constexpr float merge_distance = 8.0f;

// The keys of one frame the pane reacts to, each pressed whatever modifiers were held.
struct KeyPresses {
    std::array<bool, 4> colors{}; // 1, 2, 3, 4
    bool clear = false;           // C
    bool undo = false;            // Z
    bool redo = false;            // Y
};

using base::worker_open_bytes;

// What opening a drawing makes before the pane shows it, none of it bound to the window's store, so
// that a large file opens on a worker while the window keeps drawing.
struct OpenedDrawing {
    std::string bytes; // the file's text
    std::string shown; // the text the drawing was read from: the file's, or another pane's
    pellock::Document<Drawing> document; // resting on `bytes`, as the disk checks compare
};
// Reads `path` (unless `bytes` holds its text already) and loads `shown`, or the file's text when
// none is given. The error says why, as the pane shows it after "Could not open …: ".
[[nodiscard]] std::expected<OpenedDrawing, std::string> open_drawing(const std::filesystem::path& path,
                                                                     std::optional<std::string> bytes,
                                                                     std::optional<std::string> shown);

class DrawSession {
  public:
    DrawSession();

    // Takes a text another pane wrote into the bound entry as one undo step; a text that is not a
    // drawing is passed over (its version counts as seen). Answers whether the drawing changed.
    bool adopt_shared() { return document.adopt_entry(); }

    // Once per frame, after adopt_shared: a rename or move of the file is followed; an outside
    // change of the file is taken by a clean drawing (and handed on to the bound entry); over
    // edits, for a file the reader refuses or one that was removed, the session holds the question,
    // and saves write nothing over the file until the user answers it.
    pellock::session::Polled check_disk();
    // The conflict answered with the file's version: the history restarts from it, clean.
    bool take_disk() { return document.take_outside(); }
    // The conflict answered with this version: written over the file.
    bool overwrite_disk();
    // A question about the file waits for the user (a removed file waits for a save elsewhere).
    [[nodiscard]] bool conflict() const {
        return document.question() && document.question() != pellock::session::Question::Removed;
    }

    // A drag: the press, every place the pointer moved to since, its start past the drag
    // threshold and its end. The stroke starts where the button went down and takes every motion
    // the window heard, however slow the frames: none of what the user drew is lost.
    void press(stroke::Point position);
    void pointer_moved(stroke::Point position);
    void start_stroke();
    void add_sample(stroke::Point position);
    // The button let go with no frame of the drag between (a drag quicker than a frame): a stroke
    // when the pointer went `threshold` pixels or more from the press, else nothing.
    void release(float threshold);
    // The samples merge into the last stroke of the same colour that accepts them, else become a
    // new stroke; fewer than two samples change nothing.
    void finish_stroke();

    // In the order colours, clear, undo, redo.
    void handle_keys(const KeyPresses& keys);

    // Offers the drawing's text to the bound entry (every change already does).
    void publish();

    // Only a file that does not exist opens as an empty drawing; one that cannot be read, is not
    // UTF-8 or is not a drawing is refused and nothing changes. A large file opens on a worker (see
    // `opening`): true then means the open is under way.
    bool open_with_store(const std::filesystem::path& path, pellock::store::DocumentStore& store);
    // Takes an open made on a worker once it is ready; the pane calls it every frame. Answers
    // whether the drawing changed.
    bool poll_open();
    // Waits for an open under way and takes it.
    bool finish_open();
    bool save_with_store(const std::filesystem::path& path, pellock::store::DocumentStore& store);
    // Saves from the pane's own control: to its own file through the session, else to the file
    // alone (leaving the entry).
    bool save(const std::filesystem::path& path);
    // save() for the pane: a failure is shown in `save_message` until the next save.
    bool save_from_pane(const std::filesystem::path& path);

    [[nodiscard]] bool is_modified() const { return document.is_modified(); }
    [[nodiscard]] std::vector<pellock::Unsaved> unsaved() const { return document.unsaved(); }
    [[nodiscard]] simple_color::Color current_color() const { return PALETTE[color_index % PALETTE.size()]; }
    [[nodiscard]] const std::vector<SharedStroke>& strokes() const { return document.value().strokes; }

    pellock::session::Session<Drawing> document;
    std::vector<StrokePoint> live;
    // The pointer's way from the press until the drag starts (the press not yet a stroke).
    std::optional<std::vector<StrokePoint>> pressed;
    std::size_t color_index = 0;
    bool drawing = false;
    bool save_as_requested = false;
    std::string save_message;
    // Why the last file the workspace opened here was refused; empty once one opens.
    std::string open_message;
    // A file opening on a worker: the shown drawing stays as it was and takes no stroke meanwhile.
    struct Opening {
        std::filesystem::path path;
        pellock::store::DocumentStore* store = nullptr;
        base::Worker<std::expected<OpenedDrawing, std::string>> worker;
        std::optional<pellock::store::DocHandle> entry; // when another pane's text is being read
        std::uint64_t version = 0;
    };
    std::optional<Opening> opening;

  private:
    void start_open(const std::filesystem::path& path, pellock::store::DocumentStore& store,
                    std::optional<std::string> bytes, std::optional<std::string> shown,
                    std::optional<pellock::store::DocHandle> entry, std::uint64_t version);
    void opened(pellock::session::Session<Drawing> next);
};

} // namespace vector_draw::app
