/*
 * Builds an error's debugging text from a name table indexed by its variant, with the detail in
 * parentheses for six of the variants.
 */
#include "canvas2d/error.h"

#include <fmt/format.h>

#include <array>

namespace vexel_g {

std::string ErrorKind::debug() const {
    // Indexed by the enumerator's value, so the names must keep the order and number of Kind.
    static constexpr std::array<const char*, 16> names = {
        "UnknownError",       "GeneralError",
        "ImageError",         "IoError",
        "FontParseError",     "NoFontFound",
        "FontInfoExtractionError", "FontSizeTooLargeForAtlas",
        "ShaderCompileError", "ShaderLinkError",
        "RenderTargetError",  "ImageIdNotFound",
        "ImageUpdateOutOfBounds", "ImageUpdateWithDifferentFormat",
        "UnsupportedImageFormat", "UnsupportedOperation",
    };
    const char* name = names[static_cast<std::size_t>(kind_)];
    switch (kind_) {
    case Kind::GeneralError:
    case Kind::ShaderCompileError:
    case Kind::ShaderLinkError:
    case Kind::RenderTargetError:
        return fmt::format("{}(\"{}\")", name, detail_);
    case Kind::ImageError:
    case Kind::IoError:
        return fmt::format("{}({})", name, detail_);
    // A detail given to one of these variants is not shown, though equality still compares it.
    default:
        return name;
    }
}

} // namespace vexel_g
