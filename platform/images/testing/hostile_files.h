// Tiny image files whose headers ask for far more pixels than their bytes hold, for the tests of
// every tool that decodes images: each must be refused before anything of that size is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace images::testing {

inline void put_le(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void put_be(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// A GIF of one 1 x 1 image on a screen of the given size: 35 bytes.
inline std::vector<std::uint8_t> gif_on_screen(std::uint16_t w, std::uint16_t h) {
    std::vector<std::uint8_t> g = {'G', 'I', 'F', '8', '9', 'a', 0,   0,    0,    0, 0x80, 0,
                                   0,   0,   0,   0,   255, 255, 255, 0x2C, 0,    0, 0,    0,
                                   1,   0,   1,   0,   0,   2,   2,   0x44, 0x01, 0, 0x3B};
    put_le(g, 6, w, 2);
    put_le(g, 8, h, 2);
    return g;
}

// A 177-byte BMP of 24 bits a pixel whose header says w x h.
inline std::vector<std::uint8_t> bmp_header(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> b(177, 0);
    b[0] = 'B', b[1] = 'M';
    put_le(b, 2, 177, 4);
    put_le(b, 10, 54, 4);
    put_le(b, 14, 40, 4);
    put_le(b, 18, w, 4);
    put_le(b, 22, h, 4);
    put_le(b, 26, 1, 2);
    put_le(b, 28, 24, 2);
    return b;
}

inline std::uint32_t crc32(const std::uint8_t* data, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= data[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A PNG signature, an IHDR of w x h RGBA pixels, two bytes of IDAT and IEND: 59 bytes.
inline std::vector<std::uint8_t> png_header(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> p = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto chunk = [&](const char* type, std::vector<std::uint8_t> data) {
        std::vector<std::uint8_t> c(4 + 4 + data.size() + 4);
        put_be(c, 0, static_cast<std::uint32_t>(data.size()));
        for (int i = 0; i < 4; ++i)
            c[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(type[i]);
        std::copy(data.begin(), data.end(), c.begin() + 8);
        put_be(c, 8 + data.size(), crc32(c.data() + 4, 4 + data.size()));
        p.insert(p.end(), c.begin(), c.end());
    };
    std::vector<std::uint8_t> ihdr(13, 0);
    put_be(ihdr, 0, w);
    put_be(ihdr, 4, h);
    ihdr[8] = 8, ihdr[9] = 6;
    chunk("IHDR", ihdr);
    chunk("IDAT", {0x78, 0x9C});
    chunk("IEND", {});
    return p;
}

inline std::string as_text(const std::vector<std::uint8_t>& b) {
    return std::string(b.begin(), b.end());
}

} // namespace images::testing
