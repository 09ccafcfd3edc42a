#include "platform/dialogs/dialogs.h"

#include "platform/process/process.h"

namespace dialogs {

namespace {

std::string filter_argument(const Filter& f) {
    std::string s = "--file-filter=" + f.name + " |";
    for (const auto& e : f.extensions) s += " *." + e;
    return s;
}

// Runs zenity and returns its first output line when it exits with success.
std::optional<std::string> run(const std::vector<std::string>& args) {
    auto out = process::run_capture(args);
    if (!out || out->status != 0) return std::nullopt;
    std::string text = std::move(out->stdout_text);
    if (auto nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
    if (text.empty()) return std::nullopt;
    return text;
}

std::string with_slash(const std::filesystem::path& folder) {
    std::string s = folder.string();
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

} // namespace

bool confirm(const std::string& question) {
    auto out = process::run_capture({"zenity", "--question", "--text=" + question});
    return out && out->status == 0;
}

std::optional<std::filesystem::path> pick_folder(const std::optional<std::filesystem::path>& folder) {
    std::vector<std::string> args = {"zenity", "--file-selection", "--directory"};
    if (folder) args.push_back("--filename=" + with_slash(*folder));
    if (auto r = run(args)) return std::filesystem::path(*r);
    return std::nullopt;
}

std::vector<std::string> save_arguments(const SaveOptions& o) {
    std::vector<std::string> args = {"zenity", "--file-selection", "--save", "--confirm-overwrite"};
    std::string start = o.folder ? with_slash(*o.folder) : std::string();
    if (o.file_name) start += *o.file_name;
    if (!start.empty()) args.push_back("--filename=" + start);
    if (o.filter) args.push_back(filter_argument(*o.filter));
    return args;
}

std::optional<std::filesystem::path> save_file(const SaveOptions& options) {
    if (auto r = run(save_arguments(options))) return std::filesystem::path(*r);
    return std::nullopt;
}

std::optional<std::filesystem::path> open_file(const std::optional<std::filesystem::path>& folder,
                                               const std::vector<Filter>& filters) {
    std::vector<std::string> args = {"zenity", "--file-selection"};
    if (folder) args.push_back("--filename=" + with_slash(*folder));
    for (const auto& f : filters) args.push_back(filter_argument(f));
    if (auto r = run(args)) return std::filesystem::path(*r);
    return std::nullopt;
}

std::optional<std::filesystem::path> open_file_at(const std::string& start, const std::vector<Filter>& filters) {
    std::vector<std::string> args = {"zenity", "--file-selection", "--filename=" + start};
    for (const auto& f : filters) args.push_back(filter_argument(f));
    if (auto r = run(args)) return std::filesystem::path(*r);
    return std::nullopt;
}

std::vector<std::filesystem::path> open_files(const std::optional<std::filesystem::path>& folder,
                                              const std::vector<Filter>& filters) {
    // One path per line: file names may hold any other character.
    std::vector<std::string> args = {"zenity", "--file-selection", "--multiple", "--separator=\n"};
    if (folder) args.push_back("--filename=" + with_slash(*folder));
    for (const auto& f : filters) args.push_back(filter_argument(f));
    std::vector<std::filesystem::path> out;
    auto r = process::run_capture(args);
    if (!r || r->status != 0) return out;
    std::string_view text = r->stdout_text;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty()) out.emplace_back(std::string(line));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

} // namespace dialogs
