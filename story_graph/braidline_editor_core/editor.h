// The story graph tool's controller without a toolkit: the story document, the selection, the
// view transform, search, simulation and an undo history whose steps keep what the edits changed
// (undo.h; typing into the same nodes merges into one step). The tab forwards pointer, key and text events
// here; the gestures (press, drag, release) live in editor_gestures.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/worker.h"
#include "documents/session.h"
#include "panels/browser/open_request.h"
#include "story_graph/braidline_editor_core/clipboard.h"
#include "story_graph/braidline_editor_core/graph.h"
#include "story_graph/braidline_editor_core/renderer.h"
#include "story_graph/braidline_editor_core/search.h"
#include "story_graph/braidline_editor_core/simulation.h"
#include "story_graph/braidline_editor_core/undo.h"

namespace braidline_editor_core::dialog_provider {

class DialogProvider {
  public:
    virtual ~DialogProvider() = default;
    virtual std::optional<std::filesystem::path> pick_open() = 0;
    virtual std::optional<std::filesystem::path> pick_save() = 0;
    virtual bool confirm_discard() = 0;
};

} // namespace braidline_editor_core::dialog_provider

namespace braidline_editor_core::editor {

using graph::Graph;
using graph::Point;
using graph::SelectionIndex;
using Selection = clipboard::Selection;

enum class EventSimStatus { Inactive = 0, Callable = 1, Revertable = 2, CallableAndRevertable = 3, Unavailable = 4 };
enum class DragKind { LinkFromEvent = 0, LinkFromValue = 1, MoveNodes = 2, Pan = 3, BoxSelect = 4 };
enum class Button { Primary = 0, Secondary = 1 };

struct DragState {
    Point start{0, 0};
    Point current{0, 0};
    Point last_screen{0, 0};
    SelectionIndex from;
    DragKind kind = DragKind::Pan;
    std::optional<bool> duplicate;
    bool moved = false;
    bool toggle = false;
};

struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

inline constexpr float min_zoom = 1.0f / 64;
inline constexpr float max_zoom = 64;
// The least zoom a fit chooses for a big story: an event's name is drawn 6 pixels high there.
inline constexpr float readable_zoom = 0.5f;

class Editor {
  public:
    using StoryDocument = pellock::Document<Graph>;
    using StorySession = pellock::session::Session<Graph>;
    using Question = pellock::session::Question;

    [[nodiscard]] static Editor create(std::unique_ptr<dialog_provider::DialogProvider> dialogs, float width,
                                       float height);

    // Files. With a store the story is bound to its entry there, so that it follows a rename, a
    // move or the trashing of its file.
    void open();
    bool open_path(const std::filesystem::path& path, pellock::store::DocumentStore* store = nullptr);
    // Reads the file again; where reloads ask (`reload_asks`), over unsaved edits it only raises
    // `open_request` for the host's question (the host takes it), and `reload_now` reads it.
    void reload();
    void reload_now();
    void new_document();
    bool save();
    bool save_as();
    bool save_to(const std::filesystem::path& path, pellock::store::DocumentStore* store = nullptr);
    [[nodiscard]] bool confirm_quit();
    void poll();
    [[nodiscard]] bool is_modified() const { return document.is_modified(); }
    // What waits for the user: an outside change under unsaved edits, content the reader refuses
    // (its error in `document.refusal()`), or a removed file that needs a new place.
    [[nodiscard]] const std::optional<Question>& question() const { return document.question(); }
    // An outside change under unsaved edits, or one that does not read: kept until the user
    // reloads, merges or overwrites.
    [[nodiscard]] bool has_conflict() const {
        return question() == Question::Conflict || question() == Question::Unreadable;
    }
    // Why the last open failed, until a story opens; the tab shows it over the graph.
    [[nodiscard]] const std::string& open_error() const { return open_error_; }
    // What the last character typed into a name was refused for, until a character is taken or
    // the selection changes; empty otherwise.
    [[nodiscard]] std::string_view refused_note() const {
        return selection == refused_for_ ? std::string_view(refused_note_) : std::string_view();
    }
    // A large story bound to a store is read and loaded on a worker, so that no frame waits for
    // it: until a frame takes it (`poll`, or `finish_opening` with `wait`) the shown story stays
    // and the tab notes the file being opened.
    [[nodiscard]] std::optional<std::filesystem::path> opening() const {
        return opening_ ? std::optional(opening_->path) : std::nullopt;
    }
    void finish_opening(bool wait);
    // A story read while the one shown was edited is not taken over those edits: it waits for the
    // user's answer (the tab asks, in the words the workspace asks before any open over unsaved
    // edits), or until the shown story is saved.
    [[nodiscard]] std::optional<std::filesystem::path> waiting_open() const {
        return waiting_ ? std::optional(waiting_->path) : std::nullopt;
    }
    void take_waiting_open();
    void drop_waiting_open();
    // The answer Save to that question: the shown story saved to its file, then the story read
    // taken. A story with no file to save to (untitled, or its file removed) is not saved here but
    // needs a place the host asks for (its Save As); the story read waits until it is saved.
    enum class WaitingSave : std::uint8_t { Saved, Failed, NeedsPlace };
    WaitingSave save_for_waiting_open();
    // From this many bytes of story and layout text an open with a store goes to a worker.
    static constexpr std::uintmax_t worker_bytes = std::uintmax_t{256} << 10;
    void resolve_conflict_by_reload();
    bool resolve_conflict_by_overwrite();
    // The answer Merge: the outside change taken into the unsaved edits, as one undo step, keeping
    // the unsaved layout; false, and the question stays, when the two sides touch the same lines.
    bool resolve_conflict_by_merge();
    bool reload_asks = false;
    std::optional<quorlin::files::Open> open_request;

    // View.
    void set_cursor(float x, float y);
    void pan_by(Point delta);
    void zoom_by(float factor);
    void resize(float width, float height);
    // `Whole` (Ctrl+0, and after a layout): every node in the view. `Readable` (a story opened): a
    // story too big to read whole shows from its start at the least readable zoom instead.
    enum class Fit : std::uint8_t { Whole, Readable };
    void zoom_to_fit(Fit how = Fit::Whole);
    [[nodiscard]] Point world_cursor() const;
    [[nodiscard]] Point snapped_world_cursor() const;
    void update(float dt);

    // Selection.
    void select_all();
    void select_aspect();
    void select_connected();
    [[nodiscard]] std::vector<std::uint64_t> selected_events() const;
    [[nodiscard]] std::optional<std::vector<std::string>> selected_namespace() const;
    void select_group();

    // Edits.
    void delete_selected();
    void add_variant();
    void group_selected(bool nested);
    void ungroup_selected(bool all);
    void auto_layout();
    void text_input(char32_t c, bool skip);
    void move_text_cursor(bool back, bool skip);
    void autocomplete();
    [[nodiscard]] std::optional<std::string> copy_data() const;
    void paste_data(std::string_view text);

    // Outline edits.
    bool add_change(std::uint64_t event, std::uint64_t alternative, const outline::Pick& aspect);
    bool add_change_group(std::uint64_t event);
    bool remove_change(std::uint64_t event, std::uint64_t alternative, std::uint64_t change);
    bool set_change_value(std::uint64_t event, std::uint64_t alternative, std::uint64_t change, bool to,
                          const outline::Pick& value);
    bool set_change_aspect(std::uint64_t event, std::uint64_t alternative, std::uint64_t change,
                           const outline::Pick& aspect);
    bool rename_value(std::uint64_t aspect, std::uint64_t value, std::string name);
    bool rename_aspect(std::uint64_t aspect, std::string name);
    bool create_aspect(std::string name);
    bool remove_aspect(std::uint64_t aspect);
    bool apply_outline(const std::vector<outline::OutlineEvent>& rows);

    // Search.
    void toggle_search();
    void search_input(char32_t c, bool skip);
    void search_move_cursor(bool back, bool skip);
    void search_navigate(bool forward);

    // Simulation.
    void toggle_simulation();
    [[nodiscard]] EventSimStatus event_sim(std::uint64_t event) const;

    // Undo.
    void push_undo(undo::UndoKind kind);
    void undo();
    void redo();

    // Drawing: the whole graph of one frame in the current view mode, then the drag overlay and the
    // search strip. `draw_pairs` joins every two of `nodes` once, remembering pairs in `drawn`.
    using NodePair = std::pair<SelectionIndex, SelectionIndex>;
    struct NodePairHash {
        std::size_t operator()(const NodePair& p) const {
            graph::SelectionIndexHash h;
            return h(p.first) * 31 ^ h(p.second);
        }
    };
    using DrawnPairs = std::unordered_set<NodePair, NodePairHash>;
    void render(renderer::Renderer& out) const;
    void draw_pairs(renderer::Renderer& out, const std::vector<SelectionIndex>& nodes, DrawnPairs& drawn) const;

    // Gestures.
    void press(Button button, Modifiers modifiers);
    void release(Button button, Modifiers modifiers);
    SelectionIndex add_counterpart(SelectionIndex node, Point point);
    void connect_through_new_node(SelectionIndex from, SelectionIndex to, bool keep_selection, bool select_new);

    [[nodiscard]] const Graph& graph() const { return document.value(); }
    // Every change of the graph goes through the session, so the story counts as modified and its
    // text reaches the other panes; `change_layout` for what only the layout file holds. A change
    // says where it lies, so the undo steps keep what it changes; one that does not may lie anywhere.
    template <class F> void change(F&& f) { change(undo::Reach::whole(), std::forward<F>(f)); }
    template <class F> void change(const undo::Reach& reach, F&& f) {
        cover(reach);
        ++edits_;
        document.change(std::forward<F>(f));
    }
    template <class F> void change_layout(F&& f) { change_layout(undo::Reach::whole(), std::forward<F>(f)); }
    template <class F> void change_layout(const undo::Reach& reach, F&& f) {
        cover(reach);
        ++edits_;
        document.change_companions(std::forward<F>(f));
    }

    StorySession document{StoryDocument{Graph{}}};
    search::Search search;
    bool search_open = false;
    undo::UndoHistory history;
    simulation::SimulationMode simulation;
    bool snap = true;
    float grid = 32;
    std::optional<DragState> drag;
    Selection selection;
    std::unique_ptr<dialog_provider::DialogProvider> dialogs;
    Point cursor{0, 0};
    std::array<float, 2> viewport{0, 0};
    Point pan{0, 0};
    float zoom = 1;
    // The view the last fit chose, while nothing moved it since: a resize fits again, the same way.
    std::optional<std::pair<float, Point>> fitted_view;
    Fit fitted_how = Fit::Whole;
    // The width and height of the corner at the view's top left that the tab draws over (its help
    // panel): a fit that would put nodes under it fits them below it or right of it instead,
    // whichever shows them larger.
    std::array<float, 2> fit_corner{0, 0};
    std::uint8_t view_mode = 0;
    std::uint8_t text_field = 0;
    // Whether typing reaches the graph now (its pane holds the keyboard): only then do the selected
    // nodes show their text cursors, so no caret promises typing that goes elsewhere.
    bool typing_here = true;

  private:
    void reset();
    void adopt(StorySession next);
    [[nodiscard]] Point snapped(Point p) const;
    bool save_document(const std::optional<std::filesystem::path>& target,
                       pellock::store::DocumentStore* store);
    template <class F> bool outline_edit(const undo::Reach& reach, F&& operation);
    // A step standing for the graph as it is now, holding what lies within `reach`.
    undo::Snapshot snapshot(undo::UndoKind kind, const undo::Reach& reach) const;
    void push_snapshot(undo::Snapshot snapshot);
    // The newest undo and redo steps take in what a change within `reach` is about to change.
    void cover(const undo::Reach& reach);
    // Puts `snapshot` back; answers the step back to the present.
    undo::Snapshot restore(undo::Snapshot snapshot);
    // Carets are no edit, but a step put back restores them too.
    template <class F> void change_carets(const undo::Reach& reach, F&& f) {
        cover(reach);
        document.change_unsaved_state(std::forward<F>(f));
    }
    void step_history(bool back);
    void gesture_step();
    // Where a change of the selected nodes' positions lies.
    [[nodiscard]] undo::Reach selection_reach() const;
    void carry_unsaved_layout(const Graph& ours);

    // The selection right after nodes were made with default names: while it stays the selection
    // and nothing else was typed, the first key typed replaces those names, as it would a
    // selected text.
    void names_fresh();
    [[nodiscard]] bool typing_replaces_names() const;
    std::optional<Selection> fresh_names_;
    std::uint8_t fresh_field_ = 0;

    std::string open_error_;
    std::string refused_note_;
    Selection refused_for_;
    struct Loaded {
        std::string text;
        std::optional<std::string> failure;
        std::optional<StoryDocument> document;
    };
    struct Opening {
        base::Worker<Loaded> loaded;
        std::filesystem::path path;
        pellock::store::DocumentStore* store;
        // The count of edits when the open began: edits after it are the user's since.
        std::uint64_t edits = 0;
    };
    std::optional<Opening> opening_;
    struct Waiting {
        Loaded loaded;
        std::filesystem::path path;
        pellock::store::DocumentStore* store;
    };
    std::optional<Waiting> waiting_;
    // Counts the edits of the shown story, so an open knows whether it was edited meanwhile.
    std::uint64_t edits_ = 0;
    void adopt_loaded(Loaded loaded, const std::filesystem::path& path, pellock::store::DocumentStore& store);
};

} // namespace braidline_editor_core::editor
