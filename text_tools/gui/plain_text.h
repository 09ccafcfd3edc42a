// The Text tool's document format: the file's bytes as one UTF-8 text, stored back unchanged (no
// byte-order mark, no line-ending change), merged line by line. The text is kept in pieces that
// the undo history's value shares, and the history keeps the changed span between neighbouring
// snapshots, so a keystroke costs its piece, not a copy of the file.
#pragma once

#include "documents/history.h"
#include "documents/piece_text.h"

#include <fmt/format.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace praxel::document {

// Bytes that are not UTF-8; they are kept for whoever reports it.
struct Utf8Error {
    std::string bytes;
};

struct PlainText {
    using Error = Utf8Error;
    // Saved in the line ending of the file it was read from.
    static constexpr bool keeps_line_ending = true;
    static constexpr bool stores_line_ends = true;

    pellock::PieceText text;

    [[nodiscard]] static std::expected<PlainText, Utf8Error> load(std::string_view bytes,
                                                                  const std::optional<std::filesystem::path>& path);
    [[nodiscard]] std::string store() const { return text.str(); }
    [[nodiscard]] static std::optional<PlainText> merge(std::string_view base, std::string_view ours,
                                                        std::string_view theirs,
                                                        const std::optional<std::filesystem::path>& path);
    bool operator==(const PlainText&) const = default;
};

} // namespace praxel::document

// The reader's words where a question says why a file no longer reads.
template <> struct fmt::formatter<praxel::document::Utf8Error> : fmt::formatter<std::string_view> {
    template <class Ctx> auto format(const praxel::document::Utf8Error&, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format("invalid UTF-8", ctx);
    }
};

template <>
struct pellock::history::Steps<praxel::document::PlainText>
    : pellock::history::TextSteps<praxel::document::PlainText, &praxel::document::PlainText::text> {};
static_assert(pellock::history::Stepped<praxel::document::PlainText>);
