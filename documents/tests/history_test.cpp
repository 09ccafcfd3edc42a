#include "documents/history.h"

#include <gtest/gtest.h>
#include <string>

namespace pellock::history {
namespace {

// A script runs on a History<char> created from 'A': a capital letter checkpoints it, 'u' undoes,
// 'r' redoes, 's' marks saved, 'x' followed by a letter resets to it. The outcome is read back as
// the snapshots, the current index, the saved index (-1 for none), whether it is modified, and
// what the last undo or redo answered ('-' for nothing).
struct Case {
    const char* name;
    std::size_t max_len;
    const char* script;
    const char* snapshots;
    std::size_t current;
    int saved;
    bool modified;
    char last_step;
};

struct Outcome {
    std::string snapshots;
    std::size_t current;
    int saved;
    bool modified;
    char last_step;
};

Outcome run(std::size_t max_len, std::string_view script) {
    History<char> h('A', max_len);
    char last = '?';
    for (std::size_t i = 0; i < script.size(); ++i) {
        char c = script[i];
        if (c == 'u' || c == 'r') {
            const char* s = c == 'u' ? h.undo() : h.redo();
            last = s ? *s : '-';
        } else if (c == 's') {
            h.mark_saved();
        } else if (c == 'x') {
            h.reset(script[++i]);
        } else {
            h.checkpoint(c);
        }
    }
    std::string snaps(h.snapshots().begin(), h.snapshots().end());
    int saved = h.saved_index() ? static_cast<int>(*h.saved_index()) : -1;
    return {snaps, h.current_index(), saved, h.is_modified(), last};
}

TEST(History, scripts) {
    const Case cases[] = {
        {"new history is saved and cannot step", 0, "ur", "A", 0, 0, false, '-'},
        {"undo at the first snapshot does nothing", 0, "u", "A", 0, 0, false, '-'},
        {"checkpoint after undos drops the redo tail", 0, "BCDuuE", "ABE", 2, 0, true, 'B'},
        {"redo after that checkpoint returns nothing", 0, "BCDuuEr", "ABE", 2, 0, true, '-'},
        {"saved snapshot in the dropped tail is forgotten", 0, "BCsuD", "ABD", 2, -1, true, 'B'},
        {"undo back onto equal content stays modified", 0, "BCsuDu", "ABD", 1, -1, true, 'B'},
        {"checkpoint from the saved snapshot keeps the mark", 0, "BsC", "ABC", 2, 1, true, '?'},
        {"one undo returns to the saved snapshot", 0, "BsCu", "ABC", 1, 1, false, 'B'},
        {"limit drops the oldest and the mark on it", 3, "BCDE", "CDE", 2, -1, true, '?'},
        {"limit shifts the mark", 3, "BsCD", "BCD", 2, 0, true, '?'},
        {"limit drops a shifted mark later", 3, "BsCDE", "CDE", 2, -1, true, '?'},
        {"limit one keeps only the newest", 1, "BC", "C", 0, -1, true, '?'},
        {"reset restarts saved", 0, "BCxZ", "Z", 0, 0, false, '?'},
        {"reset keeps the limit", 2, "BxZCD", "CD", 1, -1, true, '?'},
        {"mark saved after undos, then redo and undo", 0, "BCuusr", "ABC", 1, 0, true, 'B'},
        {"mark saved after undos, then redo and undo back", 0, "BCuusru", "ABC", 0, 0, false, 'A'},
    };
    for (const Case& c : cases) {
        Outcome o = run(c.max_len, c.script);
        EXPECT_EQ(o.snapshots, c.snapshots) << c.name;
        EXPECT_EQ(o.current, c.current) << c.name;
        EXPECT_EQ(o.saved, c.saved) << c.name;
        EXPECT_EQ(o.modified, c.modified) << c.name;
        EXPECT_EQ(o.last_step, c.last_step) << c.name;
    }
}

} // namespace
} // namespace pellock::history
