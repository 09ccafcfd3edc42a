// The contract between the workspace and every tool, cut where tools differ. `Editor` is what the
// workspace asks of any tool: open a file, read it again, draw a pane. A tool that holds documents
// is a `DocumentTool` (shell/document_tool.h), whose base owns what every document tool has (the
// tab's name, the removed file, the status, the report of its saves, its open requests and the
// fields' document scope); the tool supplies its document, its panes and its commands. A tool that
// shows or runs things but holds no document (Files, Play, Build, Terminal, Git) is a `ProjectTool`,
// with the few operations only those offer. Each operation a tool must supply is pure, so a tool
// that leaves one out, or misspells it, does not compile.
#pragma once

#include "documents/store.h"
#include "documents/unsaved.h"
#include "panels/browser/open_request.h"

#include <concepts>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace gui {
class Ui;
}

namespace quorlin::tool {

using pellock::SavedFiles;
using pellock::Unsaved;

class DocumentTool;
class ProjectTool;

class Editor {
  public:
    virtual ~Editor() = default;

    virtual void open(const std::filesystem::path& path, pellock::store::DocumentStore& store) = 0;
    // Reads the file again over the document showing it, its edits dropped (the workspace asked
    // first); editors with tabs of their own reload that file's tab.
    virtual void reload(const std::filesystem::path& path, pellock::store::DocumentStore& store) = 0;
    // Draws one pane; returns the open request it raised this frame.
    virtual std::optional<files::Open> panel_ui(std::size_t panel, gui::Ui& ui) = 0;

    // A panel drawn in the last frame was not drawn in this one (its tab is behind another): what
    // only its view needs, such as GPU targets, may go; drawing it again makes them anew.
    virtual void panel_hidden(std::size_t /*panel*/) {}
    // A rename, move or trash another tool made: an editor whose documents are not bound to the
    // window's store (which follows for the others) takes the new paths itself.
    virtual void relocated(const pellock::store::Relocation& /*change*/) {}
    // Files the workspace's tools wrote since the last frame (`dropped`: more than were kept).
    virtual void note_written(const std::vector<std::filesystem::path>& /*paths*/, bool /*dropped*/) {}
    virtual void focus_object(std::string_view /*kind*/, std::string_view /*name*/) {}

    // The tool's document side, or its project side; each is none for the other kind of tool.
    [[nodiscard]] virtual DocumentTool* document() { return nullptr; }
    [[nodiscard]] const DocumentTool* document() const { return const_cast<Editor*>(this)->document(); }
    [[nodiscard]] virtual ProjectTool* project_side() { return nullptr; }
};

// A tool that shows or runs things but holds no document: nothing to save, never modified. What
// only some of these offer has the answer "not offered" by default.
class ProjectTool : public Editor {
  public:
    [[nodiscard]] ProjectTool* project_side() final { return this; }
    // The folder a project-bound editor (Build) shows; none for the others.
    [[nodiscard]] virtual std::optional<std::filesystem::path> project_folder() const { return std::nullopt; }
    // Runs the project through a project-bound editor (Build) with extra program arguments.
    virtual void play(const std::vector<std::string>& /*args*/) {}
    virtual void set_roots(const std::vector<std::filesystem::path>& /*folders*/) {}
    // The renames, moves and trash the editor made on disk (the Files tool) since the last call;
    // taking them clears them. The workspace hands them to the window's store.
    [[nodiscard]] virtual std::vector<pellock::store::Relocation> take_relocations() { return {}; }
};

// A type the registry can hold as a tool: an editor with every operation of its contract.
template <class T>
concept Contract = std::derived_from<T, Editor> && !std::is_abstract_v<T>;

} // namespace quorlin::tool
