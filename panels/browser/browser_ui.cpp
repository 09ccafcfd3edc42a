// One frame of the file browser: the search field, the tree or the search results, activation, the
// row menu, middle clicks, the creation row, and the tree's changes carried out on disk.
#include "panels/browser/browser.h"

#include "base/unicode.h"

#include "platform/gui/context.h"
#include "platform/gui/text_field.h"

#include <fmt/format.h>
#include "platform/gui/toolkit_internal.h"
#include "platform/gui/toolkit_stdlib.h"

#include <algorithm>
#include <utility>

namespace editor_panels::browser {

namespace {

void weak_text(std::string_view text) {
    gui::text_disabled(text);
}

} // namespace

// The rows are built once per frame, and the tree, the row menu, the middle click and the changes
// use that same vector, so an index path from one of them means the same row to the others. The
// refresh and the reset of the selection must come before the rows are built.
std::optional<Request> Browser::ui(gui::Ui& ui) {
    gui::Context& context = ui.context();
    ImGui::SetNextItemWidth(-1.0f);
    gui::input_text("##search", query, 0, gui::display_text("Search files\u2026").c_str());
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
    if (roots_.empty()) {
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
        weak_text("No folder to browse.");
        return std::nullopt;
    }
    if (refusal_) {
        // Wrapped: the pane is often narrower than the sentence.
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.92f, 0.34f, 0.34f, 1.0f));
        gui::text_wrapped(*refusal_);
        ImGui::PopStyleColor();
    }
    const ImGuiID tree = ui.make_id("files");
    // What other programs did to a listed folder shows within a few frames; a burst of changes
    // lists the folders again at most a few times a second.
    const double now = ImGui::GetTime();
    // The time test comes first because `take_disk_changed` clears what it reports. After a
    // refresh at 10.00, a change at 10.10 stays pending until the first frame at 10.25 or later;
    // after a quiet spell it is taken at once.
    if (now - last_followed_ >= 0.25 && take_disk_changed()) {
        last_followed_ = now;
        written_inside_ = true;
    }
    if (std::exchange(written_inside_, false)) refresh_keeping(context, tree);
    const bool search = searching();
    // Outside a search the text is left empty. Going from "a" to "ab" changes the pair and drops
    // the selection.
    std::pair<bool, std::string> indexed{search, search ? query : std::string()};
    // On the first frame nothing is stored yet, so a selection set beforehand survives.
    if (indexed_ != indexed) {
        // The rows the selection pointed into are gone; its paths would name other entries.
        if (indexed_) {
            selection.clear();
            menu_row_.reset();
        }
        indexed_ = std::move(indexed);
    }
    const std::vector<Item> rows = search ? found() : tree_rows(context, tree);

    // While `locate` finds no row for the new entry nothing is selected, so a later frame can try
    // again.
    if (created_ && !selection.primary)
        if (std::optional<arborel::IndexPath> at = locate(rows, *created_)) {
            arborel::focus_rename(context, tree, *at);
            selection.select(*at);
        }

    if (rows.empty()) {
        if (!search) creation_ui(ui);
        weak_text("No matching files.");
        return std::nullopt;
    }

    std::vector<arborel::Change> changes;
    const ImVec2 top = ImGui::GetCursorScreenPos();
    // Reaches to the pane's lower right corner but stays at least 64 units each way: with the top
    // at 500 and the pane ending at 520, the area ends at 564.
    const gui::Rect area{
        top, {std::max(ui.rect().max.x, top.x + 64.0f), std::max(ui.rect().max.y, top.y + 64.0f)}};
    ui.child("files-scroll", area,
             [&](gui::Ui& inner) {
                 arborel::Hierarchy settings;
                 settings.row_spacing = 1.0f;
                 settings.arm_timeout = 1.5;
                 settings.selection = &selection;
                 settings.id = tree;
                 settings.indent = 16.0f;
                 settings.renamable = true;
                 settings.multi_select = true;
                 settings.arrange = search ? arborel::Arrange::Locked : arborel::Arrange::MoveOnly;
                 changes = settings.show(inner, std::span<const Item>(rows));
             },
             {.scroll = gui::Scroll::Vertical});

    std::optional<Opened> activation;
    // Both flags are cleared as they are read, so one click gives one request instead of one per
    // frame.
    if (selection.activated || selection.clicked) {
        selection.activated = false;
        selection.clicked = false;
        activation = opened_at(rows, selection);
    }
    // Must follow the tree's drawing, which stores the row responses that the right click is
    // looked up in.
    std::optional<Request> menu = row_menu(ui, rows, tree);
    std::optional<Opened> middle;
    if (ImGui::IsMouseReleased(ImGuiMouseButton_Middle) && ImGui::IsMousePosValid() && ui.is_pointer_over())
        middle = row_under(context, tree, rows, ImGui::GetIO().MousePos);
    std::optional<Request> applied;
    // Later changes are still carried out after one yields a request; the last request wins.
    // `rows` is a local vector, so a refresh inside `apply` leaves it intact.
    for (const arborel::Change& change : changes)
        if (std::optional<Request> made = apply(rows, change)) applied = std::move(made);

    // One request leaves per frame, in this order of precedence; the others from the same frame
    // are dropped.
    if (applied) return applied;
    if (menu) return menu;
    if (middle) return request::OpenInNewTab{std::move(*middle)};
    if (activation) return request::Open{std::move(*activation)};
    return std::nullopt;
}

void Browser::creation_ui(gui::Ui& ui) {
    // With several roots there is no single folder to create in.
    if (roots_.size() != 1) return;
    const std::string tip = fmt::format("in {}", label_of(roots_.front()));
    if (ui.button("New file")) create(roots_.front(), Kind::File);
    // The "%s" keeps a percent sign in a folder's name from being read as a format.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", gui::display_text(tip).c_str());
    ImGui::SameLine();
    if (ui.button("New folder")) create(roots_.front(), Kind::Folder);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", gui::display_text(tip).c_str());
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
}

// The menu stays open over many frames while the rows are rebuilt, so the row is kept as an index
// path and looked up again each time.
std::optional<Request> Browser::row_menu(gui::Ui& ui, std::span<const Item> rows, ImGuiID tree) {
    gui::Context& context = ui.context();
    const ImGuiID popup = ImHashStr("browser-row-menu", 0, tree);
    if (std::optional<arborel::IndexPath> clicked = right_clicked(context, tree, rows)) {
        menu_row_ = std::move(clicked);
        ImGui::OpenPopupEx(popup);
    }
    if (!menu_row_) return std::nullopt;
    const Item* row = row_at(rows, *menu_row_);
    if (row == nullptr || (row->subject != Subject::Folder && row->subject != Subject::File))
        return std::nullopt;
    if (!arborel::row_response(context, tree, *menu_row_)) return std::nullopt;
    const bool folder = is_folder(row->path);
    std::optional<fs::path> target = folder ? std::optional(row->path) : std::nullopt;
    // New entries go into a clicked folder, or beside a clicked file: for src/a.cpp the target is
    // src.
    if (!folder && row->path.has_parent_path()) target = row->path.parent_path();

    std::optional<Request> chosen;
    if (!ImGui::BeginPopupEx(popup, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                        ImGuiWindowFlags_NoSavedSettings))
        return chosen;
    // Copies: creating refreshes the browser, which forgets the menu row.
    const arborel::IndexPath at = *menu_row_;
    const fs::path path = row->path;
    if (!folder && other_tools_) {
        bool offered = false;
        for (const std::string& tool : other_tools_(path)) {
            if (ui.menu_item(fmt::format("Open in {}", tool)))
                chosen = request::OpenIn{Opened{path, std::nullopt}, tool};
            offered = true;
        }
        if (offered) ImGui::Separator();
    }
    for (const Kind kind : {Kind::File, Kind::Folder}) {
        if (!ui.menu_item(kind == Kind::File ? "New file" : "New folder")) continue;
        // A closed folder holds only a stub, so it is opened to give the new entry a row that
        // `locate` can find.
        if (folder) arborel::set_open(context, tree, at, true);
        if (target) create(*target, kind);
    }
    // This only starts the editing; the finished rename comes back as a change for `apply`.
    if (ui.menu_item("Rename")) arborel::focus_rename(context, tree, at);
    ImGui::Separator();
    // `may_change_in` notes a refusal, so it must run only after the click. It is asked about the
    // parent, since deleting changes that folder's entries.
    if (ui.menu_item("Delete") && may_change_in(path.parent_path())) chosen = request::Delete{path};
    ImGui::EndPopup();
    return chosen;
}

} // namespace editor_panels::browser
