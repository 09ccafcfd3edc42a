// The "Snapshots", "Subtitles" and "Reverb" items: one key or beat and a value per line.
#include <algorithm>
#include <fmt/format.h>

#include "audio/track/text_scan.h"
#include "audio/track/multisong/directives.h"
#include "base/numbers.h"
#include "base/unicode.h"

namespace sulvane {
namespace {

using SfError = section_format::ParseError;

// Runs `read` on every non-blank trimmed line; its error is shown with the item-relative number.
template <class F> std::expected<void, SfError> each_line(std::span<const std::string> lines, F&& read) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto trimmed = trim_ws(lines[i]);
        if (trimmed.empty()) continue;
        Parsed<void> ok = read(trimmed, i + 1);
        if (!ok) return std::unexpected(SfError::in_section(ok.error()));
    }
    return {};
}

// Limits a value to the range 0 to 1, so 1.5 becomes 1 and -0.2 becomes 0.
float clamp_unit(float v) { return v < 0 ? 0.0f : v > 1 ? 1.0f : v; }

} // namespace

std::expected<Snapshot, SfError> Snapshot::parse(std::span<const std::string> lines) {
    Snapshot snapshot;
    auto ok = each_line(lines, [&](std::string_view line, std::size_t n) -> Parsed<void> {
        // The line arrives trimmed, so inner white space means that something follows the name. A
        // lone name is refused here with the expected form instead of later as an invalid empty
        // value.
        if (!has_white_space(line)) return fail(n, "snapshot entry needs '<param> <value>'");
        auto [name, rest] = split_first_ws(line);
        // Written at the start of its line, such a name would read back as a heading.
        if (name.starts_with('#')) return fail(n, fmt::format("a snapshot entry's name cannot begin with '#': '{}'", name));
        auto value = base::parse_f32(rest);
        if (!value) return fail(n, fmt::format("invalid snapshot value '{}'", rest));
        // A name given twice keeps its last value.
        snapshot.values.insert_or_assign(std::string(name), *value);
        return {};
    });
    if (!ok) return std::unexpected(ok.error());
    return snapshot;
}

void Snapshot::serialize(std::string& out) const {
    for (const auto& [name, value] : values) out += fmt::format("{} {}\n", name, format_plain(value));
}

Parsed<Subtitle> parse_subtitle_line(std::string_view line, std::size_t line_number) {
    auto [head, rest] = split_first_ws(line);
    auto beat = parse_float(head, line_number, "subtitle beat");
    if (!beat) return std::unexpected(beat.error());
    // The text may be empty: a line with just a beat is accepted, and serialize writes it back the
    // same way.
    return Subtitle{*beat, std::string(trim_ws(rest))};
}

std::expected<SubtitleTrack, SfError> SubtitleTrack::parse(std::span<const std::string> lines) {
    SubtitleTrack track;
    auto ok = each_line(lines, [&](std::string_view line, std::size_t n) -> Parsed<void> {
        auto s = parse_subtitle_line(line, n);
        if (!s) return std::unexpected(s.error());
        track.lines.push_back(std::move(*s));
        return {};
    });
    if (!ok) return std::unexpected(ok.error());
    // Lines may be written in any order and end up sorted by beat; stability keeps subtitles on
    // the same beat in file order. Plain `<` on floats is no valid sort order once a NaN is
    // present, hence the separate comparison.
    std::stable_sort(track.lines.begin(), track.lines.end(),
                     [](const Subtitle& a, const Subtitle& b) { return base::total_order_less(a.beat, b.beat); });
    return track;
}

void SubtitleTrack::serialize(std::string& out) const {
    for (const auto& s : lines) {
        // Without text the beat stands alone, which avoids a trailing space.
        if (s.text.empty()) {
            out += fmt::format("{}\n", format_number(s.beat));
        } else {
            out += fmt::format("{} {}\n", format_number(s.beat), s.text);
        }
    }
}

// Keys may come in any order, and a key that is left out keeps the preset's initial value. A
// repeated key takes the last value. The value is parsed before the key is looked at, so a line
// wrong in both reports the value.
std::expected<ReverbPreset, SfError> ReverbPreset::parse(std::span<const std::string> lines) {
    ReverbPreset preset;
    auto ok = each_line(lines, [&](std::string_view line, std::size_t n) -> Parsed<void> {
        auto [key, rest] = split_first_ws(line);
        auto value = base::parse_f32(rest);
        if (!value) return fail(n, fmt::format("invalid reverb value '{}'", rest));
        if (key == "room_size") {
            preset.room_size = clamp_unit(*value);
        } else if (key == "decay") {
            preset.decay = clamp_unit(*value);
        } else if (key == "mix") {
            preset.mix = clamp_unit(*value);
        } else if (key == "predelay") {
            // Unlike the other three, this has a lower bound of 0 and no upper one.
            preset.predelay = *value > 0 ? *value : 0.0f;
        } else {
            return fail(n, fmt::format("unknown reverb key '{}'", key));
        }
        return {};
    });
    if (!ok) return std::unexpected(ok.error());
    return preset;
}

// Writes all four keys in a fixed order, whatever their values, so the output does not depend on
// the initial values that parse starts from.
void ReverbPreset::serialize(std::string& out) const {
    out += fmt::format("room_size {}\ndecay {}\nmix {}\npredelay {}\n", format_plain(room_size), format_plain(decay),
                       format_plain(mix), format_plain(predelay));
}

} // namespace sulvane
