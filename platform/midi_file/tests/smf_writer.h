// Test helper: Standard MIDI File bytes from raw track bodies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace smf {

using Bytes = std::vector<std::uint8_t>;

// Appends the low n bytes of v, highest first: 96 with n = 2 gives 0x00 0x60.
inline void be(Bytes& out, std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xff));
}

// The track count and chunk lengths come from the arguments, while bodies are copied unchecked: a
// caller adds the end marker itself and can pass malformed events.
inline Bytes file(std::uint16_t format, std::uint16_t division, const std::vector<Bytes>& tracks) {
    Bytes out = {'M', 'T', 'h', 'd'};
    be(out, 6, 4);
    be(out, format, 2);
    be(out, static_cast<std::uint32_t>(tracks.size()), 2);
    be(out, division, 2);
    for (const auto& t : tracks) {
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        be(out, static_cast<std::uint32_t>(t.size()), 4);
        out.insert(out.end(), t.begin(), t.end());
    }
    return out;
}

inline void vlq(Bytes& out, std::uint32_t v) {
    // Built from the last group forwards: 128 starts as 0x00, then 0x81 goes in front. Values from
    // 2^28 up take five bytes, which the parser refuses.
    Bytes tmp = {static_cast<std::uint8_t>(v & 0x7f)};
    while (v >>= 7) tmp.insert(tmp.begin(), static_cast<std::uint8_t>((v & 0x7f) | 0x80));
    out.insert(out.end(), tmp.begin(), tmp.end());
}

// A track body built event by event.
struct Track {
    Bytes bytes;
    Track& event(std::uint32_t delta, std::initializer_list<std::uint8_t> data) {
        vlq(bytes, delta);
        bytes.insert(bytes.end(), data);
        return *this;
    }
    Track& name(std::uint32_t delta, const std::string& text) {
        vlq(bytes, delta);
        // The length is a single byte, so text must stay below 128 bytes to be a valid one-byte
        // quantity.
        bytes.insert(bytes.end(), {0xFF, 0x03, static_cast<std::uint8_t>(text.size())});
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    Track& tempo(std::uint32_t delta, std::uint32_t us) {
        // Only 24 bits are written: 500000 becomes 0x07 0xA1 0x20.
        return event(delta, {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(us >> 16), static_cast<std::uint8_t>(us >> 8),
                             static_cast<std::uint8_t>(us)});
    }
};

} // namespace smf
