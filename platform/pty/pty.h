// A terminal emulator core: the shell on a pseudo-terminal, the terminal model (libvterm's parser
// and state over a screen and scrollback store of our own, with a display offset over it), and the loop that
// feeds the shell's output to the model on a thread named "PTY reader" and writes what it is sent.
//
// Headless: no GUI here. The model is shared by the UI thread and the reader under a fair lock, so a
// flood of output never starves the UI thread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct VTerm;
struct VTermState;

namespace pty {

// A ticket lock: waiters are served in the order they came.
class FairLock {
  public:
    void lock();
    void unlock();

  private:
    std::atomic<std::uint32_t> next_{0};
    std::atomic<std::uint32_t> serving_{0};
};

struct Size {
    std::size_t cols = 80;
    std::size_t rows = 24;
};

// A cell colour: a colour number (0-255 indexed, 256 default foreground, 257 default background) or a
// direct RGB colour.
struct Color {
    bool direct = false;
    std::uint16_t number = 256;
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Color&) const = default;
};

struct Cell {
    int line = 0; // screen row minus the display offset: negative for history lines
    std::size_t col = 0;
    char32_t ch = U' ';
    Color fg{false, 256};
    Color bg{false, 257};
    bool bold = false, underline = false, strikeout = false, inverse = false, hidden = false;
    bool spacer = false; // the right half of a wide character
    bool wide = false;
    // What the cell holds after `ch`: combining marks, a joiner, a variation selector.
    std::u32string marks;
};

struct Modes {
    bool app_cursor = false;
    bool bracketed_paste = false;
    bool show_cursor = true;
};

enum class EventKind { Wakeup, Bell, CursorBlink, Exit, ChildExit, PtyWrite, Title };
struct Event {
    EventKind kind;
    std::string text; // PtyWrite: the bytes to send; Title: the title
};
using Listener = std::function<void(const Event&)>;

// Passes terminal output on to libvterm, except a repeat (REP, CSI n b) that does not follow a glyph
// with width at once: libvterm 0.1.4 may then repeat nothing forever, holding the model's lock.
// It follows the escape sequences and UTF-8 across chunks so that it knows what came last. A control
// sequence keeps its first `max_parameters` parameters and loses the rest, as other terminals do:
// libvterm 0.1.4 writes past its array of 16 at the 16th separator (`;` or `:`). A status request
// (DCS $ q) for a setting libvterm does not report is dropped: its reply to one passes a number
// where its format takes a string.
//
// It also marks the stretches of `out` that libvterm reads as text, and whether ASCII printed there
// lands as itself, one cell a character, overwriting: the character set in use is ASCII, insert
// mode is off, and origin mode is not on together with left and right margins (a cursor move then
// stops at the right margin). The settings are followed on the safe side: a sequence that may have
// set one counts as having set it.
class RepeatGuard {
  public:
    static constexpr std::size_t max_parameters = 16;
    struct Text {
        std::size_t at = 0, size = 0; // in `out`
        bool plain = false;
        // It goes on with text that libvterm reads as one run with it and that holds a byte beyond
        // ASCII: libvterm keeps a broken character's state per decoder, and picks the decoder by a
        // run's first byte.
        bool joins = false;
    };
    // The bytes of `in` to hand on, appended to `out`; a sequence cut at the chunk's end waits.
    // With `texts`, the text stretches of what was appended are added to it.
    void filter(std::string_view in, std::string& out, std::vector<Text>* texts = nullptr);

  private:
    enum class State : std::uint8_t { Ground, Escape, Csi, DcsHead, String, StringEscape };
    void text(char32_t c);
    void shifts(std::string_view controls, bool executed);
    void run_of(std::string_view text);
    void escape_ended(char final);
    void csi_ended(std::string_view sequence);
    [[nodiscard]] bool plain() const { return ascii_[shift_] && !insert_ && !(origin_ && margins_); }
    bool ascii_[4] = {true, true, true, true}; // G0 to G3 are ASCII
    std::uint8_t shift_ = 0;                   // the set shifted in
    bool insert_ = false, origin_ = false, margins_ = false;
    // libvterm reads a run of text to the next control or the end of a chunk: whether one is open,
    // and whether it holds a byte beyond ASCII (or a DEL, taken the same way to be safe).
    bool in_run_ = false, run_high_ = false;
    bool high_inside_ = false; // the control sequence just handed on held a byte beyond ASCII
    char intermediate_ = 0; // an escape's first intermediate byte
    std::size_t intermediates_ = 0;
    State state_ = State::Ground;
    bool repeatable_ = false;     // the last byte ended a glyph with width
    bool repeat_allowed_ = false; // so did the byte before the sequence being read
    bool overlong_ = false;       // the sequence being read outgrew its parameters' room
    std::size_t separators_ = 0;  // the sequence's parameter separators handed on so far
    std::string pending_;         // a control sequence not yet ended, or a UTF-8 character not yet whole
    std::size_t utf8_left_ = 0;
};

// The terminal model. Not thread-safe by itself: callers hold the shared FairLock.
class Model {
  public:
    static constexpr std::size_t history_limit = 10000;

    Model(Size size, Listener listener);
    ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    void feed(std::string_view bytes);
    // Runs of plain text are stored directly (see feed) unless this is off; off, libvterm puts
    // every character, which is how the two are checked to agree.
    void store_plain_runs(bool on) { plain_runs_ = on; }
    // libvterm 0.1.4 keeps the margins and the saved cursor of a larger screen after it shrinks, and
    // then moves lines by negative counts or restores the cursor outside the screen. So a resize sets
    // the margins back to the whole screen, as xterm does (the program redraws on the size change and
    // sets its own again), around a save and restore of the cursor (setting the margins homes it),
    // and then saves the cursor as the resize left it: the fed sequences, before and after.
    static constexpr std::string_view resize_prologue = "\0337\033[r\033[s\0338";
    static constexpr std::string_view resize_epilogue = "\0337";
    void resize(Size size);
    [[nodiscard]] Size size() const { return size_; }

    void scroll_to_bottom() { offset_ = 0; }
    // Positive: back into the history. The offset stays between 0 and the history length.
    void scroll(int lines);
    [[nodiscard]] std::size_t display_offset() const { return offset_; }
    [[nodiscard]] std::size_t history_size() const { return history_.size(); }

    // Application cursor keys and bracketed paste are read back through libvterm's own keyboard
    // output (it has no getter for them); show cursor comes from its terminal properties.
    [[nodiscard]] Modes modes();
    [[nodiscard]] bool show_cursor() const { return show_cursor_; }
    // The cursor's screen line (without the display offset) and column.
    [[nodiscard]] std::pair<int, std::size_t> cursor() const;
    // The cells in sight, row by row.
    void visible_cells(const std::function<void(const Cell&)>& each) const;

    // One stored cell: `ch` 0 for never written, all ones for the right half of a wide character;
    // the colours as `pack` writes them. Packed to 16 bytes, since the history holds ten thousand
    // rows of them and every line that scrolls in rewrites one that has long left the cache.
    struct Slot {
        std::uint32_t ch = 0;
        std::uint32_t fg = 256;
        std::uint32_t bg = 257;
        // A whole word with no padding bits, so that a slot copies as 16 bytes, not 13.
        std::uint32_t bold : 1 = 0;
        std::uint32_t underline : 1 = 0;
        std::uint32_t strikeout : 1 = 0;
        std::uint32_t inverse : 1 = 0;
        std::uint32_t protect : 1 = 0;
        // The characters after `ch` (`Cell::marks`): 1 + their index in the model's table, 0 for none.
        std::uint32_t marks : 22 = 0;
        std::uint32_t unused : 5 = 0;
    };
    // Each sequence of characters after a cell's first, once; a snapshot holds the table it read.
    using Marks = std::vector<std::u32string>;
    // A colour number as itself, a direct colour as its RGB with bit 24 set.
    static constexpr std::uint32_t pack(const Color& c) {
        return c.direct ? 0x1000000u | std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b : c.number;
    }
    static constexpr Color unpack(std::uint32_t p) {
        if (p & 0x1000000u) {
            return {true, 0, static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                    static_cast<std::uint8_t>(p)};
        }
        return {false, static_cast<std::uint16_t>(p)};
    }
    using Row = std::vector<Slot>;

    // The rows in sight copied whole, with what turning them into cells needs: the lock is then
    // held for a copy of the rows, and the cells are built after it is released. Its storage is
    // reused from one snapshot to the next.
    struct Snapshot {
        std::vector<Row> rows; // screen row r shows line r - offset
        std::size_t cols = 0;
        std::size_t offset = 0;
        bool reverse = false; // reverse video over the whole screen (history rows keep theirs)
        std::shared_ptr<const Marks> marks;
    };
    void snapshot(Snapshot& out) const;
    // The cells of a snapshot in the order visible_cells gives them.
    static void cells_of(const Snapshot& snapshot, const std::function<void(const Cell&)>& each);

    // The bytes libvterm's keyboard layer gives for a paste's brackets (empty when the mode is off).
    [[nodiscard]] std::string paste_start();
    [[nodiscard]] std::string paste_end();

  private:
    friend struct ModelHooks;
    std::string capture(const std::function<void()>& produce);
    std::deque<Row>& rows() { return alt_ ? alt_rows_ : main_rows_; }
    [[nodiscard]] const std::deque<Row>& rows() const { return alt_ ? alt_rows_ : main_rows_; }
    [[nodiscard]] Slot blank() const;
    // Returns the oldest line's row when the history was full, for reuse.
    Row push_history(Row row);
    void erase(int top, int bottom, int left, int right, bool selective);

    VTerm* vt_ = nullptr;
    VTermState* state_ = nullptr;
    Size size_;
    int cols_ = 0; // the grid as libvterm has it (clamped)
    int rows_ = 0;
    Listener listener_;
    // Rows move between the screen and the history whole, so a line feed at the bottom costs one
    // row, not the whole screen.
    std::deque<Row> main_rows_, alt_rows_;
    bool alt_ = false;
    bool global_reverse_ = false;
    Slot pen_;
    std::deque<Row> history_;
    std::size_t offset_ = 0;
    bool show_cursor_ = true;
    std::string* capturing_ = nullptr;
    RepeatGuard guard_;
    std::string fed_; // the guard's output, reused from one chunk to the next
    std::vector<RepeatGuard::Text> texts_;
    // Plain ASCII text is stored here directly (see feed); the last glyph libvterm put tells what
    // it would do with the characters after it.
    void write_plain(std::string_view text);
    std::uint32_t last_glyph_ = 0;
    bool last_protect_ = false;
    // A new table is made when a snapshot still holds the current one; past the limit, cells keep
    // their first character alone.
    std::uint32_t mark_of(std::u32string marks);
    std::shared_ptr<Marks> marks_ = std::make_shared<Marks>();
    std::unordered_map<std::u32string, std::uint32_t> mark_numbers_;
    bool plain_runs_ = true;
};

// A locked model with its lock, shared by both threads.
struct SharedModel {
    FairLock lock;
    Model model;
    SharedModel(Size size, Listener listener) : model(size, std::move(listener)) {}
};

struct ShellOptions {
    std::optional<std::filesystem::path> folder;
    Size size;
};

// The shell on a pseudo-terminal: $SHELL, else the account's shell, else /bin/sh, with
// TERM=xterm-256color (what the model emulates) and the rest of our environment.
class Pty {
  public:
    static std::expected<Pty, std::string> open_shell(const ShellOptions& options);
    Pty(Pty&& other) noexcept : master_(std::exchange(other.master_, -1)), pid_(std::exchange(other.pid_, -1)) {}
    Pty& operator=(Pty&&) = delete;
    ~Pty();

    [[nodiscard]] int master() const { return master_; }
    [[nodiscard]] pid_t pid() const { return pid_; }
    // Closes the master (which hangs the shell up) and reaps the shell, killing it when it does not
    // end within a short while.
    void close_and_reap();

  private:
    Pty(int master, pid_t pid) : master_(master), pid_(pid) {}
    int master_ = -1;
    pid_t pid_ = -1;
};

// The environment the shell gets: ours with TERM replaced by xterm-256color.
[[nodiscard]] std::vector<std::string> shell_environment(char** environ_in);
// $SHELL when set and not empty, else the account's shell, else /bin/sh.
[[nodiscard]] std::string shell_program();

// The PTY loop's sending side. Sends to a loop that has ended are ignored.
class Notifier {
  public:
    struct Channel;
    explicit Notifier(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
    void input(std::string bytes);
    void resize(std::uint16_t rows, std::uint16_t cols);
    void shutdown();

  private:
    std::shared_ptr<Channel> channel_;
};

// Starts the loop on a detached thread named "PTY reader"; it owns the pseudo-terminal from then on.
std::expected<Notifier, std::string> start_loop(std::shared_ptr<SharedModel> model, Listener listener, Pty pty);

} // namespace pty
