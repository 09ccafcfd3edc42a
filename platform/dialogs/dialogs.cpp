#include "platform/dialogs/dialogs.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dialogs {

namespace {

std::string filter_argument(const Filter& f) {
    std::string s = "--file-filter=" + f.name + " |";
    for (const auto& e : f.extensions) s += " *." + e;
    return s;
}

// Runs zenity and returns its first output line when it exits with success.
std::optional<std::string> run(const std::vector<std::string>& args) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(out[0]);
        ::close(out[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (text.size() < (1u << 20)) text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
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

} // namespace dialogs
