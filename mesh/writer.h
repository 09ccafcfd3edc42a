// Printing a mesh document as `.mesh` text, line by line in a fixed order; every value equal to
// the reader's default is left out, so writing then reading gives back the same records.
#pragma once

#include <string>

#include "mesh/document.h"

namespace game_mesh::parser::serialize {

// One object of a scene: its `@object` line and its body, each line ending in a line feed. Objects
// of a scene are printed one after the other with a blank line between them.
void object_block(std::string& out, const Object& object);

// A modifier line as written, without its line feed: "subdivide 2", "solidify 0.1 @stage runtime".
[[nodiscard]] std::string modifier_text(const StagedModifier& staged);

// The whole document body (Document::to_text trims it and adds the final newline).
void document_body(std::string& out, const Document& document);

} // namespace game_mesh::parser::serialize
