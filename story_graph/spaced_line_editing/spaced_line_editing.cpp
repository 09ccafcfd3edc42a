/*
 * Turns a typed character into an edit and carries it out while keeping blanks single. make picks
 * the action without seeing a line, and apply runs it on the line and cursor given. add_space
 * looks at both neighbours before inserting, while removals are followed by finish_whitespace,
 * which mends the join.
 */
#include "story_graph/spaced_line_editing/spaced_line_editing.h"

#include "base/unicode.h"

namespace spaced_line_editing {

namespace {

bool add_space(line_editing::TextLine& line, std::uint64_t& cursor) {
    if (cursor == 0 || line.char_at(cursor - 1) == U' ') return false;
    // Typing a space in front of one steps over it: in "a b" cursor 1 becomes 2. The result is
    // false because the text is unchanged, though the cursor moved.
    if (cursor < line.length() && line.char_at(cursor) == U' ') {
        ++cursor;
        return false;
    }
    return line.add_char(cursor, U' ');
}

} // namespace

SingleWhitespaceEditAction SingleWhitespaceEditAction::make(char32_t c, bool skip) {
    using F = Form;
    if (c == 0x08) return {F::Custom, c, skip ? EditOperation::RemoveBackwardSkip : EditOperation::RemoveBackward};
    if (c == 0x7F) return {F::Custom, c, skip ? EditOperation::RemoveForwardSkip : EditOperation::RemoveForward};
    // Tested before white space in general, so that these are ignored and not stored as a space.
    if (c == U'\n' || c == U'\r' || c == U'\t') return {F::Nothing, c};
    if (base::is_white_space(c)) return {F::Custom, c, EditOperation::AddSpace};
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return {F::Nothing, c};
    if (skip) return {F::Nothing, c};
    return {F::AddCharacter, c};
}

bool SingleWhitespaceEditAction::apply(line_editing::TextLine& line, std::uint64_t& cursor) const {
    switch (form) {
    case Form::Nothing: return false;
    case Form::AddCharacter: return line.add_char(cursor, character);
    case Form::Custom: break;
    }
    bool changed = false;
    switch (operation) {
    case EditOperation::AddSpace: return add_space(line, cursor);
    case EditOperation::RemoveForward: changed = line.remove_forward(cursor); break;
    case EditOperation::RemoveForwardSkip: changed = line.remove_forward_skip(cursor); break;
    case EditOperation::RemoveBackward: changed = line.remove_backward(cursor); break;
    case EditOperation::RemoveBackwardSkip: changed = line.remove_backward_skip(cursor); break;
    }
    if (changed) finish_whitespace(line, cursor);
    return changed;
}

// Removing b from "a b c" leaves "a  c" with p at 2, a blank after a blank, so one goes and "a c"
// remains. Dropping one is enough if the line was tidy before the removal.
void finish_whitespace(line_editing::TextLine& line, std::uint64_t p) {
    if (p >= line.length() || !base::is_white_space(line.char_at(p))) return;
    if (p == 0 || base::is_white_space(line.char_at(p - 1))) line.remove(p);
}

} // namespace spaced_line_editing
