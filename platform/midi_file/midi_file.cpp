/*
 * Turns the bytes of a Standard MIDI File into a File or a ParseError in one forward pass. parse
 * checks the header, then walks the chunks and hands the body of each MTrk chunk to parse_track.
 * That body gets a Reader of its own, so a bad length inside a track cannot run into the next
 * chunk. Reader's calls return false instead of reading past the end, and the callers turn that
 * into a message. The first error ends the parse, and no partial File is returned.
 */
#include "platform/midi_file/midi_file.h"

#include <fmt/format.h>

namespace midi_file {

namespace {

// A cursor over borrowed bytes. at_ never passes b_.size(), so left() cannot wrap below zero;
// spans handed out point into the caller's input.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> b) : b_(b) {}
    [[nodiscard]] std::size_t left() const { return b_.size() - at_; }
    [[nodiscard]] bool done() const { return at_ >= b_.size(); }
    bool u8(std::uint8_t& v) {
        if (left() < 1) return false;
        v = b_[at_++];
        return true;
    }
    bool peek(std::uint8_t& v) const {
        if (left() < 1) return false;
        v = b_[at_];
        return true;
    }
    // Big-endian. The length is checked before a byte is taken, and n must be at most 4 or the
    // leading bytes shift out of v.
    bool be(std::size_t n, std::uint32_t& v) {
        if (left() < n) return false;
        v = 0;
        for (std::size_t i = 0; i < n; ++i) v = (v << 8) | b_[at_++];
        return true;
    }
    // A variable-length quantity: at most four bytes.
    bool vlq(std::uint32_t& v) {
        // Seven bits per byte, highest group first; a set top bit means another byte follows. 0x81
        // 0x00 gives (1 << 7) | 0 = 128. If the fourth byte still has its top bit set, the value
        // is refused.
        v = 0;
        for (int i = 0; i < 4; ++i) {
            std::uint8_t c;
            if (!u8(c)) return false;
            v = (v << 7) | (c & 0x7f);
            if (!(c & 0x80)) return true;
        }
        return false;
    }
    bool bytes(std::size_t n, std::span<const std::uint8_t>& out) {
        // Compared with what is left, since at_ + n could overflow.
        if (left() < n) return false;
        out = b_.subspan(at_, n);
        at_ += n;
        return true;
    }

  private:
    std::span<const std::uint8_t> b_;
    std::size_t at_ = 0;
};

std::unexpected<ParseError> fail(std::string message) { return std::unexpected(ParseError{std::move(message)}); }

std::expected<Track, ParseError> parse_track(std::span<const std::uint8_t> data, std::size_t number) {
    Reader r(data);
    Track track;
    // 0 stands for no running status; a real one has its top bit set.
    std::uint8_t running = 0;
    auto where = [&] { return fmt::format("track {}", number); };
    while (!r.done()) {
        Event e;
        if (!r.vlq(e.delta)) return fail(where() + ": truncated delta time");
        std::uint8_t status;
        // Only looked at: a byte below 0x80 is already the first data byte and must stay for d1.
        if (!r.peek(status)) return fail(where() + ": truncated event");
        if (status & 0x80) {
            (void)r.u8(status);
        } else {
            if (!running) return fail(where() + ": data byte without a running status");
            status = running;
        }
        if (status < 0xF0) {
            running = status;
            std::uint8_t kind = status & 0xF0;
            e.channel = status & 0x0F;
            std::uint8_t d1 = 0, d2 = 0;
            if (!r.u8(d1)) return fail(where() + ": truncated channel event");
            // Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other
            // channel events two.
            bool two = kind != 0xC0 && kind != 0xD0;
            if (two && !r.u8(d2)) return fail(where() + ": truncated channel event");
            // Also catches a status byte standing where data is due.
            if ((d1 | d2) & 0x80) return fail(where() + ": data byte above 127");
            switch (kind) {
            case 0x80: e.kind = EventKind::NoteOff, e.key = d1, e.value = d2; break;
            // A note on with velocity 0 stays a NoteOn with value 0.
            case 0x90: e.kind = EventKind::NoteOn, e.key = d1, e.value = d2; break;
            case 0xB0: e.kind = EventKind::Controller, e.key = d1, e.value = d2; break;
            case 0xC0: e.kind = EventKind::Program, e.key = d1; break;
            // Fourteen bits, low seven first: 0x00 0x40 gives 64 << 7 = 8192, the centre.
            case 0xE0: e.kind = EventKind::PitchBend, e.bend = static_cast<std::uint16_t>(d1 | (d2 << 7)); break;
            default: e.kind = EventKind::Other; break;
            }
        } else if (status == 0xFF) {
            // Meta and sysex events cancel running status, so the next event must bring its own
            // status byte.
            running = 0;
            std::uint8_t type;
            std::uint32_t length;
            std::span<const std::uint8_t> body;
            if (!r.u8(type) || !r.vlq(length) || !r.bytes(length, body)) return fail(where() + ": truncated meta event");
            if (type == 0x51) {
                if (body.size() != 3) return fail(where() + ": tempo event of " + std::to_string(body.size()) + " bytes");
                e.tempo = (std::uint32_t{body[0]} << 16) | (std::uint32_t{body[1]} << 8) | body[2];
                if (e.tempo == 0) return fail(where() + ": tempo of 0 microseconds per beat");
                e.kind = EventKind::Tempo;
            } else if (type == 0x03 || type == 0x04) {
                e.kind = type == 0x03 ? EventKind::TrackName : EventKind::InstrumentName;
                e.text.assign(reinterpret_cast<const char*>(body.data()), body.size());
            } else if (type == 0x2F) {
                // Stored here because the break leaves the while loop and skips the push below.
                // Bytes after the marker are ignored; a track without one ends with its data.
                track.events.push_back(std::move(e));
                break; // end of track
            }
        } else if (status == 0xF0 || status == 0xF7) {
            running = 0;
            std::uint32_t length;
            std::span<const std::uint8_t> body;
            if (!r.vlq(length) || !r.bytes(length, body)) return fail(where() + ": truncated sysex event");
        } else {
            return fail(fmt::format("{}: unexpected status byte 0x{:02X}", where(), status));
        }
        // Events of kind Other are kept too: dropping one would lose its delta and shift all later
        // events.
        track.events.push_back(std::move(e));
    }
    return track;
}

} // namespace

std::expected<File, ParseError> parse(std::span<const std::uint8_t> bytes) {
    Reader r(bytes);
    std::span<const std::uint8_t> tag;
    std::uint32_t length = 0;
    if (!r.bytes(4, tag) || std::string_view(reinterpret_cast<const char*>(tag.data()), 4) != "MThd") {
        return fail("not a Standard MIDI File (no MThd header)");
    }
    // At least 6 bytes make header[0] to header[5] valid; a longer header is accepted and its rest
    // skipped.
    if (!r.be(4, length) || length < 6) return fail("header chunk too short");
    std::span<const std::uint8_t> header;
    if (!r.bytes(length, header)) return fail("truncated header chunk");
    File file;
    file.format = static_cast<std::uint16_t>((header[0] << 8) | header[1]);
    std::uint16_t division = static_cast<std::uint16_t>((header[4] << 8) | header[5]);
    if (division & 0x8000) {
        // ticks_per_beat stays 0 here, so callers must test smpte before dividing by it.
        file.smpte = true;
    } else {
        if (division == 0) return fail("division of 0 ticks per beat");
        file.ticks_per_beat = division;
    }
    // Tracks are counted as they are found, not from the header's count; with no chunks the File
    // has no tracks.
    while (!r.done()) {
        if (!r.bytes(4, tag)) return fail("truncated chunk header");
        if (!r.be(4, length)) return fail("truncated chunk length");
        std::span<const std::uint8_t> body;
        if (!r.bytes(length, body)) return fail("chunk longer than the file");
        if (std::string_view(reinterpret_cast<const char*>(tag.data()), 4) != "MTrk") continue; // unknown chunks are skipped
        auto track = parse_track(body, file.tracks.size() + 1);
        if (!track) return std::unexpected(track.error());
        file.tracks.push_back(std::move(*track));
    }
    return file;
}

} // namespace midi_file
