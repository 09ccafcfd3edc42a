// The canvas's one error type. Every variant displays as "canvas error"; the debugging form names the
// variant and, for the variants that carry one, its text.
#pragma once

#include <cstdint>
#include <string>

namespace vexel_g {

class ErrorKind {
  public:
    enum class Kind : std::uint8_t {
        UnknownError,
        GeneralError,
        ImageError,
        IoError,
        FontParseError,
        NoFontFound,
        FontInfoExtractionError,
        FontSizeTooLargeForAtlas,
        ShaderCompileError,
        ShaderLinkError,
        RenderTargetError,
        ImageIdNotFound,
        ImageUpdateOutOfBounds,
        ImageUpdateWithDifferentFormat,
        UnsupportedImageFormat,
        UnsupportedOperation,
    };

    ErrorKind(Kind kind, std::string detail = {}) : kind_(kind), detail_(std::move(detail)) {}
    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] const std::string& detail() const { return detail_; }
    // "canvas error", whatever the variant.
    [[nodiscard]] std::string message() const { return "canvas error"; }
    // "ImageIdNotFound", "GeneralError(\"text\")", ...
    [[nodiscard]] std::string debug() const;
    bool operator==(const ErrorKind&) const = default;

  private:
    Kind kind_;
    std::string detail_;
};

} // namespace vexel_g
