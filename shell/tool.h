// The tool registry: the only place where the workspace knows the concrete editors. A `Tool` is one
// of the 19 kinds, owning one editor behind the contract `Editor` (shell/tool_contract.h): a
// document tool on the base `DocumentTool` (shell/document_tool.h), or a tool without a document;
// routing, the dock panes, the Add menus, Save As and the control socket handle tools only through
// these operations. A further kind is a value of `Kind`, a row of its facts (shell/tool_kinds.h),
// and its editor on the base, with a row in the table of tools (shell/tool.cpp).
#pragma once

#include "documents/store.h"
#include "panels/browser/open_request.h"
#include "platform/gpu/types.h"
#include "shell/document_tool.h"
#include "shell/tool_contract.h"
#include "shell/tool_kinds.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gui {
class Ui;
}
namespace pellock::store {
class DocumentStore;
}

namespace quorlin {
struct Gpu;
}


namespace quorlin::tool {

class Tool {
  public:
    using Make = std::function<std::unique_ptr<Editor>()>;

    Tool(Kind kind, std::unique_ptr<Editor> editor) : kind_(kind), editor_(std::move(editor)) {}
    // A tool whose editor is made on its first use (or by `build`): a fresh workspace shows its first
    // frame without waiting for the editors that frame does not draw.
    Tool(Kind kind, Make make) : kind_(kind), make_(std::move(make)) {}

    // A tool of a kind, its documents bound to the window's `store` from the start; nothing for a
    // kind that cannot be made now (Git without a repository).
    [[nodiscard]] static std::optional<Tool> spawn(Kind kind, const std::shared_ptr<Gpu>& gpu,
                                                   gpu::TextureFormat format,
                                                   const std::optional<std::filesystem::path>& project,
                                                   pellock::store::DocumentStore& store);
    // By the kind's name, as the control socket gives it; nothing for a name that is no kind.
    [[nodiscard]] static std::optional<Tool> spawn(std::string_view name, const std::shared_ptr<Gpu>& gpu,
                                                   gpu::TextureFormat format,
                                                   const std::optional<std::filesystem::path>& project,
                                                   pellock::store::DocumentStore& store);
    // By extension, with the Header Editor's value schemas taking part.
    [[nodiscard]] static std::optional<Kind> kind_for_path(const std::filesystem::path& path);
    // By name, then by content where one name holds two kinds: a shapes file holding a shape
    // document opens in the Shape tool, a png that is a character card in the Character tool.
    [[nodiscard]] static std::optional<Kind> kind_for_file(const std::filesystem::path& path);

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] std::string_view kind_name() const { return name_of(kind_); }
    void open(const std::filesystem::path& path, pellock::store::DocumentStore& store) { editor().open(path, store); }
    void reload(const std::filesystem::path& path, pellock::store::DocumentStore& store) { editor().reload(path, store); }
    // The tool's document side, none for a tool that holds no document (or whose editor is not
    // made yet, for the const one: asking every frame, for the titles, does not make it).
    [[nodiscard]] DocumentTool* document() { return editor().document(); }
    [[nodiscard]] const DocumentTool* document() const { return editor_ ? editor_->document() : nullptr; }
    // Saves through the document's base, which reports the outcome as every save of it.
    [[nodiscard]] bool save(const std::filesystem::path& path, pellock::store::DocumentStore& store);
    [[nodiscard]] std::optional<std::filesystem::path> save_path() const;
    [[nodiscard]] std::optional<std::filesystem::path> save_as_start() const;
    [[nodiscard]] bool is_modified() const;
    [[nodiscard]] std::vector<Unsaved> unsaved() const;
    // Opening another file would replace the document shown while it holds unsaved edits.
    [[nodiscard]] bool open_drops_edits(const std::filesystem::path& path) const;
    // What reading this file again would drop: every unsaved document of the tool, or, in a tool
    // with tabs of its own, that file's tab alone.
    [[nodiscard]] std::vector<Unsaved> reload_drops(const std::filesystem::path& path) const;
    // The shown document is this file with unsaved edits: opening it again shows it as it is.
    [[nodiscard]] bool holds_edits_of(const std::filesystem::path& path) const;
    // One of its tabs shows this file already.
    [[nodiscard]] bool shows(const std::filesystem::path& path) const;
    [[nodiscard]] bool opens_beside() const;
    [[nodiscard]] std::string panel_title(std::size_t panel) const;
    // The title without what it shows only for now (the mark, the file's name for the kind's).
    [[nodiscard]] std::string steady_title(std::size_t panel) const;
    // The name of the tool's file, or its kind's name while it has none; a file that is gone keeps
    // its name, with "(removed)".
    [[nodiscard]] std::string shown_name() const;
    // The file the tool showed, once it is gone (see DocumentTool::removed_file).
    [[nodiscard]] std::optional<std::filesystem::path> removed_file() const;
    // Once a frame, or `at_once` around a save: the document's base follows its file.
    void look_at_file(bool at_once = false);
    std::optional<files::Open> panel_ui(std::size_t panel, gui::Ui& ui) { return editor().panel_ui(panel, ui); }
    // After each frame, per panel: whether the frame drew it. A panel no longer drawn is hidden.
    void note_drawn(std::size_t panel, bool drawn);
    [[nodiscard]] bool built() const { return editor_ != nullptr; }
    void build() const {
        if (!editor_) editor_ = std::exchange(make_, nullptr)();
    }
    [[nodiscard]] Editor& editor() {
        build();
        return *editor_;
    }
    [[nodiscard]] const Editor& editor() const {
        build();
        return *editor_;
    }

    // When the user last worked in one of the tool's panes, on the workspace's count (0: never):
    // a file opened without a tab named goes to the tool of its kind used last.
    std::uint64_t used = 0;

  private:
    Kind kind_;
    // Making the editor on first use changes no observable state of the tool, so const access may.
    mutable Make make_;
    mutable std::unique_ptr<Editor> editor_;
    // The panels the last frame drew.
    std::vector<bool> drawn_;
};

// The kinds of the other tools that hold the file `tools[index]` shows with unsaved edits, each kind
// once, in tool order: what its tabs name so the user knows the file is being edited elsewhere. A
// tool not made yet shows no file.
[[nodiscard]] std::vector<std::string_view> also_modified_in(std::span<const Tool> tools, std::size_t index);
// `title` with that mark, when there is one: "… (also modified in Text)".
[[nodiscard]] std::string marked_title(std::string title, std::span<const Tool> tools, std::size_t index);

// The 13 tools of a fresh workspace: Files, Scene, Character, Mirrel, Draw, Dialog, Braidline,
// Particles, Song, Sound, Image, Header Editor, Text. Their editors are made on first use, bound to
// the window's `store`.
[[nodiscard]] std::vector<Tool> default_tools(const std::shared_ptr<Gpu>& gpu, gpu::TextureFormat format,
                                              pellock::store::DocumentStore& store);

} // namespace quorlin::tool
