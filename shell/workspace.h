// The whole state of the main window: the GUI context and renderer, the hosted tools and their dock,
// the project lists, the open project, the window's document store and the look settings.
// `Workspace::ui` draws one frame and then carries out what the user asked for during it.
#pragma once

#include "documents/written.h"
#include "panels/confirm/confirm.h"
#include "platform/gpu/types.h"
#include "shell/warm_tools.h"
#include "platform/process/process.h"
#include "project_tools/tollard/app.h"
#include "shell/launch.h"
#include "shell/settings.h"
#include "shell/tool.h"
#include "shell/workspace_dock.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>


namespace quorlin {

struct Gpu;
class WindowGui;

enum class Destination { Current, Chosen };

// The Project menu's clone: a save dialog proposing "<name>-copy" beside the folder, then the copy.
// The new folder, or nothing (cancelled, taken, or failed, with a line on standard error).
[[nodiscard]] std::optional<std::filesystem::path> cloned(const std::filesystem::path& folder);

class Workspace {
  public:
    Workspace(std::shared_ptr<Gpu> gpu, gpu::TextureFormat target_format, DefaultLayout layout);
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    // One frame into the current GUI frame's root region.
    void ui(gui::Ui& ui, const std::shared_ptr<Gpu>& gpu);
    // Makes the editor of the first tool made ahead (`tool::made_ahead`) that has none yet; false when
    // each of those has its editor.
    bool make_one_waiting_tool();
    // The theme and, when the vividness changed (or on the first frame), the accent styles.
    void dress();

    void open_project(const std::filesystem::path& folder);
    // Opens the file in the tool of its kind; where that would replace a document with unsaved
    // edits, the open waits for the answer to "save changes?".
    void route(files::Open request, const std::shared_ptr<Gpu>& gpu);
    std::size_t add_tool_to(tool::Tool tool, std::optional<tiles::TileId> group);
    // Shows the tab of the tool's main panel, switching every tab group on the way to it, and gives
    // that pane the keys. A tool whose tabs were closed gets them back in the groups they left, so
    // an open that reaches it is seen.
    void focus(std::size_t tool_index);
    void open_play_with(const std::filesystem::path& scene, const std::shared_ptr<Gpu>& gpu);
    void rescan();
    // Save (to the current file, asking for one when there is none) or Save As, with the status text.
    void save(std::size_t tool_index, Destination destination);
    // The status text of a save's outcome: "Saved {}" or "Could not save {}", about that tool's
    // document until it next changes.
    void note_save(const std::filesystem::path& target, bool saved, std::size_t tool_index);
    // The tool whose document the status is about, and whether that document was modified then.
    std::optional<std::pair<std::size_t, bool>> status_about;
    // Once a frame: a status about a document goes when that document is edited or saved again,
    // so it never describes an earlier state of it; so does a tool's own status line ("Saved.")
    // once its clean document is edited.
    void drop_stale_status();
    // Per tool, as the last frame left it: whether its document was modified, and its status line.
    struct Seen {
        bool modified = false;
        std::optional<std::string> status;
    };
    std::vector<std::optional<Seen>> seen;
    // Takes what the tools' documents report of their saves (the workspace's Save, a question's
    // Overwrite, a tool's own button, a write of the file by anything else) into the status text,
    // with their failures, which no write shows; only the one tool's when given.
    void note_saves(std::optional<std::size_t> only = std::nullopt);
    // Once a frame, with the files this process wrote since the last: each tool hears of them, and
    // a write of the file a document tool shows is a save of it, by whatever made it.
    void note_written(const pellock::Written& written);
    void reset_layout(const std::shared_ptr<Gpu>& gpu);
    // The layout was reset since the last call: the frame that draws it first learns where its panes
    // are, and runs again to show what a fresh start's frame shows (the pane under the pointer).
    [[nodiscard]] bool take_layout_reset() { return std::exchange(layout_reset_, false); }
    // The top bar's Play and the control command's play (which never goes through a Build tool).
    void play(const std::shared_ptr<Gpu>& gpu);
    void play_command(const std::shared_ptr<Gpu>& gpu);
    // The document of the first Scene tool that has one.
    [[nodiscard]] std::optional<std::filesystem::path> first_scene() const;

    // Whether any tool holds unsaved changes.
    [[nodiscard]] bool is_modified() const;
    // What waits for the answer to "save changes?" before it drops unsaved work.
    enum class Pending { None, Close, Layout, Open, CloseTab, New };
    Pending pending = Pending::None;
    // The question is asked from the first frame that begins with this many input events taken.
    // A request from outside the frames (the window's close button, a control command) comes while
    // the keys typed before it may still be queued, handed out a few per frame: asked at once, the
    // question would swallow them and the edit would lose its last characters.
    std::uint64_t pending_after = 0;
    // `pending` to be asked once the input events up to `mark` (gui::InputAdapter::mark) have
    // reached the panes; 0 asks from this frame on.
    void ask_after_input(Pending what, std::uint64_t mark);
    // Whether the question is up in a frame that began with `fed` input events taken: then it has
    // the keys and no pane does.
    [[nodiscard]] bool asking(std::uint64_t fed) const { return pending != Pending::None && fed >= pending_after; }
    // The open request waiting for that answer, and the tool whose document it would replace.
    std::optional<std::pair<files::Open, std::size_t>> pending_open;
    // The tab whose close waits for that answer: the last pane of a tool with unsaved changes.
    std::optional<Pane> pending_tab_close;
    // The tool whose New waits for that answer.
    std::optional<std::size_t> pending_new;
    // A tool's New: at once over a clean document, else once the question is answered.
    void request_new(std::size_t tool_index);
    // The question for what is pending, naming the documents it would save.
    [[nodiscard]] std::string pending_question() const;
    // Carries out the answer: Save writes exactly the documents named (and stops, showing the first
    // tool that could not save, rather than asking again); Discard drops them; Cancel keeps all.
    void answer(editor_panels::confirm::UnsavedChoice choice, const std::shared_ptr<Gpu>& gpu);
    // Set once a pending close was answered with save (and every save went through) or discard.
    bool close_approved = false;

    // Declared first so that it is released first.
    std::unique_ptr<WindowGui> gui;

    std::optional<std::filesystem::path> pending_screenshot;
    // Build and draw the GPU tools' pipelines once, from the window's first frame on.
    bool warming_started = false;
    std::unique_ptr<ToolWarmers> warmers;
    // Where the `panes` command wants the frame's tabs and pane bodies written, after the frame.
    std::optional<std::filesystem::path> pending_panes;
    std::optional<std::string> status;
    std::optional<Project> project;
    projects::Known known;
    std::vector<std::pair<std::filesystem::path, std::vector<std::filesystem::path>>> scanned;
    std::string project_filter;
    float pixels_per_point = 1.0f;
    std::optional<float> dressed_vividness;
    float vividness = 1.0f;
    Theme theme = Theme::Dark;
    gpu::TextureFormat target_format;
    std::vector<tool::Tool> tools;
    Dock dock;
    tiles::TileId default_group;
    // The pane the keyboard belongs to.
    KeyFocus keys;
    // Counts the frames in which a pane held the keys, for `Tool::used`.
    std::uint64_t use_count = 0;
    // The window's shared document texts, handed to the tools that open files through it.
    std::unique_ptr<pellock::store::DocumentStore> store;
    // A project started by Play that has not ended yet, with the lines it prints.
    struct Launched {
        process::Child child;
        tollard::app::LineChannel::Receiver lines;
        // Set once it has ended: the last lines may still be on their way.
        std::optional<std::pair<process::ExitStatus, std::chrono::steady_clock::time_point>> ended;
    };
    std::vector<Launched> launched;
    // What the started projects printed, and how they ended; the top bar's status opens it.
    tollard::app::OutputText play_output;
    bool play_output_shown = false;
    // The last status said about a started project: while the status is still that, a click on it
    // shows the Play output.
    std::optional<std::string> play_status;
    // The dock's split sizes as last stored; stored again when the user has changed them and lets
    // go of the pointer.
    std::vector<std::vector<float>> kept_sizes;
    void keep_dock_sizes();
    // Once a frame: takes what the started projects printed, and puts how one ended into the status.
    void watch_launched();

  private:
    void launch(const std::optional<std::filesystem::path>& scene);
    // What the top bar asks for during a frame, carried out right after it.
    struct BarRequests {
        std::optional<std::filesystem::path> watch;
        std::optional<std::filesystem::path> project;
        std::optional<tool::Kind> spawn;
    };
    void draw_frame(gui::Ui& ui, const std::shared_ptr<Gpu>& gpu);
    void draw_top_bar(BarRequests& requests, const std::shared_ptr<Gpu>& gpu);
    void draw_project_menu(BarRequests& requests);
    void draw_look_menu();
    void draw_status();
    void draw_play_output();
    void draw_dock(gui::Ui& region, const std::shared_ptr<Gpu>& gpu);
    void ask_pending(const std::shared_ptr<Gpu>& gpu);
    // The one tool a pending question is about, or none when it is about every tool.
    [[nodiscard]] std::optional<std::size_t> pending_only() const;
    // What the pending question puts at stake in the tool: its unsaved documents, or only the
    // file's tab where a reload reaches a tool with tabs of its own.
    [[nodiscard]] std::vector<tool::Unsaved> at_stake(std::size_t tool_index) const;
    // Whether the pending question is about a reload (a tool's Reload or Load).
    [[nodiscard]] bool reloading() const;
    // Opens into this tool, or asks first where that would drop its unsaved edits.
    void request_open(std::size_t tool_index, files::Open request);
    void open_into(std::size_t tool_index, const files::Open& request);
    // Drops the tool's unsaved work: a fresh editor of its kind in its place.
    void discard(std::size_t tool_index);
    void close_tab(const Pane& pane);
    void focus_object(std::size_t tool_index, const std::optional<std::pair<std::string, std::string>>& object);
    void replace_layout(const std::shared_ptr<Gpu>& gpu);
    bool layout_reset_ = false;
    std::shared_ptr<Gpu> gpu_;
};

} // namespace quorlin
