// JPEG reading through libjpeg-turbo, behind `images::decode`.
#pragma once

#include "platform/images/codecs.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace images {

// The width and height of the first frame header, found by walking the markers without decoding
// anything; none when the walk meets no frame header.
[[nodiscard]] std::optional<std::pair<std::uint32_t, std::uint32_t>> jpeg_frame_size(std::span<const std::uint8_t> bytes);

// As stored: grey files stay Gray8, the rest become Rgb8 (CMYK and YCCK converted as Adobe writes
// them); or every file as Rgba8, which libjpeg writes directly. The frame header's size is checked
// against the limits and the file's bytes before libjpeg runs.
enum class JpegPixels : std::uint8_t { Stored, Rgba8 };
[[nodiscard]] std::expected<Decoded, std::string> decode_jpeg(std::span<const std::uint8_t> bytes,
                                                              const ReadLimits& limits, JpegPixels pixels);

} // namespace images
