// A small tool held as the registry holds every tool, meeting the contract whole unless a
// LACKS_<operation> macro leaves that operation out (or MISSPELT_is_modified spells it wrongly,
// without `override`). WITHOUT_DOCUMENT makes it a tool without a document, which has only the
// operations every tool has and must still build. Compiled by contract_check.cmake, never linked.
#include "shell/document_tool.h"
#include "shell/tool_contract.h"

namespace {

using Path = std::filesystem::path;
using Store = pellock::store::DocumentStore;

#ifdef WITHOUT_DOCUMENT
class Probe final : public quorlin::tool::ProjectTool {
  public:
#ifndef LACKS_panel_ui
    std::optional<quorlin::files::Open> panel_ui(std::size_t, gui::Ui&) override { return std::nullopt; }
#endif
#else
class Probe final : public quorlin::tool::DocumentTool {
  public:
#ifndef LACKS_save
    bool save(const Path&, Store&) override { return true; }
#endif
#ifndef LACKS_save_path
    std::optional<Path> save_path() const override { return Path("probe.txt"); }
#endif
#ifndef LACKS_take_save_as_request
    bool take_save_as_request() override { return false; }
#endif
#ifndef LACKS_save_as_start
    std::optional<Path> save_as_start() const override { return std::nullopt; }
#endif
#ifndef LACKS_is_modified
    bool is_modified() const override { return modified; }
#endif
#ifdef MISSPELT_is_modified
    bool is_modifed() const { return modified; }
#endif
#ifndef LACKS_unsaved
    std::vector<quorlin::tool::Unsaved> unsaved() const override { return quorlin::tool::shown_unsaved(*this); }
#endif
#ifndef LACKS_shown
    quorlin::tool::ShownDocument shown() const override { return {}; }
#endif
#ifndef LACKS_status_line
    std::optional<std::string> status_line() const override { return std::nullopt; }
#endif
#ifndef LACKS_drop_status
    void drop_status() override {}
#endif
    bool modified = false;

  protected:
#ifndef LACKS_draw
    void draw(std::size_t, gui::Ui&) override {}
#endif
#ifndef LACKS_take_open_request
    std::optional<quorlin::files::Open> take_open_request() override { return std::nullopt; }
#endif

  public:
#endif
#ifndef LACKS_open
    void open(const Path&, Store&) override {}
#endif
#ifndef LACKS_reload
    void reload(const Path& path, Store& store) override { open(path, store); }
#endif
};

// The registry's table takes its tools through this constraint.
template <quorlin::tool::Contract T> constexpr bool held = true;
static_assert(held<Probe>);

} // namespace
