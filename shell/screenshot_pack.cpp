/*
 * Strips the row padding from a mapped frame and puts its channels in RGBA order, building the
 * result in a vector of its own, so the mapping may end afterwards.
 */
#include "shell/screenshot.h"

namespace gui_control::screenshot {

std::expected<std::vector<std::uint8_t>, std::string>
pack_rows(std::span<const std::uint8_t> mapped, std::uint32_t width, std::uint32_t height, PixelOrder order) {
    const std::uint64_t padded = padded_row_size(width);
    const std::uint64_t row_bytes = static_cast<std::uint64_t>(width) * 4;
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(row_bytes * height));
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint64_t start = static_cast<std::uint64_t>(y) * padded;
        // Only the pixel bytes of a row are required, not its padding: at width 100 and height 2
        // the last row needs 512 + 400 = 912 bytes, not 1,024.
        if (mapped.size() < start + row_bytes) return std::unexpected(std::string("frame read-back was short"));
        const std::uint8_t* row = mapped.data() + start;
        if (order == PixelOrder::Bgra) {
            for (std::uint64_t x = 0; x < row_bytes; x += 4) {
                // A BGRA pixel holds blue at 0 and red at 2, so bytes 10 20 30 255 become 30 20 10
                // 255.
                out.push_back(row[x + 2]);
                out.push_back(row[x + 1]);
                out.push_back(row[x]);
                out.push_back(row[x + 3]);
            }
        } else {
            out.insert(out.end(), row, row + row_bytes);
        }
    }
    if (out.size() < row_bytes * height) return std::unexpected(std::string("frame did not fill the image buffer"));
    return out;
}

} // namespace gui_control::screenshot
