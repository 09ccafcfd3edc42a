/*
 * Asks the user for files, folders or a yes or no by running zenity as a child process. The public
 * functions build its arguments and pass them to a shared runner, which collects the output and
 * blocks until the dialog closes. While it blocks, it calls a hook set by the program at regular
 * intervals, so the window can go on working. A cancelled dialog and one that could not start look
 * the same to the caller: no path, an empty list or false.
 */
#include "platform/dialogs/dialogs.h"

#include "platform/process/process.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace dialogs {

namespace {

// Created at first use and shared by the setter and the runner.
std::function<void()>& waiting_hook() {
    static std::function<void()> hook;
    return hook;
}

// zenity's exit status and standard output, read while the waiting hook keeps the window alive.
std::optional<process::Output> run_polled(const std::vector<std::string>& args) {
    auto child = process::spawn(args, process::Options{.out = process::Stream::Pipe});
    if (!child) return std::nullopt;
    process::Fd out = child->take_stdout();
    process::Output result;
    const auto& hook = waiting_hook();
    char buf[4096];
    for (;;) {
        pollfd p{out.get(), POLLIN, 0};
        // The timeout is what gives the hook its turns: when no output comes within the interval,
        // poll returns 0 and the hook runs.
        int ready = ::poll(&p, 1, static_cast<int>(waiting_interval.count()));
        if (ready < 0 && errno != EINTR) break;
        // An interrupted poll also lands here, as the other errors have left the loop.
        if (ready <= 0) {
            if (hook) hook();
            continue;
        }
        ssize_t n = ::read(out.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the child has closed its output, the normal way out of this loop.
        if (n <= 0) break;
        // A path is short; anything past a mebibyte is drained and dropped.
        if (result.stdout_text.size() < (std::size_t{1} << 20))
            result.stdout_text.append(buf, static_cast<std::size_t>(n));
    }
    out.reset();
    // The output has ended; the exit follows at once.
    auto status = child->wait();
    if (!status) return std::nullopt;
    // Follows the shell's convention: an end by signal 15 becomes 143. It can never be 0, so a
    // killed dialog is not taken for a confirmed one.
    result.status = status->exited ? status->code : 128 + status->signal;
    // A last turn after the exit, so the hook runs even when the dialog closed within the first
    // interval.
    if (hook) hook();
    return result;
}

// The name "Audio" with wav and flac gives "--file-filter=Audio | *.wav *.flac".
std::string filter_argument(const Filter& f) {
    std::string s = "--file-filter=" + f.name + " |";
    for (const auto& e : f.extensions) s += " *." + e;
    return s;
}

// Runs zenity and returns its first output line when it exits with success.
std::optional<std::string> run(const std::vector<std::string>& args) {
    auto out = run_polled(args);
    // zenity exits with 1 on cancel, so any status but 0 means that nothing was chosen.
    if (!out || out->status != 0) return std::nullopt;
    std::string text = std::move(out->stdout_text);
    if (auto nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
    // Success without any text gives no path, so callers never receive an empty one.
    if (text.empty()) return std::nullopt;
    return text;
}

// With the slash the dialog opens inside the folder; without it, it would open the parent with the
// folder selected. An empty path becomes "/".
std::string with_slash(const std::filesystem::path& folder) {
    std::string s = folder.string();
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

} // namespace

// An empty function switches the hook off, since the runner tests it before each call.
void set_waiting(std::function<void()> hook) {
    waiting_hook() = std::move(hook);
}

bool confirm(const std::string& question) {
    // The question is joined to the option, so one that begins with a dash is not read as an
    // option itself.
    auto out = run_polled({"zenity", "--question", "--text=" + question});
    return out && out->status == 0;
}

std::optional<std::filesystem::path> pick_folder(const std::optional<std::filesystem::path>& folder) {
    std::vector<std::string> args = {"zenity", "--file-selection", "--directory"};
    if (folder) args.push_back("--filename=" + with_slash(*folder));
    if (auto r = run(args)) return std::filesystem::path(*r);
    return std::nullopt;
}

// Folder /music and name a.wav give "--filename=/music/a.wav"; a name alone is passed without a
// folder, and with neither the option is left out. Nothing is run here, so the arguments can be
// checked without a dialog.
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

// The start is passed on unchanged, without an added slash, so it can name a file to select as
// well as a folder.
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
    // Calls the runner directly, because run() keeps only the first line and would lose the other
    // files.
    auto r = run_polled(args);
    if (!r || r->status != 0) return out;
    std::string_view text = r->stdout_text;
    // "/a\n/b\n" gives /a, then /b, and the text is then empty. A last line without a line feed is
    // taken whole and ends the loop at the break.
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
