/*
 * Builds the display text of a ParseError and turns item-relative line numbers into document ones.
 * Text of wrapped errors is fetched on demand, and nested imports are unfolded by message()
 * calling itself on the inner error.
 */
#include "section_format/parse_error.h"

namespace section_format {

namespace {
// A null box gives empty text instead of a null dereference.
std::string box_text(const ErrorBox& box) { return box ? box->message() : std::string(); }
} // namespace

std::string ParseError::message() const {
    // There is no catch-all overload, so a new Kind alternative does not compile until it gets its
    // text here.
    struct Visitor {
        std::string operator()(const SubheaderWithoutHeader&) const {
            return "subheader without an enclosing header";
        }
        std::string operator()(const OutsideSection& e) const {
            return fmt::format("line outside any section: {}", e.line);
        }
        std::string operator()(const InSection& e) const { return box_text(e.error); }
        std::string operator()(const AtLine& e) const { return fmt::format("line {}: {}", e.line, box_text(e.error)); }
        std::string operator()(const InImport& e) const {
            return fmt::format("in import {}: {}", e.path, e.error ? e.error->message() : std::string());
        }
    };
    return std::visit(Visitor{}, kind_);
}

namespace {
std::size_t shift_line(std::size_t line, std::size_t offset) {
    // Item line k is document line k + offset - 1; neither can be 0 in practice, but never wrap.
    std::size_t sum = line + offset;
    return sum == 0 ? 0 : sum - 1;
}
} // namespace

ParseError ParseError::shifted(std::size_t offset) const& {
    // Builds a new error that shares the boxed one; the rvalue overload changes the line in place.
    if (auto* at = as<AtLine>()) return Kind{AtLine{shift_line(at->line, offset), at->error}};
    return *this;
}

ParseError ParseError::shifted(std::size_t offset) && {
    if (auto* at = std::get_if<AtLine>(&kind_)) at->line = shift_line(at->line, offset);
    return std::move(*this);
}

} // namespace section_format
