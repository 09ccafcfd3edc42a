/*
 * Opens a Rust project, runs cargo on it and gathers what cargo prints. open_project reads the
 * manifest and folders into targets and feature switches, cargo_arguments turns the selection into
 * arguments, and start_command spawns cargo with one reader thread per pipe. The readers cut bytes
 * into lines and pass them through a LineChannel. poll_output has to be called again and again: it
 * moves those lines into the bounded output text, notices the exit and reaps old children. The
 * current process is in `child`; one that was replaced or stopped waits in released_ until it has
 * ended.
 */
#include "project_tools/tollard/app.h"

#include "base/files.h"
#include "base/unicode.h"
#include "base/worker.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fmt/format.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <toml++/toml.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tollard::app {

std::string SelectedTarget::label() const {
    switch (kind) {
    case Kind::Bin: return "bin: " + name;
    case Kind::Example: return "example: " + name;
    case Kind::Default: break;
    }
    return "Default";
}

// --- output text ----------------------------------------------------------------------------

void OutputText::index_from(std::size_t offset) {
    // Each line feed adds the start of the line after it: "ab\ncd\n" gives starts 0, 3 and 6, the
    // last an empty line. i is left on the line feed, and the loop's own step moves past it.
    for (std::size_t i = offset; i < text_.size(); ++i) {
        const void* nl = std::memchr(text_.data() + i, '\n', text_.size() - i);
        if (!nl) break;
        i = static_cast<std::size_t>(static_cast<const char*>(nl) - text_.data());
        starts_.push_back(i + 1);
    }
}

void OutputText::append(std::string_view text) {
    // The old size is taken first so that only the new text is searched for line feeds.
    std::size_t old = text_.size();
    text_.append(text);
    index_from(old);
    if (text_.size() > limit_) trim();
}

void OutputText::assign(std::string_view text) {
    clear();
    append(text);
}

void OutputText::clear() {
    text_.clear();
    starts_.assign(1, 0);
}

void OutputText::trim() {
    // Down to seven eighths of the limit, so a steady stream trims once per megabytes, not per line.
    std::size_t keep = limit_ - limit_ / 8;
    // The cut falls on the first line start at or after cut_at, so no partial line is left in
    // front: with keep 700, 810 bytes and lines at 0, 100 and 130, cut_at is 110 and 130 bytes go.
    // Without such a start the whole text goes.
    std::size_t cut_at = text_.size() - keep;
    auto it = std::lower_bound(starts_.begin(), starts_.end(), cut_at);
    std::size_t cut = it == starts_.end() ? text_.size() : *it;
    text_.erase(0, cut);
    std::vector<std::size_t> kept;
    kept.reserve(static_cast<std::size_t>(starts_.end() - it) + 1);
    for (; it != starts_.end(); ++it) kept.push_back(*it - cut);
    // The list has to begin with 0, the start of the first line, even when no start survived the
    // cut.
    if (kept.empty() || kept.front() != 0) kept.insert(kept.begin(), 0);
    starts_ = std::move(kept);
}

// index must be below the number of starts. A line ends one before the next start, which leaves
// the line feed out.
std::string_view OutputText::line(std::size_t index) const {
    std::size_t start = starts_[index];
    std::size_t end = index + 1 < starts_.size() ? starts_[index + 1] - 1 : text_.size();
    return std::string_view(text_).substr(start, end - start);
}

// --- line channel ---------------------------------------------------------------------------

struct LineChannel::State {
    std::mutex mutex;
    std::deque<std::string> lines;
    int senders = 0;
    bool receiver_gone = false;
};

LineChannel::Sender::Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}

LineChannel::Sender::~Sender() {
    if (!state_) return;
    {
        std::lock_guard lock(state_->mutex);
        --state_->senders;
    }
    // Wakes a frame even without a new line, so that poll_output can see that the stream has
    // ended.
    base::wake_frames();
}

bool LineChannel::Sender::send(std::string line) {
    bool first = false;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->receiver_gone) return false;
        first = state_->lines.empty();
        state_->lines.push_back(std::move(line));
    }
    // A frame takes every waiting line: one wake serves the lines sent until then.
    if (first) base::wake_frames();
    return true;
}

LineChannel::Receiver::~Receiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    // The flag makes the next send return false, which ends read_lines; lines nobody will take are
    // dropped.
    state_->receiver_gone = true;
    state_->lines.clear();
}

void LineChannel::Receiver::drain(const std::function<void(std::string&)>& each) {
    std::deque<std::string> taken;
    {
        std::lock_guard lock(state_->mutex);
        // Swapping keeps the lock short: the callback runs without it, so the readers are not held
        // up while text is appended.
        taken.swap(state_->lines);
    }
    for (auto& line : taken) each(line);
}

bool LineChannel::Receiver::disconnected() const {
    std::lock_guard lock(state_->mutex);
    // Both are needed: the last sender may be gone while its lines still wait.
    return state_->senders == 0 && state_->lines.empty();
}

std::pair<LineChannel::Receiver, std::vector<LineChannel::Sender>> LineChannel::make(int senders) {
    auto state = std::make_shared<State>();
    // The count is set here because a Sender's constructor does not raise it, while its destructor
    // lowers it; it has to equal the number of ends made.
    state->senders = senders;
    std::vector<Sender> ends;
    for (int i = 0; i < senders; ++i) ends.emplace_back(state);
    return {Receiver(state), std::move(ends)};
}

void read_lines(process::Fd fd, LineChannel::Sender sender) {
    // A line without a line feed is still cut at this length, so a stream of no line feeds cannot
    // grow one line without bound.
    constexpr std::size_t longest_line = std::size_t{32} << 20;
    char buf[8192];
    std::string line;
    // A carriage return is dropped only when a line feed followed it, so "a\r\n" gives "a". A line
    // that is not valid UTF-8 is sent as an empty one, which keeps its place in the output. False
    // means nobody receives any more.
    auto flush = [&](bool had_newline) {
        if (had_newline && !line.empty() && line.back() == '\r') line.pop_back();
        if (!base::is_valid_utf8(line)) line.clear();
        bool ok = sender.send(std::move(line));
        line.clear();
        return ok;
    };
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::string_view chunk(buf, static_cast<std::size_t>(n));
        while (!chunk.empty()) {
            auto nl = chunk.find('\n');
            if (nl == std::string_view::npos) {
                line.append(chunk);
                if (line.size() >= longest_line && !flush(false)) return;
                break;
            }
            line.append(chunk.substr(0, nl));
            chunk.remove_prefix(nl + 1);
            if (!flush(true)) return;
        }
    }
    // The stream ended without a last line feed; what is left still counts as a line.
    if (!line.empty()) flush(false);
}

// --- project model ---------------------------------------------------------------------------

namespace {

bool exists_following_links(const fs::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

bool is_folder(const fs::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void names_from_manifest(const toml::table& root, std::string_view key, std::vector<std::string>& out) {
    const toml::array* list = root[key].as_array();
    if (!list) return;
    for (const auto& element : *list) {
        const toml::table* t = element.as_table();
        if (!t) continue;
        if (auto name = (*t)["name"].value<std::string>()) out.push_back(*name);
    }
}

// A missing or unreadable folder adds nothing. Only the top level is read: `a.rs` gives `a`, while
// `b/main.rs` is not found.
void names_from_folder(const fs::path& folder, std::vector<std::string>& out) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path name = it->path().filename();
        if (name.extension() != ".rs") continue;
        std::string stem = name.stem().string();
        if (base::is_valid_utf8(stem)) out.push_back(std::move(stem));
    }
}

// unique drops only neighbours, so the sort has to come first; a target named both in the manifest
// and by its file is then listed once.
void sort_unique(std::vector<std::string>& names) {
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
}

} // namespace

RustGui::RustGui(const std::optional<fs::path>& path) {
    if (path) {
        if (auto dir = project_dir_of(*path)) {
            open_project(*dir);
            return;
        }
    }
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return;
    if (auto dir = project_dir_of(cwd)) open_project(*dir);
}

RustGui::~RustGui() {
    release_child();
    // Whatever still runs is reaped by a thread of its own once it ends, so nothing is left a zombie.
    for (auto& c : released_) {
        // The pid is copied into the thread, since the Child it came from goes away with this
        // object.
        std::thread([pid = c.pid()] { ::waitpid(pid, nullptr, 0); }).detach();
    }
}

// A folder stands for itself and anything else for its parent, with no search further up:
// `/p/Cargo.toml` gives `/p`, but `/p/src/main.rs` gives nothing unless `/p/src` has a manifest.
std::optional<fs::path> RustGui::project_dir_of(const fs::path& path) {
    fs::path candidate;
    if (is_folder(path)) {
        candidate = path;
    } else {
        if (!path.has_parent_path() || path.parent_path() == path) return std::nullopt;
        candidate = path.parent_path();
    }
    if (!exists_following_links(candidate / "Cargo.toml")) return std::nullopt;
    return candidate;
}

void RustGui::open(const fs::path& path) {
    if (auto dir = project_dir_of(path)) open_project(*dir);
}

// Empties `child` without killing the process. One whose exit was already seen is dropped; one
// that may still run moves to released_, where reap_released collects it later.
void RustGui::release_child() {
    if (ended_) {
        // Already reaped: nothing left to keep.
        child.reset();
        ended_.reset();
    }
    if (child) {
        released_.push_back(std::move(*child));
        child.reset();
    }
}

void RustGui::open_project(const fs::path& folder) {
    // The earlier project's state goes before the manifest is read, so a failed read leaves an
    // empty project with the error as its output. A cargo still running is not killed: it moves to
    // released_ and its remaining lines are dropped.
    project_dir = folder;
    features.clear();
    default_features.clear();
    bins.clear();
    examples.clear();
    target = SelectedTarget{};
    release = false;
    running = false;
    output.clear();
    release_child();
    output_lines.reset();
    last_status.reset();

    // A manifest is small; the cap only keeps a stray huge file from being read whole.
    auto text = base::read_file(folder / "Cargo.toml", std::size_t{64} << 20);
    if (!text) {
        output.assign(fmt::format("Error reading Cargo.toml: {}\n", text.error()));
        return;
    }
    toml::table root;
    try {
        root = toml::parse(*text);
    } catch (const toml::parse_error& e) {
        output.assign(fmt::format("Error parsing Cargo.toml: {}\n", e.description()));
        return;
    }
    std::vector<std::string> new_bins, new_examples;
    names_from_manifest(root, "bin", new_bins);
    names_from_folder(folder / "src" / "bin", new_bins);
    names_from_manifest(root, "example", new_examples);
    names_from_folder(folder / "examples", new_examples);
    sort_unique(new_bins);
    sort_unique(new_examples);
    bins = std::move(new_bins);
    examples = std::move(new_examples);
    if (const toml::table* table = root["features"].as_table()) {
        if (const toml::array* defaults = (*table)["default"].as_array()) {
            for (const auto& element : *defaults) {
                if (auto s = element.value<std::string>(); s && element.is_string()) default_features.push_back(*s);
            }
        }
        for (const auto& [key, value] : *table) {
            std::string name(key.str());
            // `default` is the list itself, not a switch. With default = ["a"] and features a and
            // b, a starts on and b off.
            if (name == "default") continue;
            features[name] = std::find(default_features.begin(), default_features.end(), name) != default_features.end();
        }
    }
}

void RustGui::create_project(const fs::path& folder) {
    auto status = process::run({"cargo", "init", "--bin", folder.string()});
    if (!status) {
        output.assign(fmt::format("Failed to run cargo init: {}\n", status.error()));
        return;
    }
    if (*status != 0) {
        // Above 128 the status is read as 128 plus a signal number, so 137 is reported as signal
        // 9, but 101 as exit code 101.
        process::ExitStatus s = *status > 128 ? process::ExitStatus{false, 0, *status - 128}
                                              : process::ExitStatus{true, *status, 0};
        output.assign(fmt::format("cargo init failed: {}\n", s.text()));
        return;
    }
    open_project(folder);
}

// --- runner ----------------------------------------------------------------------------------

std::vector<std::string> RustGui::cargo_arguments(std::string_view command, const std::vector<std::string>& args) const {
    std::vector<std::string> out{std::string(command)};
    if (release) out.emplace_back("--release");
    // Names come from the project's files: each travels inside its option's own argument, so a
    // name that starts with a dash is a value to cargo, never an option.
    if (target.kind == SelectedTarget::Kind::Bin) {
        out.push_back("--bin=" + target.name);
    } else if (target.kind == SelectedTarget::Kind::Example) {
        out.push_back("--example=" + target.name);
    }
    std::vector<std::string> enabled;
    for (const auto& [name, on] : features) {
        if (on) enabled.push_back(name);
    }
    bool defaults_on = true;
    for (const auto& d : default_features) {
        // A default without a switch of its own, such as an entry for a dependency's feature, is
        // not in the map and does not count as turned off.
        auto it = features.find(d);
        if (it != features.end() && !it->second) defaults_on = false;
    }
    auto joined = [](const std::vector<std::string>& names) {
        std::string s;
        for (const auto& n : names) {
            if (!s.empty()) s += ',';
            s += n;
        }
        return s;
    };
    // Cargo can only turn the defaults off as a whole, so one default switched off means naming
    // each enabled feature. With default a and another feature b, both on gives `--features=b`; a
    // off and b on gives `--no-default-features --features=b`.
    if (!defaults_on) {
        out.emplace_back("--no-default-features");
        if (!enabled.empty()) out.push_back("--features=" + joined(enabled));
    } else {
        std::vector<std::string> extra;
        for (const auto& n : enabled) {
            if (std::find(default_features.begin(), default_features.end(), n) == default_features.end()) extra.push_back(n);
        }
        if (!extra.empty()) out.push_back("--features=" + joined(extra));
    }
    if (!args.empty()) {
        out.emplace_back("--");
        out.insert(out.end(), args.begin(), args.end());
    }
    return out;
}

void RustGui::start_command(const Repaint& ctx, std::string_view command, const std::vector<std::string>& args) {
    if (!project_dir) return;
    std::vector<std::string> argv{"cargo"};
    auto rest = cargo_arguments(command, args);
    argv.insert(argv.end(), rest.begin(), rest.end());
    // cargo leads a group of its own: Stop then reaches the game that `cargo run` starts.
    auto started = process::spawn(argv, {.folder = project_dir,
                                         .out = process::Stream::Pipe,
                                         .err = process::Stream::Pipe,
                                         .own_group = true});
    // A failed start returns before anything is replaced, so an earlier run and its output channel
    // stay as they were.
    if (!started) {
        output.append(fmt::format("Failed to start cargo: {}\n", started.error()));
        return;
    }
    last_status.reset();
    output.append(fmt::format("\n\u2192 cargo {} ({})\n\n", command, release ? "release" : "debug"));
    process::Fd out = started->take_stdout();
    process::Fd err = started->take_stderr();
    if (!out.valid() || !err.valid()) {
        output.append("Failed to capture cargo output\n");
        // The process has started all the same, so it is kept to be reaped once it ends.
        released_.push_back(std::move(*started));
        return;
    }
    // One sender for each stream: the channel counts as disconnected only when both readers are
    // done. The detached threads share the channel's state with the receiver, so they may outlive
    // this object.
    auto [receiver, senders] = LineChannel::make(2);
    std::thread(read_lines, std::move(out), std::move(senders[0])).detach();
    std::thread(read_lines, std::move(err), std::move(senders[1])).detach();
    // Must come before the assignment, so that an earlier child still running is kept for reaping
    // instead of being overwritten.
    release_child();
    child = std::move(*started);
    output_lines.reset();
    output_lines.emplace(std::move(receiver));
    running = true;
    if (ctx) ctx(std::chrono::milliseconds(0));
}

void RustGui::reap_released() {
    std::erase_if(released_, [](process::Child& c) {
        auto r = c.try_wait();
        // Drops a child that has ended or can no longer be waited for; a successful call without a
        // status means it still runs.
        return !r || r->has_value();
    });
}

void RustGui::poll_output() {
    if (output_lines) {
        output_lines->drain([&](std::string& line) {
            line += '\n';
            output.append(line);
        });
    }
    if (child) {
        if (!ended_) {
            auto r = child->try_wait();
            // A process can be reaped only once, so its status is kept in ended_, with the time,
            // until it can be shown.
            if (r && r->has_value()) ended_ = Ended{**r, std::chrono::steady_clock::now()};
        }
        // The readers may still hold lines the process printed just before it ended: the exit is
        // shown once both streams are at their end, or a second after the exit when something the
        // process started keeps them open.
        if (ended_ && (!output_lines || output_lines->disconnected() ||
                       std::chrono::steady_clock::now() - ended_->at > std::chrono::seconds(1))) {
            // Matters when the second has run out with a stream still open: lines may have come
            // since the first drain, and they belong above the exit message. A disconnected
            // channel is already empty.
            if (output_lines) output_lines->drain([&](std::string& line) {
                line += '\n';
                output.append(line);
            });
            output.append(fmt::format("\n\u2192 Exited with {}\n", ended_->status.text()));
            last_status = ended_->status;
            running = false;
            child.reset();
            ended_.reset();
            output_lines.reset();
        }
    }
    reap_released();
}

void RustGui::stop() {
    if (child) {
        (void)child->kill();
        // Comes after the kill because it moves the child away; the killed process is reaped by a
        // later poll_output.
        release_child();
    }
    running = false;
    // Lines not yet drained go with the receiver, so nothing from this run appears below the
    // message.
    output_lines.reset();
    output.append("\n\u2192 Killed\n");
}

void RustGui::set_all_features(bool on) {
    for (auto& [name, flag] : features) flag = on;
}

void RustGui::set_default_features() {
    for (auto& [name, flag] : features) {
        flag = std::find(default_features.begin(), default_features.end(), name) != default_features.end();
    }
}

} // namespace tollard::app
