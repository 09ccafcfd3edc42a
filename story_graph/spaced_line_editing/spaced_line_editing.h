// Typing into story names keeps them tidy: no leading blank, never two blanks in a row, and every
// typed blank stored as one space.
#pragma once

#include <cstdint>

#include "story_graph/line_editing/line_editing.h"

namespace spaced_line_editing {

enum class EditOperation { RemoveBackward, RemoveBackwardSkip, RemoveForward, RemoveForwardSkip, AddSpace };

struct SingleWhitespaceEditAction {
    enum class Form { AddCharacter, Custom, Nothing } form = Form::Nothing;
    char32_t character = 0;
    EditOperation operation = EditOperation::AddSpace;

    [[nodiscard]] static SingleWhitespaceEditAction make(char32_t c, bool skip);
    bool apply(line_editing::TextLine& line, std::uint64_t& cursor) const;
};

void finish_whitespace(line_editing::TextLine& line, std::uint64_t position);

} // namespace spaced_line_editing
