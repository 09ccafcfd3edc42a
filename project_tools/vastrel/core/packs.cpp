#include "project_tools/vastrel/core/packs.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <system_error>

namespace vastrel_core::packs {

namespace {

constexpr std::size_t id_size = 20;
constexpr std::size_t fanout_at = 8, fanout_size = 256 * 4;

std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

const unsigned char* bytes_of(const base::MappedFile& f) {
    return reinterpret_cast<const unsigned char*>(f.bytes().data());
}

} // namespace

struct Packs::Inflater {
    z_stream z{};
    bool ready = false;
    Inflater() { ready = inflateInit(&z) == Z_OK; }
    ~Inflater() {
        if (ready) inflateEnd(&z);
    }
};

Packs::Packs(const std::filesystem::path& objects) : inflater_(std::make_unique<Inflater>()) {
    std::error_code ec;
    const auto folder = objects / "pack";
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& path = it->path();
        if (path.extension() != ".idx") continue;
        auto index = base::MappedFile::open(path, std::numeric_limits<std::size_t>::max());
        auto data = base::MappedFile::open(std::filesystem::path(path).replace_extension(".pack"),
                                           std::numeric_limits<std::size_t>::max());
        if (!index || !data) continue;
        const unsigned char* p = bytes_of(*index);
        const std::size_t size = index->bytes().size();
        if (size < fanout_at + fanout_size || std::memcmp(p, "\377tOc", 4) != 0 || be32(p + 4) != 2) continue;
        const std::uint32_t count = be32(p + fanout_at + 255 * 4);
        // Ids, checksums and offsets, then the pack's and the index's own checksums.
        if (size < fanout_at + fanout_size + std::size_t{count} * (id_size + 8) + 2 * id_size) continue;
        // A header of 12 bytes and the checksum the pack ends with, or the reads below would run past it.
        if (data->bytes().size() < 12 + id_size || std::memcmp(bytes_of(*data), "PACK", 4) != 0) continue;
        packs_.push_back({std::move(*index), std::move(*data), count});
    }
}

Packs::Packs(Packs&&) noexcept = default;
Packs& Packs::operator=(Packs&&) noexcept = default;
Packs::~Packs() = default;

std::optional<std::uint64_t> Packs::offset_in(const Pack& pack, const Oid& id) const {
    const unsigned char* p = bytes_of(pack.index);
    const std::size_t size = pack.index.bytes().size();
    const unsigned char first = id.bytes[0];
    std::uint32_t lo = first == 0 ? 0 : be32(p + fanout_at + (first - 1u) * 4);
    std::uint32_t hi = be32(p + fanout_at + first * 4u);
    if (hi > pack.count || lo > hi) return std::nullopt;
    const unsigned char* ids = p + fanout_at + fanout_size;
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        const int c = std::memcmp(ids + std::size_t{mid} * id_size, id.bytes.data(), id_size);
        if (c == 0) {
            const unsigned char* offsets = ids + std::size_t{pack.count} * (id_size + 4);
            const std::uint32_t small = be32(offsets + std::size_t{mid} * 4);
            if (!(small & 0x80000000u)) return small;
            // Past 2 GiB: an index into the table of large offsets.
            const std::size_t at = std::size_t{pack.count} * (id_size + 8) + fanout_at + fanout_size +
                                   std::size_t{small & 0x7fffffffu} * 8;
            if (at + 8 > size - 2 * id_size) return std::nullopt;
            return std::uint64_t{be32(p + at)} << 32 | be32(p + at + 4);
        }
        if (c < 0) lo = mid + 1;
        else hi = mid;
    }
    return std::nullopt;
}

std::optional<std::string_view> Packs::commit(const Oid& id) {
    if (!inflater_->ready) return std::nullopt;
    for (const Pack& pack : packs_) {
        const auto offset = offset_in(pack, id);
        if (!offset) continue;
        const unsigned char* data = bytes_of(pack.data);
        // The pack ends with its checksum.
        const std::size_t end = pack.data.bytes().size() - id_size;
        if (*offset < 12 || *offset >= end) return std::nullopt;
        std::size_t at = static_cast<std::size_t>(*offset);
        // Type and size: three bits and four, then seven bits a byte while the top bit is set.
        unsigned char c = data[at++];
        const unsigned type = (c >> 4) & 7;
        std::uint64_t size = c & 15;
        for (unsigned shift = 4; c & 0x80; shift += 7) {
            if (at >= end || shift > 56) return std::nullopt;
            c = data[at++];
            size |= std::uint64_t{c & 0x7fu} << shift;
        }
        // Anything but a whole commit (a delta above all) is the reader's to read.
        if (type != 1 || size > (std::uint64_t{1} << 24)) return std::nullopt;
        // zlib decodes in its fast loop only while 258 bytes of room are left, so the room is that
        // much larger than the commit.
        buffer_.resize(static_cast<std::size_t>(size) + 258);
        z_stream& z = inflater_->z;
        if (inflateReset(&z) != Z_OK) return std::nullopt;
        z.next_in = const_cast<unsigned char*>(data + at);
        z.avail_in = static_cast<uInt>(std::min<std::size_t>(end - at, std::numeric_limits<uInt>::max()));
        // A stream of another length than the stated size is refused.
        z.next_out = reinterpret_cast<unsigned char*>(buffer_.data());
        z.avail_out = static_cast<uInt>(buffer_.size());
        const int rc = inflate(&z, Z_FINISH);
        if (rc != Z_STREAM_END || z.total_out != size) return std::nullopt;
        return std::string_view(buffer_).substr(0, static_cast<std::size_t>(size));
    }
    return std::nullopt;
}

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '\v'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// Each byte's value as a hexadecimal digit, 16 for any other byte.
constexpr auto hex_digits = [] {
    std::array<unsigned char, 256> t{};
    t.fill(16);
    for (int c = 0; c < 10; ++c) t['0' + c] = static_cast<unsigned char>(c);
    for (int c = 0; c < 6; ++c) t['a' + c] = t['A' + c] = static_cast<unsigned char>(10 + c);
    return t;
}();

// One "<key> <40 hexadecimal digits>\n" line.
bool id_line(std::string_view& rest, std::string_view key, Oid& out) {
    if (rest.size() < key.size() + 41 || !rest.starts_with(key) || rest[key.size() + 40] != '\n') return false;
    const auto* hex = reinterpret_cast<const unsigned char*>(rest.data() + key.size());
    for (std::size_t i = 0; i < 20; ++i) {
        const unsigned a = hex_digits[hex[2 * i]], b = hex_digits[hex[2 * i + 1]];
        if ((a | b) & 16) return false;
        out.bytes[i] = static_cast<unsigned char>(a * 16 + b);
    }
    rest.remove_prefix(key.size() + 41);
    return true;
}

struct Signature {
    std::string_view name;
    std::int64_t time = 0;
    int offset = 0;
};

// "<key>name <mail> seconds +hhmm\n", with one '<' and one '>'.
std::optional<Signature> signature_line(std::string_view& rest, std::string_view key) {
    const std::size_t eol = rest.find('\n');
    if (eol == std::string_view::npos || !rest.starts_with(key)) return std::nullopt;
    const std::string_view line = rest.substr(key.size(), eol - key.size());
    const std::size_t open = line.find('<'), close = line.find('>');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open ||
        line.find('<', open + 1) != std::string_view::npos || line.find('>', close + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view when = line.substr(close + 1);
    if (!when.starts_with(' ')) return std::nullopt;
    when.remove_prefix(1);
    const std::size_t space = when.find(' ');
    if (space == 0 || space == std::string_view::npos || space > 18 || when.size() != space + 6) return std::nullopt;
    Signature s;
    for (char c : when.substr(0, space)) {
        if (c < '0' || c > '9') return std::nullopt;
        s.time = s.time * 10 + (c - '0');
    }
    const char sign = when[space + 1];
    if (sign != '+' && sign != '-') return std::nullopt;
    int zone = 0;
    for (char c : when.substr(space + 2)) {
        if (c < '0' || c > '9') return std::nullopt;
        zone = zone * 10 + (c - '0');
    }
    // An offset past what any zone has counts as none, as the reader takes it.
    const int hours = zone / 100, minutes = zone % 100;
    if (hours <= 14 && minutes <= 59) s.offset = (sign == '-' ? -1 : 1) * (hours * 60 + minutes);
    s.name = trimmed(line.substr(0, open));
    rest.remove_prefix(eol + 1);
    return s;
}

// The reader's summary: the first paragraph, a run of white space that holds a line break as one
// space, other runs as they are, none at the end; up to a NUL byte.
std::string summary_of(std::string_view message) {
    while (!message.empty() && message.front() == '\n') message.remove_prefix(1);
    message = message.substr(0, message.find('\0'));
    std::string out;
    std::size_t space = std::string_view::npos;
    bool space_has_newline = false;
    for (std::size_t i = 0; i < message.size(); ++i) {
        const char c = message[i];
        if (c == '\n') {
            if (i + 1 == message.size() || message[i + 1] == '\n') break;
            std::size_t next = i + 1;
            while (next < message.size() && is_space(message[next]) && message[next] != '\n') ++next;
            if (next == message.size() || message[next] == '\n') break;
        }
        if (is_space(c)) {
            if (space == std::string_view::npos) {
                space = i;
                space_has_newline = false;
            }
            space_has_newline |= c == '\n';
        } else {
            if (space != std::string_view::npos) {
                if (space_has_newline) out += ' ';
                else out.append(message.substr(space, i - space));
                space = std::string_view::npos;
            }
            out += c;
        }
    }
    return out;
}

} // namespace

std::optional<Header> parse(std::string_view commit) {
    std::string_view rest = commit;
    Header h;
    Oid id;
    if (!id_line(rest, "tree ", h.tree)) return std::nullopt;
    while (rest.starts_with("parent ")) {
        if (!id_line(rest, "parent ", id)) return std::nullopt;
        h.parents.push_back(id);
    }
    const auto author = signature_line(rest, "author ");
    if (!author || rest.starts_with("author ")) return std::nullopt;
    const auto committer = signature_line(rest, "committer ");
    if (!committer) return std::nullopt;
    h.author = std::string(author->name);
    h.author_time = author->time;
    h.author_offset = author->offset;
    h.time = committer->time;
    // Further header lines up to the blank line; the message is what follows it.
    std::size_t at = commit.size() - rest.size();
    while (at < commit.size() && !(commit[at - 1] == '\n' && commit[at] == '\n')) {
        const std::size_t eol = commit.find('\n', at);
        at = eol == std::string_view::npos ? commit.size() : eol + 1;
    }
    if (at < commit.size()) h.summary = summary_of(commit.substr(at + 1));
    return h;
}

} // namespace vastrel_core::packs
