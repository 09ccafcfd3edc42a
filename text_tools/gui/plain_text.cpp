/*
 * Turns file bytes into the Text tool's document value, or hands the bytes back as an error when
 * they are not valid UTF-8, and passes three-way merges to the shared text merger.
 */
#include "text_tools/gui/plain_text.h"

#include "base/unicode.h"
#include "platform/watch/merge_text.h"

namespace praxel::document {

std::expected<PlainText, Utf8Error> PlainText::load(std::string_view bytes, const std::optional<std::filesystem::path>&) {
    if (!base::is_valid_utf8(bytes)) return std::unexpected(Utf8Error{std::string(bytes)});
    return PlainText{pellock::PieceText(bytes)};
}

std::optional<PlainText> PlainText::merge(std::string_view base, std::string_view ours, std::string_view theirs,
                                          const std::optional<std::filesystem::path>& path) {
    return pellock::merge_text_and_load<PlainText>(base, ours, theirs, path);
}

} // namespace praxel::document
