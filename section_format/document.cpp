/*
 * Prints back top-level sections that no section set claimed.
 */
#include "section_format/document.h"

namespace section_format {

void serialize_unknown(std::string& out, const UnknownSection& section) {
    separate(out);
    out += "# ";
    out += section.name;
    out += '\n';
    if (!section.lines.empty()) {
        out += '\n';
        for (const auto& line : section.lines) {
            out += line;
            out += '\n';
        }
    }
    // Depth 0 gives children "##", as serialize_instance writes depth + 2 marks.
    for (const auto& child : section.children) serialize_instance(out, child, 0);
}

} // namespace section_format
