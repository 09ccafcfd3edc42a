// The local control socket through which scripts drive a running instance: one command per line,
// no reply. `gui_control` owns the socket (path, claim, line collection, removal) and knows nothing
// of the commands; each program reads its own grammar from the lines (the workspace's is in
// shell/control.h).
//
// The socket is made mode 0600, a client whose uid is not ours is dropped unread, a file at the
// path is replaced only when it is a stale socket we own, and each client's read is capped in
// bytes and time, so no other user and no slow client can drive or freeze the program.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gui_control {

// Limits on one client's read, beyond the 50 ms of silence that ends it.
inline constexpr std::size_t max_client_bytes = 64 * 1024;
inline constexpr std::chrono::milliseconds max_client_time{200};
inline constexpr std::chrono::milliseconds read_timeout{50};
// Limits on one poll, so that no set of clients holds up a frame: clients are read without
// waiting and kept across polls until they end, at most this many at once (the rest wait in the
// listen backlog), with a budget of bytes and time per poll.
inline constexpr std::size_t max_held_clients = 64;
inline constexpr std::size_t poll_byte_budget = 256 * 1024;
inline constexpr std::chrono::microseconds poll_time_budget{2000};

[[nodiscard]] std::filesystem::path socket_path(std::string_view program);

class Control {
  public:
    Control(Control&& other) noexcept;
    Control& operator=(Control&& other) noexcept;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;
    ~Control();

    // The socket at the name's path, or at "{stem}-{pid}.sock" beside it when a live instance
    // (or anything that is not our stale socket) holds that path.
    [[nodiscard]] static std::optional<Control> create(std::string_view program);
    // The lines of every client that ended since the last poll (it closed, fell silent for 50 ms
    // or reached a cap), in accept order; never waits for a connection or for data.
    [[nodiscard]] std::vector<std::string> poll_lines();
    // Whether a client is held or one waits to be accepted: a poll would have work.
    [[nodiscard]] bool waiting() const;
    // The same for any socket of the program (the workspace's and a tool's own): a resting window
    // looks, since a connection cannot wake its event loop.
    [[nodiscard]] static bool any_waiting();
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  private:
    friend std::optional<Control> claim(const std::filesystem::path& path);
    Control(int listener, std::filesystem::path path);
    void release();
    struct Client {
        int fd = -1;
        std::string data;
        std::chrono::steady_clock::time_point accepted, last_data;
        bool ended = false;
    };
    void accept_clients(std::chrono::steady_clock::time_point now);
    void close_clients();
    int listener_ = -1;
    std::filesystem::path path_;
    std::vector<Client> clients_; // in accept order
};

[[nodiscard]] std::optional<Control> claim(const std::filesystem::path& path);

// Splits at line feeds; a carriage return before a line feed goes; a last line without a line
// feed counts; the empty remainder after a final line feed does not.
[[nodiscard]] std::vector<std::string> split_lines(std::string_view text);

} // namespace gui_control
