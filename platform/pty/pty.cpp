#include "platform/pty/pty.h"

#include "base/unicode.h"
#include "base/worker.h"

#include <unicode/uchar.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace pty {

// --- fair lock -----------------------------------------------------------------------------------

void FairLock::lock() {
    const std::uint32_t ticket = next_.fetch_add(1, std::memory_order_relaxed);
    // Holds are short (a copy of the rows, one slice of output), often shorter than a sleeping
    // thread takes to be woken and run again on a busy machine, and with turns kept in order every
    // hand-over would pay that. So a waiter first watches for its turn for a short while.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
    for (unsigned spin = 1;; ++spin) {
        if (serving_.load(std::memory_order_acquire) == ticket) return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        if (spin % 64 == 0 && std::chrono::steady_clock::now() >= until) break;
    }
    for (;;) {
        std::uint32_t now = serving_.load(std::memory_order_acquire);
        if (now == ticket) return;
        serving_.wait(now, std::memory_order_acquire);
    }
}

void FairLock::unlock() {
    serving_.fetch_add(1, std::memory_order_release);
    serving_.notify_all();
}

// --- model ---------------------------------------------------------------------------------------

namespace {

constexpr std::uint32_t spacer_ch = static_cast<std::uint32_t>(-1);
static_assert(sizeof(Model::Slot) == 16);

std::uint32_t color_of(const VTermColor& c, bool foreground) {
    if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&c)) return Model::pack({false, 256});
    if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&c)) return Model::pack({false, 257});
    if (VTERM_COLOR_IS_INDEXED(&c)) return Model::pack({false, c.indexed.idx});
    return Model::pack({true, 0, c.rgb.red, c.rgb.green, c.rgb.blue});
}

// A cell as read: `wide` when the next cell is the right half of this one.
Cell cell_of(const Model::Slot& s, int line, std::size_t col, bool wide, bool flip, const Model::Marks* marks) {
    Cell out;
    if (s.marks != 0 && marks != nullptr && s.marks <= marks->size()) out.marks = (*marks)[s.marks - 1];
    out.line = line;
    out.col = col;
    out.spacer = s.ch == spacer_ch;
    out.ch = s.ch == 0 || out.spacer ? U' ' : static_cast<char32_t>(s.ch);
    out.fg = Model::unpack(s.fg);
    out.bg = Model::unpack(s.bg);
    out.bold = s.bold;
    out.underline = s.underline;
    out.strikeout = s.strikeout;
    out.inverse = (s.inverse != 0) != flip;
    out.wide = wide;
    return out;
}

bool wide_at(const Model::Row& row, std::size_t col) {
    return col + 1 < row.size() && row[col + 1].ch == spacer_ch;
}

int clamp_dim(std::size_t v) {
    return static_cast<int>(std::clamp<std::size_t>(v, 1, 65535));
}

} // namespace

Model::Slot Model::blank() const {
    // An erased cell takes the whole pen, as libvterm's own screen does.
    Slot s = pen_;
    s.ch = 0;
    s.protect = false;
    s.marks = 0;
    return s;
}

std::uint32_t Model::mark_of(std::u32string marks) {
    if (marks.empty()) return 0;
    if (const auto found = mark_numbers_.find(marks); found != mark_numbers_.end()) return found->second;
    constexpr std::size_t most = (1u << 22) - 1;
    if (marks_->size() >= most) return 0;
    if (marks_.use_count() > 1) marks_ = std::make_shared<Marks>(*marks_);
    marks_->push_back(marks);
    const auto number = static_cast<std::uint32_t>(marks_->size());
    mark_numbers_.emplace(std::move(marks), number);
    return number;
}

Model::Row Model::push_history(Row row) {
    if (global_reverse_) {
        for (Slot& s : row)
            s.inverse = !s.inverse;
    }
    history_.push_back(std::move(row));
    Row dropped;
    if (history_.size() > history_limit) {
        dropped = std::move(history_.front());
        history_.pop_front();
    }
    // A view scrolled back keeps showing the same lines while new ones arrive.
    if (offset_ > 0) offset_ = std::min(offset_ + 1, history_.size());
    return dropped;
}

void Model::erase(int top, int bottom, int left, int right, bool selective) {
    auto& grid = rows();
    const Slot b = blank();
    for (int r = std::max(top, 0); r < std::min(bottom, rows_); ++r) {
        Row& row = grid[static_cast<std::size_t>(r)];
        for (int c = std::max(left, 0); c < std::min(right, cols_); ++c) {
            Slot& s = row[static_cast<std::size_t>(c)];
            if (selective && s.protect) continue;
            s = b;
        }
    }
}

struct ModelHooks {
    static Model& of(void* user) { return *static_cast<Model*>(user); }

    static int putglyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
        Model& m = of(user);
        m.last_protect_ = info->protected_cell != 0;
        m.last_glyph_ = info->width == 1 && info->chars[0] != 0 && info->chars[1] == 0 ? info->chars[0] : 0;
        if (pos.row < 0 || pos.row >= m.rows_ || pos.col < 0 || pos.col >= m.cols_) {
            m.last_glyph_ = 0;
            return 0;
        }
        Model::Row& row = m.rows()[static_cast<std::size_t>(pos.row)];
        Model::Slot& c = row[static_cast<std::size_t>(pos.col)];
        // Built aside and stored whole: one write of the cell instead of three.
        Model::Slot glyph = info->chars[0] != 0 ? m.pen_ : c;
        glyph.ch = info->chars[0];
        std::u32string marks;
        for (int k = 1; info->chars[0] != 0 && k < VTERM_MAX_CHARS_PER_CELL && info->chars[k] != 0; ++k)
            marks.push_back(static_cast<char32_t>(info->chars[k]));
        glyph.marks = m.mark_of(std::move(marks));
        glyph.protect = info->protected_cell;
        c = glyph;
        for (int k = 1; k < info->width && pos.col + k < m.cols_; ++k) {
            row[static_cast<std::size_t>(pos.col + k)].ch = spacer_ch;
        }
        return 1;
    }

    // Rows leave the top of the screen whole: into the history on the main screen, dropped on the
    // alternate one.
    static void rotate_up(Model& m, int count) {
        auto& grid = m.rows();
        const Model::Slot b = m.blank();
        for (int k = 0; k < count; ++k) {
            Model::Row row = std::move(grid.front());
            grid.pop_front();
            if (!m.alt_) row = m.push_history(std::move(row)); // the oldest line's storage, when one went
            row.assign(static_cast<std::size_t>(m.cols_), b);
            grid.push_back(std::move(row));
        }
    }

    static int scrollrect(VTermRect rect, int downward, int rightward, void* user) {
        Model& m = of(user);
        const bool whole =
            rect.start_row == 0 && rect.end_row == m.rows_ && rect.start_col == 0 && rect.end_col == m.cols_;
        if (!whole || rightward != 0 || downward <= 0 || downward >= m.rows_) return 0; // moverect and erase
        rotate_up(m, downward);
        return 1;
    }

    static int moverect(VTermRect dest, VTermRect src, void* user) {
        Model& m = of(user);
        auto& grid = m.rows();
        if (!m.alt_ && dest.start_row == 0 && dest.start_col == 0 && dest.end_col == m.cols_) {
            for (int r = 0; r < src.start_row; ++r)
                m.push_history(grid[static_cast<std::size_t>(r)]);
        }
        const int cols = src.end_col - src.start_col;
        const int down = src.start_row - dest.start_row;
        const int n = dest.end_row - dest.start_row;
        std::vector<Model::Slot> slice(static_cast<std::size_t>(std::max(cols, 0)));
        for (int k = 0; k < n; ++k) {
            const int r = down < 0 ? dest.end_row - 1 - k : dest.start_row + k;
            const Model::Row& from = grid[static_cast<std::size_t>(r + down)];
            std::copy_n(from.begin() + src.start_col, cols, slice.begin());
            std::copy(slice.begin(), slice.end(), grid[static_cast<std::size_t>(r)].begin() + dest.start_col);
        }
        return 1;
    }

    static int erase(VTermRect rect, int selective, void* user) {
        of(user).erase(rect.start_row, rect.end_row, rect.start_col, rect.end_col, selective != 0);
        return 1;
    }

    static int setpenattr(VTermAttr attr, VTermValue* val, void* user) {
        Model::Slot& pen = of(user).pen_;
        switch (attr) {
        case VTERM_ATTR_BOLD:
            pen.bold = val->boolean != 0;
            break;
        case VTERM_ATTR_UNDERLINE:
            pen.underline = val->number != 0;
            break;
        case VTERM_ATTR_REVERSE:
            pen.inverse = val->boolean != 0;
            break;
        case VTERM_ATTR_STRIKE:
            pen.strikeout = val->boolean != 0;
            break;
        case VTERM_ATTR_FOREGROUND:
            pen.fg = color_of(val->color, true);
            break;
        case VTERM_ATTR_BACKGROUND:
            pen.bg = color_of(val->color, false);
            break;
        default:
            break;
        }
        return 1;
    }

    static int settermprop(VTermProp prop, VTermValue* val, void* user) {
        Model& m = of(user);
        if (prop == VTERM_PROP_ALTSCREEN) m.alt_ = val->boolean;
        if (prop == VTERM_PROP_REVERSE) m.global_reverse_ = val->boolean;
        if (prop == VTERM_PROP_CURSORVISIBLE) m.show_cursor_ = val->boolean;
        if (prop == VTERM_PROP_CURSORBLINK && m.listener_) m.listener_({EventKind::CursorBlink, {}});
        if (prop == VTERM_PROP_TITLE && m.listener_) {
            m.listener_({EventKind::Title, std::string(val->string ? val->string : "")});
        }
        return 1;
    }

    static int bell(void* user) {
        Model& m = of(user);
        if (m.listener_) m.listener_({EventKind::Bell, {}});
        return 1;
    }

    static bool row_is_blank(const Model::Row& row) {
        return std::all_of(row.begin(), row.end(), [](const Model::Slot& s) { return s.ch == 0; });
    }

    static int resize(int new_rows, int new_cols, VTermPos* delta, void* user) {
        Model& m = of(user);
        const int old_rows = m.rows_;
        if (!m.alt_ && new_rows < old_rows) {
            // Lines that would fall off the bottom push lines off the top instead, down to the
            // cursor's line or the last line with text.
            VTermPos cursor;
            vterm_state_get_cursorpos(m.state_, &cursor);
            int r = old_rows - 1;
            for (; r >= new_rows; --r) {
                if (!row_is_blank(m.main_rows_[static_cast<std::size_t>(r)]) || cursor.row == r) break;
            }
            // Never more than the cursor's own row: libvterm moves the cursor up by as many lines,
            // and a cursor above the screen reads before its line table. Text below the cursor that
            // does not fit then goes.
            const int first_blank = r + 1;
            const int pushed = std::min(first_blank - new_rows, cursor.row);
            if (pushed > 0) {
                rotate_up(m, pushed);
                delta->row -= pushed;
            }
        }
        const Model::Slot fill = m.blank();
        for (auto* grid : {&m.main_rows_, &m.alt_rows_}) {
            grid->resize(static_cast<std::size_t>(new_rows),
                         Model::Row(static_cast<std::size_t>(new_cols), fill));
            for (Model::Row& row : *grid)
                row.resize(static_cast<std::size_t>(new_cols), fill);
        }
        m.rows_ = new_rows;
        m.cols_ = new_cols;
        if (!m.alt_) {
            // Lines come back from the history as the screen grows.
            for (int k = new_rows - old_rows; k > 0 && !m.history_.empty(); --k) {
                Model::Row line = std::move(m.history_.back());
                m.history_.pop_back();
                m.offset_ = std::min(m.offset_, m.history_.size());
                // Cells past the line's end come back blank in the default colours; reverse video is
                // kept as it was seen.
                const Model::Slot b = m.blank();
                Model::Row back(static_cast<std::size_t>(new_cols));
                for (std::size_t c = 0; c < back.size(); ++c) {
                    Model::Slot s = c < line.size() ? line[c] : Model::Slot{};
                    if (s.ch == spacer_ch && c > 0 && wide_at(line, c - 1)) {
                        back[c] = b; // a wide character's right half keeps the blank
                        back[c].ch = spacer_ch;
                        continue;
                    }
                    if (c < line.size() && s.ch == 0) s.ch = U' ';
                    s.protect = false;
                    s.inverse = (s.inverse != 0) != m.global_reverse_;
                    back[c] = s;
                }
                m.main_rows_.pop_back();
                m.main_rows_.push_front(std::move(back));
                delta->row++;
            }
        }
        return 1;
    }

    static void output(const char* s, std::size_t len, void* user) {
        Model& m = of(user);
        if (m.capturing_) {
            m.capturing_->append(s, len);
        } else if (m.listener_) {
            m.listener_({EventKind::PtyWrite, std::string(s, len)});
        }
    }
};

namespace {

const VTermStateCallbacks state_callbacks = {
    .putglyph = ModelHooks::putglyph,
    .movecursor = nullptr,
    .scrollrect = ModelHooks::scrollrect,
    .moverect = ModelHooks::moverect,
    .erase = ModelHooks::erase,
    .initpen = nullptr,
    .setpenattr = ModelHooks::setpenattr,
    .settermprop = ModelHooks::settermprop,
    .bell = ModelHooks::bell,
    .resize = ModelHooks::resize,
    .setlineinfo = nullptr,
};

} // namespace

Model::Model(Size size, Listener listener) : size_(size), listener_(std::move(listener)) {
    rows_ = clamp_dim(size.rows);
    cols_ = clamp_dim(size.cols);
    main_rows_.assign(static_cast<std::size_t>(rows_), Row(static_cast<std::size_t>(cols_)));
    alt_rows_ = main_rows_;
    vt_ = vterm_new(rows_, cols_);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, ModelHooks::output, this);
    state_ = vterm_obtain_state(vt_);
    vterm_state_set_callbacks(state_, &state_callbacks, this);
    vterm_state_reset(state_, 1);
}

Model::~Model() { vterm_free(vt_); }

void RepeatGuard::text(char32_t c) {
    // Marks, joiners and other characters without width leave libvterm nothing to repeat; a mark is
    // only safe right after its base, which is not worth telling apart here.
    const auto category = u_charType(static_cast<UChar32>(c));
    const bool zero_width = category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK ||
                            category == U_FORMAT_CHAR || (c >= 0x1160 && c <= 0x11FF) || c == 0x200B;
    repeatable_ = !zero_width;
}

namespace {

// A control that libvterm carries out in the middle of an escape or control sequence.
bool control_inside(unsigned char b) { return b < 0x20 && b != 0x1B && b != 0x18 && b != 0x1A; }

} // namespace

namespace {

// Shifts in or out change the character set in use, so they end a stretch of text.
bool shift_control(unsigned char b) { return b == 0x0E || b == 0x0F; }

} // namespace

void RepeatGuard::shifts(std::string_view controls, bool executed) {
    for (char c : controls) {
        // Shifting in is only taken as done where libvterm surely carries it out.
        if (c == 0x0E) shift_ = 1;
        if (c == 0x0F && executed) shift_ = 0;
    }
}

void RepeatGuard::escape_ended(char final) {
    if (intermediates_ == 0) {
        if (final == 'c') {
            // A full reset: every setting is back at its start.
            std::fill(std::begin(ascii_), std::end(ascii_), true);
            shift_ = 0;
            insert_ = origin_ = margins_ = false;
        } else if (final == 'n' || final == 'o') {
            shift_ = final == 'n' ? 2 : 3;
        }
        return;
    }
    static constexpr std::string_view designators = "()*+-./";
    const std::size_t k = designators.find(intermediate_);
    if (k == std::string_view::npos) return;
    const std::size_t set = k < 4 ? k : k - 3;
    ascii_[set] = k < 4 && intermediates_ == 1 && final == 'B';
}

void RepeatGuard::csi_ended(std::string_view sequence) {
    const char final = sequence.back();
    std::string_view body = sequence.substr(2, sequence.size() - 3);
    const bool set = final == 'h';
    const bool dec = body.starts_with('?');
    if (final != 'h' && final != 'l') return;
    if (dec) body.remove_prefix(1);
    if (std::ranges::any_of(body, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        // libvterm may read such a sequence some other way: whatever it may set counts as set.
        if (set) insert_ = origin_ = margins_ = true;
        return;
    }
    if (!std::ranges::all_of(body, [](char c) { return (c >= '0' && c <= '9') || c == ';' || c == ':'; })) return;
    for (std::size_t from = 0; from <= body.size();) {
        std::size_t end = body.find(';', from);
        if (end == std::string_view::npos) end = body.size();
        std::string_view p = body.substr(from, end - from);
        p = p.substr(0, p.find(':'));
        unsigned value = 0;
        for (char c : p)
            value = std::min(value * 10 + static_cast<unsigned>(c - '0'), 100000u);
        if (!dec && value == 4) insert_ = set;
        if (dec && value == 6) origin_ = set;
        if (dec && value == 69) margins_ = set;
        from = end + 1;
    }
}

void RepeatGuard::run_of(std::string_view text) {
    std::size_t last = text.size();
    while (last > 0 && static_cast<unsigned char>(text[last - 1]) >= 0x20) --last;
    // After the last control the run goes on, or starts afresh.
    if (last > 0) {
        in_run_ = false;
        run_high_ = false;
    }
    const std::string_view tail = text.substr(last);
    if (tail.empty()) return;
    in_run_ = true;
    run_high_ = run_high_ || std::ranges::any_of(tail, [](char c) { return static_cast<unsigned char>(c) >= 0x7F; });
}

void RepeatGuard::filter(std::string_view in, std::string& out, std::vector<Text>* texts) {
    in_run_ = run_high_ = false; // a chunk's end ends the run
    for (std::size_t at = 0; at < in.size(); ++at) {
        const char ch = in[at];
        const auto b = static_cast<unsigned char>(ch);
        if (state_ == State::Ground && utf8_left_ == 0 && b != 0x1B && !(b >= 0xC0 && b <= 0xF7) &&
            !shift_control(b)) {
            // Text and plain controls go on unchanged; a run of them is handed on at once, and only
            // its last byte says whether a repeat may follow.
            std::size_t end = at + 1;
            for (; end < in.size(); ++end) {
                const auto e = static_cast<unsigned char>(in[end]);
                if (e == 0x1B || (e >= 0xC0 && e <= 0xF7) || shift_control(e)) break;
            }
            if (texts) texts->push_back({out.size(), end - at, plain(), in_run_ && run_high_});
            out.append(in.substr(at, end - at));
            run_of(in.substr(at, end - at));
            const auto last = static_cast<unsigned char>(in[end - 1]);
            repeatable_ = last >= 0x20 && last < 0x7F;
            at = end - 1;
            continue;
        }
        if (utf8_left_ > 0) {
            if ((b & 0xC0) == 0x80) {
                pending_.push_back(ch);
                if (--utf8_left_ > 0) continue;
                std::size_t at = 0;
                const char32_t c = base::next_char(pending_, at).value_or(U'\uFFFD');
                out += pending_;
                run_of(pending_);
                pending_.clear();
                // What libvterm makes of C1 characters is not ours to guess: nothing to repeat.
                if (c < 0xA0)
                    repeatable_ = false;
                else
                    text(c);
                continue;
            }
            // A broken character: whether libvterm shows anything for it is not ours to guess.
            out += pending_;
            run_of(pending_);
            pending_.clear();
            utf8_left_ = 0;
            repeatable_ = false;
        }
        bool again = true;
        while (again) {
            again = false;
            const bool sequence = state_ != State::Ground;
            const std::size_t before = out.size();
            switch (state_) {
            case State::Ground:
                if (b == 0x1B) {
                    pending_.assign(1, ch);
                    state_ = State::Escape;
                    // Only a repeat right after its glyph is passed on: after a control or another
                    // sequence libvterm may have nothing left to repeat.
                    repeat_allowed_ = std::exchange(repeatable_, false);
                } else if (b >= 0xC0 && b <= 0xF7) {
                    pending_.assign(1, ch);
                    utf8_left_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
                } else {
                    repeatable_ = b >= 0x20 && b < 0x7F; // stray bytes beyond ASCII, as broken characters
                    shifts(std::string_view(&ch, 1), true);
                    out.push_back(ch);
                    run_of(std::string_view(&ch, 1));
                }
                break;
            case State::Escape: {
                // `pending_` holds the ESC while its next byte is unknown; intermediates go on at once.
                const bool first = !pending_.empty();
                if (first) intermediates_ = 0;
                if (control_inside(b)) {
                    // libvterm carries it out and stays in the escape: so does this reading.
                    shifts(std::string_view(&ch, 1), true);
                    out.push_back(ch);
                    repeat_allowed_ = false;
                    break;
                }
                // libvterm passes over bytes beyond ASCII here and stays in the escape; handed on,
                // they are nothing this reading could follow.
                if (b >= 0x80) break;
                if (b == '[') {
                    // libvterm starts a control sequence at '[' after intermediates too: it is read
                    // as one begun afresh (the escape before it did nothing), so its parameters are
                    // held to what libvterm can keep.
                    if (!first) pending_.assign(1, '\x1b');
                    pending_.push_back(ch);
                    overlong_ = false;
                    separators_ = 0;
                    state_ = State::Csi;
                    break;
                }
                if (b == 0x1B) {
                    // libvterm starts the escape again: the one before it did nothing.
                    pending_.assign(1, ch);
                    break;
                }
                if (first && b == 'P') {
                    // Held until it shows whether it is a status request.
                    pending_.push_back(ch);
                    overlong_ = false;
                    state_ = State::DcsHead;
                    break;
                }
                out += pending_;
                pending_.clear();
                out.push_back(ch);
                if (b >= 0x20 && b <= 0x2F) {
                    if (intermediates_++ == 0) intermediate_ = ch;
                    break;
                }
                state_ = first && (b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X') ? State::String
                                                                                             : State::Ground;
                if (state_ == State::Ground) escape_ended(ch);
                break;
            }
            case State::Csi:
                if (b == 0x1B || b == 0x18 || b == 0x1A) {
                    // Cancelled or restarted: libvterm drops what it read of the sequence, so it is
                    // not handed on (it would run into the bytes after it if a repeat were dropped).
                    pending_.clear();
                    if (b == 0x1B) {
                        pending_.assign(1, ch);
                        state_ = State::Escape;
                    } else {
                        out.push_back(ch);
                        state_ = State::Ground;
                    }
                    break;
                }
                if (control_inside(b)) {
                    // Carried out where it stands, before the sequence ends; it leaves the repeat
                    // after it nothing safe to repeat, and is no parameter.
                    shifts(std::string_view(&ch, 1), true);
                    out.push_back(ch);
                    repeat_allowed_ = false;
                    break;
                }
                if (b >= 0x40 && b <= 0x7E) {
                    pending_.push_back(ch);
                    // Bytes beyond ASCII among the parameters may end the sequence early for libvterm;
                    // a ':' only parts a parameter and libvterm passes over a DEL, so the sequence is
                    // still a repeat.
                    const bool plain = std::ranges::all_of(
                        std::string_view(pending_).substr(2, pending_.size() - 3), [](char p) {
                            return (p >= '0' && p <= '9') || p == ';' || p == ':' || p == '\x7f' ||
                                   static_cast<unsigned char>(p) >= 0x80;
                        });
                    // An overlong sequence is dropped whole, as libvterm ignores it.
                    if (!overlong_ && !(b == 'b' && plain && !repeat_allowed_)) {
                        out += pending_;
                        csi_ended(pending_);
                        // libvterm may have ended it at such a byte and read the rest as text.
                        high_inside_ = std::ranges::any_of(
                            pending_, [](char p) { return static_cast<unsigned char>(p) >= 0x80; });
                    }
                    pending_.clear();
                    state_ = State::Ground;
                } else if (separators_ == max_parameters && b >= 0x30 && b <= 0x3F) {
                    // A parameter past the last one kept: dropped with its separator.
                } else if ((b == ';' || b == ':') && separators_ + 1 == max_parameters) {
                    separators_ = max_parameters; // the separator that would start one more
                } else if (pending_.size() < 256) {
                    if (b == ';' || b == ':') ++separators_;
                    pending_.push_back(ch);
                } else {
                    overlong_ = true; // its parameters are not kept: it is dropped when it ends
                }
                break;
            case State::DcsHead: {
                // `pending_` holds ESC P and what followed it. libvterm passes over NUL and DEL in
                // a control string and carries out the other controls where they stand, so neither
                // is part of the request it reads.
                if (b == 0x00 || b == 0x7F) break;
                if (control_inside(b) && b != 0x07) {
                    shifts(std::string_view(&ch, 1), true);
                    out.push_back(ch);
                    break;
                }
                const std::string_view body = std::string_view(pending_).substr(2);
                const bool ends = b == 0x1B || b == 0x07 || b == 0x18 || b == 0x1A;
                if (body.starts_with("$q") && !ends) {
                    if (pending_.size() < 16) pending_.push_back(ch);
                    else overlong_ = true;
                    break;
                }
                if (body.starts_with("$q")) {
                    // The settings whose status libvterm reports; any other request is dropped whole.
                    const std::string_view asked = body.substr(2);
                    const bool known = !overlong_ && (asked.empty() || asked == "m" || asked == "r" ||
                                                      asked == "s" || asked == " q" || asked == "\"q");
                    if (!known) {
                        pending_.clear();
                        // An escape ending it starts a sequence of its own; the string terminator
                        // it begins is nothing outside a string.
                        if (b == 0x1B) pending_.assign(1, ch);
                        state_ = b == 0x1B ? State::Escape : State::Ground;
                        break;
                    }
                } else if (!ends && (body.empty() || body == "$")) {
                    pending_.push_back(ch);
                    break;
                }
                // Any other control string, or a request libvterm answers: passed on as it comes.
                shifts(pending_, false);
                out += pending_;
                pending_.clear();
                state_ = State::String;
                again = true;
                break;
            }
            case State::String:
                if (b == 0x1B) {
                    state_ = State::StringEscape;
                    break;
                }
                shifts(std::string_view(&ch, 1), false);
                out.push_back(ch);
                if (b == 0x07 || b == 0x18 || b == 0x1A) state_ = State::Ground;
                break;
            case State::StringEscape:
                if (b == '\\') {
                    out += "\x1b\\";
                    state_ = State::Ground;
                    break;
                }
                // Any other byte ends the string and starts a sequence of its own, as libvterm reads it.
                // The string is ended here in so many words, so that a repeat dropped after it does
                // not leave libvterm inside the string.
                out += "\x1b\\";
                pending_.assign(1, '\x1b');
                repeat_allowed_ = false;
                state_ = State::Escape;
                again = true;
                break;
            }
            // Any part of a sequence handed on ends libvterm's run of text; one dropped whole does not.
            if (sequence && out.size() != before) in_run_ = run_high_ = std::exchange(high_inside_, false);
        }
    }
}

namespace {

// Shorter runs of plain text are left to libvterm whole: storing them here would save less than
// the cursor move costs.
constexpr std::size_t plain_run = 12;

bool printable(char c) { return c >= 0x20 && c < 0x7F; }

} // namespace

void Model::feed(std::string_view bytes) {
    fed_.clear();
    texts_.clear();
    guard_.filter(bytes, fed_, &texts_);
    // libvterm's own work for each character is most of what a stream of output costs, so runs of
    // plain ASCII text go into the rows here.
    std::size_t done = 0;
    for (const RepeatGuard::Text& t : texts_) {
        if (!plain_runs_ || !t.plain || t.size < plain_run) continue;
        const std::string_view text(fed_.data() + t.at, t.size);
        for (std::size_t from = 0; from < text.size();) {
            const auto start = std::find_if(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), printable);
            const auto end = std::find_if_not(start, text.end(), printable);
            // Stored here, the run's characters reach libvterm apart from the text around them. It
            // then reads them as it would have within that text only when its run of text ends with
            // them and holds nothing beyond ASCII before them: its state for a broken character is
            // kept per decoder, and a run's first byte picks the decoder.
            const std::size_t first = t.at + static_cast<std::size_t>(start - text.begin());
            const std::size_t after = t.at + static_cast<std::size_t>(end - text.begin());
            const bool ascii_run = first == t.at ? !t.joins : static_cast<unsigned char>(fed_[first - 1]) < 0x20;
            const bool run_ends = after == fed_.size() || static_cast<unsigned char>(fed_[after]) < 0x20;
            if (end - start >= static_cast<std::ptrdiff_t>(plain_run) && ascii_run && run_ends) {
                vterm_input_write(vt_, fed_.data() + done, first - done);
                write_plain(std::string_view(start, end));
                done = after;
            }
            from = static_cast<std::size_t>(end - text.begin());
        }
    }
    vterm_input_write(vt_, fed_.data() + done, fed_.size() - done);
}

void Model::write_plain(std::string_view text) {
    // Each stretch starts with a character through libvterm: it wraps a full line, takes a single
    // shift, and its glyph shows the pen's protection and that the set in use prints ASCII as is.
    // The characters up to the line's last column but one are then stored here and libvterm's
    // cursor is moved past them; the line's last column and the run's last character go through
    // libvterm, so its pending wrap and the glyph a repeat or a combining mark takes are its own.
    // The run's first two characters go through libvterm: a single shift takes the first past the
    // decoder that may still hold a broken character, which the second then ends as libvterm does.
    std::size_t i = 0;
    while (i < text.size()) {
        last_glyph_ = 0;
        const std::size_t lead = i == 0 ? std::min<std::size_t>(2, text.size()) : 1;
        vterm_input_write(vt_, text.data() + i, lead);
        i += lead;
        const auto put = static_cast<unsigned char>(text[i - 1]);
        const std::size_t left = text.size() - i;
        VTermPos pos;
        vterm_state_get_cursorpos(state_, &pos);
        if (last_glyph_ != put || left < plain_run || pos.row < 0 || pos.row >= rows_ || pos.col < 0) {
            vterm_input_write(vt_, text.data() + i, left);
            return;
        }
        const VTermLineInfo* line = vterm_state_get_lineinfo(state_, pos.row);
        const int width = line && line->doublewidth ? cols_ / 2 : cols_;
        const auto room = static_cast<std::size_t>(std::max(width - 1 - pos.col, 0));
        if (room < plain_run) {
            const std::size_t n = std::min(left, room + 1);
            vterm_input_write(vt_, text.data() + i, n);
            i += n;
            continue;
        }
        const std::size_t k = std::min(room, left - 1);
        Row& row = rows()[static_cast<std::size_t>(pos.row)];
        Slot glyph = pen_;
        glyph.protect = last_protect_;
        Slot* to = row.data() + pos.col;
        for (std::size_t j = 0; j < k; ++j) {
            glyph.ch = static_cast<unsigned char>(text[i + j]);
            to[j] = glyph;
        }
        char move[24];
        const int n = std::snprintf(move, sizeof move, "\x1b[%zuC", k);
        vterm_input_write(vt_, move, static_cast<std::size_t>(n));
        i += k;
    }
}

void Model::resize(Size size) {
    size_ = size;
    const int rows = clamp_dim(size.rows), cols = clamp_dim(size.cols);

    if (rows == rows_ && cols == cols_) return;
    feed(resize_prologue);
    vterm_set_size(vt_, rows, cols);
    feed(resize_epilogue);
}

void Model::scroll(int lines) {
    long long next = static_cast<long long>(offset_) + lines;
    offset_ = static_cast<std::size_t>(std::clamp<long long>(next, 0, static_cast<long long>(history_.size())));
}

std::string Model::capture(const std::function<void()>& produce) {
    std::string out;
    capturing_ = &out;
    produce();
    capturing_ = nullptr;
    return out;
}

Modes Model::modes() {
    Modes m;
    m.app_cursor = capture([&] { vterm_keyboard_key(vt_, VTERM_KEY_UP, VTERM_MOD_NONE); }) == "\x1bOA";
    // Starting and ending a paste with nothing between sends only the brackets, when they are on.
    m.bracketed_paste = !capture([&] {
                             vterm_keyboard_start_paste(vt_);
                             vterm_keyboard_end_paste(vt_);
                         }).empty();
    m.show_cursor = show_cursor_;
    return m;
}

std::string Model::paste_start() {
    return capture([&] { vterm_keyboard_start_paste(vt_); });
}

std::string Model::paste_end() {
    return capture([&] { vterm_keyboard_end_paste(vt_); });
}

std::pair<int, std::size_t> Model::cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(state_, &pos);
    return {pos.row, static_cast<std::size_t>(std::max(pos.col, 0))};
}

void Model::snapshot(Snapshot& out) const {
    const int d = static_cast<int>(offset_);
    const auto& grid = rows();
    out.rows.resize(static_cast<std::size_t>(rows_));
    out.cols = static_cast<std::size_t>(cols_);
    out.offset = offset_;
    out.reverse = global_reverse_;
    out.marks = marks_;
    for (int r = 0; r < rows_; ++r) {
        const int line = r - d;
        const Row& from =
            line < 0 ? history_[history_.size() + static_cast<std::size_t>(line)] : grid[static_cast<std::size_t>(line)];
        // Same-sized rows reuse their storage: a plain copy of the slots.
        out.rows[static_cast<std::size_t>(r)].assign(from.begin(), from.end());
    }
}

void Model::cells_of(const Snapshot& snapshot, const std::function<void(const Cell&)>& each) {
    const int d = static_cast<int>(snapshot.offset);
    for (std::size_t r = 0; r < snapshot.rows.size(); ++r) {
        const int line = static_cast<int>(r) - d;
        const Row& row = snapshot.rows[r];
        if (line < 0) {
            // History rows keep the width they had and their reverse video as it was seen.
            for (std::size_t c = 0; c < snapshot.cols; ++c) {
                Cell cell = c < row.size() ? cell_of(row[c], line, c, wide_at(row, c), false, snapshot.marks.get()) : Cell{};
                cell.line = line;
                cell.col = c;
                each(cell);
            }
            continue;
        }
        for (std::size_t c = 0; c < row.size(); ++c)
            each(cell_of(row[c], line, c, wide_at(row, c), snapshot.reverse, snapshot.marks.get()));
    }
}

void Model::visible_cells(const std::function<void(const Cell&)>& each) const {
    Snapshot s;
    snapshot(s);
    cells_of(s, each);
}

// --- shell on a pseudo-terminal ---------------------------------------------------------------------

std::vector<std::string> shell_environment(char** environ_in) {
    std::vector<std::string> env;
    for (char** e = environ_in; e && *e; ++e) {
        if (std::string_view(*e).starts_with("TERM=")) continue;
        env.emplace_back(*e);
    }
    env.emplace_back("TERM=xterm-256color");
    return env;
}

std::string shell_program() {
    if (const char* s = std::getenv("SHELL"); s && *s) return s;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_shell && *pw->pw_shell) return pw->pw_shell;
    return "/bin/sh";
}

std::expected<Pty, std::string> Pty::open_shell(const ShellOptions& options) {
    // Everything the child needs is made before the fork: after it only async-signal-safe calls.
    const std::string program = shell_program();
    const std::vector<std::string> env = shell_environment(environ);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const std::string folder = options.folder ? options.folder->string() : std::string();
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(clamp_dim(options.size.rows));
    ws.ws_col = static_cast<unsigned short>(clamp_dim(options.size.cols));
    ws.ws_xpixel = 1;
    ws.ws_ypixel = 1;

    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) return std::unexpected(std::string(std::strerror(errno)));
    if (pid == 0) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::syscall(SYS_close_range, 3u, ~0u, 0u);
        if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(127);
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    return Pty(master, pid);
}

void Pty::close_and_reap() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
    if (pid_ <= 0) return;
    // The hang-up ends an ordinary shell; one that ignores it is killed after two seconds.
    for (int i = 0; i < 200; ++i) {
        pid_t r = ::waitpid(pid_, nullptr, WNOHANG);
        if (r == pid_ || (r < 0 && errno != EINTR)) {
            pid_ = -1;
            return;
        }
        if (i == 0) ::kill(pid_, SIGHUP);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

Pty::~Pty() { close_and_reap(); }

// --- the loop --------------------------------------------------------------------------------------

struct Notifier::Channel {
    std::mutex mutex;
    std::string input;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> resize;
    bool shutdown = false;
    bool ended = false;
    int wake = -1;
    ~Channel() {
        if (wake >= 0) ::close(wake);
    }
    void notify() {
        std::uint64_t one = 1;
        (void)!::write(wake, &one, sizeof one);
    }
};

void Notifier::input(std::string bytes) {
    if (!channel_) return;
    std::lock_guard lock(channel_->mutex);
    if (channel_->ended) return;
    channel_->input += bytes;
    channel_->notify();
}

void Notifier::resize(std::uint16_t rows, std::uint16_t cols) {
    if (!channel_) return;
    std::lock_guard lock(channel_->mutex);
    if (channel_->ended) return;
    channel_->resize = {rows, cols};
    channel_->notify();
}

void Notifier::shutdown() {
    if (!channel_) return;
    std::lock_guard lock(channel_->mutex);
    if (channel_->ended) return;
    channel_->shutdown = true;
    channel_->notify();
}

namespace {

void run_loop(std::shared_ptr<SharedModel> shared, Listener listener, Pty pty,
              std::shared_ptr<Notifier::Channel> channel) {
    ::pthread_setname_np(::pthread_self(), "PTY reader");
    // What is waiting is read up to 64 KiB at a time (a pseudo-terminal hands out a few KiB per
    // read), and the model is fed 16 KiB per hold of its lock, so a frame that waits for the lock
    // waits for one slice (about a millisecond), and the reader takes the lock a few times per
    // frame instead of once per read.
    constexpr std::size_t chunk = 64 * 1024;
    constexpr std::size_t slice = 16 * 1024;
    std::vector<char> buf(chunk);
    // Reads past what poll reported must not block.
    ::fcntl(pty.master(), F_SETFL, ::fcntl(pty.master(), F_GETFL) | O_NONBLOCK);
    std::string to_write;
    bool shell_gone = false;
    for (;;) {
        {
            std::lock_guard lock(channel->mutex);
            if (channel->shutdown) break;
            to_write += channel->input;
            channel->input.clear();
            if (channel->resize && !shell_gone) {
                winsize ws{};
                ws.ws_row = channel->resize->first;
                ws.ws_col = channel->resize->second;
                ws.ws_xpixel = 1;
                ws.ws_ypixel = 1;
                ::ioctl(pty.master(), TIOCSWINSZ, &ws);
            }
            channel->resize.reset();
        }
        if (shell_gone) to_write.clear();
        pollfd fds[2] = {{channel->wake, POLLIN, 0}, {pty.master(), static_cast<short>(shell_gone ? 0 : POLLIN), 0}};
        if (!to_write.empty()) fds[1].events |= POLLOUT;
        int n = ::poll(fds, shell_gone ? 1 : 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (fds[0].revents & POLLIN) {
            std::uint64_t count;
            (void)!::read(channel->wake, &count, sizeof count);
        }
        if (shell_gone) continue;
        if (fds[1].revents & POLLOUT) {
            ssize_t w = ::write(pty.master(), to_write.data(), to_write.size());
            if (w > 0) to_write.erase(0, static_cast<std::size_t>(w));
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t r = ::read(pty.master(), buf.data(), buf.size());
            if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (r <= 0) {
                // EIO: the shell and everything holding the terminal have gone.
                shell_gone = true;
                if (listener) {
                    listener({EventKind::ChildExit, {}});
                    listener({EventKind::Exit, {}});
                }
                base::wake_frames();
                continue;
            }
            std::size_t got = static_cast<std::size_t>(r);
            // An error or the end here shows again at the next read, after these bytes are fed.
            while (got < chunk) {
                ssize_t more = ::read(pty.master(), buf.data() + got, chunk - got);
                if (more <= 0) break;
                got += static_cast<std::size_t>(more);
            }
            const std::string_view bytes(buf.data(), got);
            for (std::size_t at = 0; at < bytes.size(); at += slice) {
                shared->lock.lock();
                shared->model.feed(bytes.substr(at, slice));
                shared->lock.unlock();
            }
            if (listener) listener({EventKind::Wakeup, {}});
            base::wake_frames();
        }
    }
    {
        std::lock_guard lock(channel->mutex);
        channel->ended = true;
    }
    pty.close_and_reap();
}

} // namespace

std::expected<Notifier, std::string> start_loop(std::shared_ptr<SharedModel> model, Listener listener, Pty pty) {
    auto channel = std::make_shared<Notifier::Channel>();
    channel->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (channel->wake < 0) return std::unexpected(std::string(std::strerror(errno)));
    try {
        std::thread(run_loop, std::move(model), std::move(listener), std::move(pty), channel).detach();
    } catch (const std::system_error& e) {
        return std::unexpected(std::string(e.what()));
    }
    return Notifier(channel);
}

} // namespace pty
