/*
 * Parses named groups out of text files and draws a file panel that asks before it moves anything
 * to the trash. A deletion spans several frames: the browser's delete request is stored in
 * `discard_`, later frames draw the modal question for it, and a confirmed answer moves the file
 * first and its companions after it. Open requests take the short way and leave `ui` as `Open`
 * values in the frame they arrive. The text of a failed move stays in `trash_failure_`, which
 * later frames draw above the browser.
 */
#include "panels/browser/files_tool.h"

#include "base/files.h"
#include "base/paths.h"
#include "base/unicode.h"

#include "platform/gui/context.h"
#include "platform/trash/trash.h"

#include <fmt/format.h>
#include "platform/gui/toolkit.h"

#include <cstdio>
#include <system_error>

namespace quorlin::files {

namespace {

constexpr std::uintmax_t groups_size_limit = 1'048'576;

Open to_open(const editor_panels::browser::Opened& opened, bool new_tab) {
    Open open{opened.path, std::nullopt, new_tab};
    if (opened.object) open.object = std::pair{opened.object->group, opened.object->name};
    return open;
}

} // namespace

// `<=` lets a last line without a newline through, and setting `start` past the size ends the
// loop. For "# A\n## x" (8 bytes) `start` goes 0, 4, 9.
std::vector<Group> groups_in(std::string_view text) {
    std::vector<Group> groups;
    std::optional<std::size_t> current;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        std::string_view line = text.substr(start, last ? std::string_view::npos : end - start);
        if (!last && line.ends_with('\r')) line.remove_suffix(1);
        start = last ? text.size() + 1 : end + 1;

        // A line of nothing but "#", or an empty one, has no other character to find; the clamp
        // turns npos into the line's length, so `substr` stays in range. An indented "  ## x" has
        // level 0 and is passed over.
        const std::size_t level = std::min(line.find_first_not_of('#'), line.size());
        const std::string_view rest = base::trim(line.substr(level));
        if (rest.empty()) continue;
        if (level == 1) {
            // An index, not a pointer, marks the current group, because `push_back` may move the
            // groups.
            current.reset();
            for (std::size_t i = 0; i < groups.size(); ++i)
                if (groups[i].name == rest) current = i;
            if (!current) {
                groups.push_back(Group{std::string(rest), {}});
                current = groups.size() - 1;
            }
        } else if (level == 2 && current) {
            groups[*current].objects.emplace_back(rest);
        }
    }
    // Done after the last line, since a repeated heading may still fill an empty group and erasing
    // earlier would shift `current`.
    std::erase_if(groups, [](const Group& group) { return group.objects.empty(); });
    return groups;
}

std::vector<Group> groups_of(const fs::path& path) {
    const std::optional<std::string> extension = base::extension(path);
    if (extension && (*extension == "md" || *extension == "markdown")) return {};
    std::error_code error;
    // The size is asked first so that a large file is not loaded just to be turned down; a file of
    // exactly the limit passes.
    const std::uintmax_t size = fs::file_size(path, error);
    if (error || size > groups_size_limit) return {};
    auto text = base::read_file(path, groups_size_limit);
    if (!text || !base::is_valid_utf8(*text)) return {};
    return groups_in(*text);
}

FileManager::FileManager() : file_browser_(groups_of) {}

std::optional<Open> FileManager::ui(gui::Ui& ui) {
    if (trash_failure_)
        gui::text_colored(IM_COL32(235, 87, 87, 255), *trash_failure_);
    std::optional<editor_panels::browser::Request> request = file_browser_.ui(ui);
    // Runs before the early return below, so the question is drawn on frames without a request
    // too.
    if (discard_) confirm_discard(ui);
    if (!request) return std::nullopt;
    namespace request_kind = editor_panels::browser::request;
    if (const auto* open = std::get_if<request_kind::Open>(&*request)) return to_open(open->opened, false);
    if (const auto* open = std::get_if<request_kind::OpenInNewTab>(&*request))
        return to_open(open->opened, true);
    // Only stored here: the question for it first appears on the next frame, as `confirm_discard`
    // has already had its turn in this one.
    if (const auto* remove = std::get_if<request_kind::Delete>(&*request)) discard_ = remove->path;
    if (const auto* other = std::get_if<request_kind::OpenIn>(&*request)) {
        Open open = to_open(other->opened, false);
        open.tool = other->tool;
        return open;
    }
    return std::nullopt;
}

void FileManager::confirm_discard(gui::Ui& ui) {
    const fs::path path = *discard_;
    const bool folder = editor_panels::browser::is_folder(path);
    const std::string name = editor_panels::browser::label_of(path);
    enum class Answer { Undecided, Confirm, Cancel } answer = Answer::Undecided;

    const char* popup = "quorlin-discard";
    // Opened once and then left alone while it is up; if something else closes it while `discard_`
    // is set, the next frame opens it again.
    if (!ImGui::IsPopupOpen(popup)) ImGui::OpenPopup(popup);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (ImGui::BeginPopupModal(popup, nullptr,
                               ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::PushFont(ui.context().font(gui::FontRole::Heading));
        const std::string question = folder
                                         ? fmt::format("Move the folder \u201c{}\u201d to the trash?", name)
                                         : fmt::format("Move \u201c{}\u201d to the trash?", name);
        gui::text(question);
        ImGui::PopFont();
        if (folder) ImGui::TextUnformatted("Everything inside it goes with it.");
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
        if (ImGui::Button("Move to Trash")) answer = Answer::Confirm;
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) answer = Answer::Cancel;
        // Read after the buttons, so Escape wins over a confirming click in the same frame.
        if (ui.input().key_pressed(gui::Key::Escape)) answer = Answer::Cancel;
        if (answer != Answer::Undecided) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    // Without an answer `discard_` stays set, which brings the question back next frame.
    if (answer == Answer::Undecided) return;
    if (answer == Answer::Confirm) {
        // Taken before the file goes: they are found beside it.
        const std::vector<fs::path> companions = file_browser_.companions_of(path);
        // The companions follow only once the file itself has moved; if that fails, they stay
        // beside it.
        if (auto moved = trash::move_to_trash(path)) {
            file_browser_.note_trashed(path);
            trash_failure_.reset();
            for (const fs::path& companion : companions) {
                if (auto gone = trash::move_to_trash(companion)) {
                    file_browser_.note_trashed(companion);
                } else {
                    // One failed companion does not stop the rest. Each failure is printed, but
                    // the panel keeps just the last.
                    trash_failure_ = fmt::format("Failed to trash {}: {}", base::display(companion), gone.error().message);
                    std::fprintf(stderr, "%s\n", trash_failure_->c_str());
                }
            }
            file_browser_.refresh();
        } else {
            const std::string line =
                fmt::format("Failed to trash {}: {}", base::display(path), moved.error().message);
            std::fprintf(stderr, "%s\n", line.c_str());
            trash_failure_ = line;
        }
    }
    // Reached after a cancel, a success and a failure alike, so a failed move is not asked about
    // again until a new delete request.
    discard_.reset();
}

} // namespace quorlin::files
