// Private to platform/images: the reader of run-length BMP files.
#pragma once

#include "platform/images/codecs.h"

#include <expected>
#include <span>
#include <string>

namespace images {

// Whether the BMP is 8-bit or 4-bit run-length coded.
[[nodiscard]] bool is_rle_bmp(std::span<const std::uint8_t> bytes);
// Palette colours as 8-bit RGB, or RGBA when the runs leave pixels out (those stay transparent).
[[nodiscard]] std::expected<Decoded, std::string> decode_rle_bmp(std::span<const std::uint8_t> bytes,
                                                                 const ReadLimits& limits);

} // namespace images
