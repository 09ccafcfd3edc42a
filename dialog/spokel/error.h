// The first problem the dialog script reader meets; reading stops there.
#pragma once

#include <filesystem>
#include <string>

#include <fmt/format.h>

namespace spokel {

struct ParsingError {
    enum class Kind {
        ColonParameterWithValue,
        OpeningFile,
        ReadingFile,
        ReadingDirectoryEntry,
        SubheaderWithoutHeader,
        InvalidDialogFormat,
        InvalidIndentationLevel,
        DefaultParameterWithValue,
        DuplicateChange,
    };
    Kind kind;
    std::filesystem::path path; // the file or folder of the three I/O kinds
    std::string detail;         // the system's text of the I/O kinds, the name of DuplicateChange

    [[nodiscard]] std::string text() const;
    friend bool operator==(const ParsingError&, const ParsingError&) = default;
};

} // namespace spokel

template <> struct fmt::formatter<spokel::ParsingError> : fmt::formatter<std::string_view> {
    template <class Ctx> auto format(const spokel::ParsingError& e, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(e.text(), ctx);
    }
};
