/*
 * Turns the raw lines of path and animation items into typed values, and a stroke back into text.
 * Path::parse picks the reader by a line's first word; read_stroke and read_draw answer only with
 * a value or nothing, and the caller adds the faulty text and line number. Animation::from_block
 * runs parse_frame on each nested block and stops at the first error. Points are still names here,
 * kept as strings and not looked up.
 */
#include "shapes/model/sections.h"

#include <fmt/format.h>

#include "base/numbers.h"
#include "base/unicode.h"
#include "shapes/model/parse.h"
#include "shapes/model/words.h"
#include "shapes/model/write.h"

namespace game_shapes::sections {

std::string PathError::message() const {
    switch (kind) {
    case Kind::Fill: return fmt::format("invalid fill color '{}'", text);
    case Kind::Stroke: return fmt::format("invalid stroke '{}'", text);
    case Kind::Draw: return fmt::format("invalid draw spec '{}'", text);
    case Kind::Unknown: break;
    }
    return fmt::format("unknown path line '{}'", text);
}

std::string AnimationError::message() const {
    switch (kind) {
    case Kind::MissingDuration: return "frame has no 'duration' line";
    case Kind::Duration: return fmt::format("invalid duration '{}'", text);
    case Kind::Line: break;
    }
    return fmt::format("invalid frame line '{}'", text);
}

namespace {

// Reads a colour and a width, then option and value pairs in any order. A later pair replaces what
// an earlier one set: "cap butt cap-end square" gives a butt start and a square end, the reverse
// order gives butt at both ends.
std::optional<Stroke> read_stroke(std::string_view rest) {
    const auto words = base::split_white_space(rest);
    if (words.size() < 2) return std::nullopt;
    auto color = Color::from_str(words[0]);
    auto width = base::parse_f32(words[1]);
    if (!color || !width) return std::nullopt;
    // Round is the start value for caps and join because write_stroke leaves that word out;
    // another default here would change strokes that are written and read again.
    Stroke stroke{*color, *width, LineCap::Round, LineCap::Round, LineJoin::Round};
    for (std::size_t i = 2; i < words.size(); i += 2) {
        // An option without a value fails the whole stroke: "red 2 cap" has three words, so at i =
        // 2 there is no words[3].
        if (i + 1 >= words.size()) return std::nullopt;
        const std::string_view option = words[i], value = words[i + 1];
        if (option == "join") {
            auto join = parse_line_join(value);
            if (!join) return std::nullopt;
            stroke.join = *join;
            continue;
        }
        auto cap = parse_line_cap(value);
        if (!cap) return std::nullopt;
        if (option == "cap") {
            stroke.cap_start = stroke.cap_end = *cap;
        } else if (option == "cap-start") {
            stroke.cap_start = *cap;
        } else if (option == "cap-end") {
            stroke.cap_end = *cap;
        } else {
            return std::nullopt;
        }
    }
    return stroke;
}

// Walks the words with one cursor: a letter, then as many point names as it takes. "M a Q b c Z"
// gives a Move to a, a Quad with control b and end c, and a Close. Text without words gives an
// empty list, not none.
std::optional<std::vector<DrawCommand>> read_draw(std::string_view rest) {
    std::vector<DrawCommand> commands;
    std::size_t pos = 0;
    // Takes the next word as a name whatever it is, so a point called Z is an operand here and not
    // a Close.
    auto name = [&]() -> std::optional<std::string> {
        const std::string_view word = words::next_word(rest, pos);
        if (word.empty()) return std::nullopt;
        return std::string(word);
    };
    for (;;) {
        const std::string_view letter = words::next_word(rest, pos);
        if (letter.empty()) break;
        if (letter == "Z") {
            commands.push_back({DrawCommand::Close{}});
            continue;
        }
        if (letter == "M" || letter == "L") {
            auto to = name();
            if (!to) return std::nullopt;
            if (letter == "M") {
                commands.push_back({DrawCommand::Move{std::move(*to)}});
            } else {
                commands.push_back({DrawCommand::Line{std::move(*to)}});
            }
        } else if (letter == "Q") {
            // Each call moves pos, so the order of these statements is the order of the words in
            // the text.
            auto control = name();
            auto to = name();
            if (!control || !to) return std::nullopt;
            commands.push_back({DrawCommand::Quad{std::move(*control), std::move(*to)}});
        } else if (letter == "C") {
            auto c1 = name();
            auto c2 = name();
            auto to = name();
            if (!c1 || !c2 || !to) return std::nullopt;
            commands.push_back({DrawCommand::Cubic{std::move(*c1), std::move(*c2), std::move(*to)}});
        } else {
            return std::nullopt;
        }
    }
    return commands;
}

} // namespace

// A part whose keyword is absent stays unset, so a caller can tell it from a given one. A repeated
// keyword replaces the earlier value.
std::expected<Path, ParseError> Path::parse(std::span<const std::string> lines) {
    Path path;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string_view line = base::trim(lines[n]);
        if (line.empty()) continue;
        const auto [keyword, rest] = base::split_first_white_space(line);
        // Counts from 1 over the raw lines, so skipped blank lines still count.
        auto fail = [&, line_number = n + 1](PathError::Kind kind, std::string_view text) {
            return std::unexpected(ParseError::at_line(line_number, PathError{kind, std::string(text)}));
        };
        if (keyword == "fill") {
            auto color = Color::from_str(rest);
            if (!color) return fail(PathError::Kind::Fill, rest);
            path.fill = *color;
        } else if (keyword == "stroke") {
            auto stroke = read_stroke(rest);
            if (!stroke) return fail(PathError::Kind::Stroke, rest);
            path.stroke = *stroke;
        } else if (keyword == "draw") {
            auto draw = read_draw(rest);
            if (!draw) return fail(PathError::Kind::Draw, rest);
            path.draw = std::move(*draw);
        } else {
            return fail(PathError::Kind::Unknown, line);
        }
    }
    return path;
}

// The first word decides: "duration" is the time line and anything else names a point, so a point
// called duration cannot be moved in a frame. Words after the needed ones are ignored, and a point
// listed twice gives two entries in text order.
std::expected<AnimationFrame, ParseError> parse_frame(const section_format::Instance& block) {
    AnimationFrame frame;
    frame.label = block.name;
    // Optional, so that a written 0 differs from a missing line; the default in frame.duration
    // could not show that.
    std::optional<float> duration;
    auto fail = [&](AnimationError::Kind kind, std::string_view text) {
        return std::unexpected(ParseError::at_line(block.first_line, AnimationError{kind, std::string(text)}));
    };
    for (const auto& raw : block.lines) {
        const std::string_view line = base::trim(raw);
        if (line.empty()) continue;
        const auto words = base::split_white_space(line);
        if (words[0] == "duration") {
            if (words.size() < 2) return fail(AnimationError::Kind::Duration, line);
            auto value = base::parse_f32(words[1]);
            if (!value) return fail(AnimationError::Kind::Duration, words[1]);
            duration = *value;
            continue;
        }
        if (words.size() < 3) return fail(AnimationError::Kind::Line, line);
        auto x = parse::coordinate(words[1], false);
        auto y = parse::coordinate(words[2], true);
        if (!x || !y) return fail(AnimationError::Kind::Line, line);
        frame.entries.push_back({std::string(words[0]), Vector{x->value, y->value}, PointAnchor{x->edge, y->edge}});
    }
    if (!duration) return fail(AnimationError::Kind::MissingDuration, "");
    frame.duration = *duration;
    return frame;
}

std::expected<Animation, ParseError> Animation::from_block(const section_format::Instance& block) {
    Animation animation;
    animation.frames.reserve(block.children.size());
    for (const auto& child : block.children) {
        auto frame = parse_frame(child);
        if (!frame) return std::unexpected(std::move(frame).error());
        animation.frames.push_back(std::move(*frame));
    }
    return animation;
}

std::string write_stroke(const Stroke& stroke) {
    std::string out = "stroke ";
    out += write::color(stroke.color);
    out += ' ';
    base::append_f32(out, stroke.width);
    // Writes a pair only when its word is not round, the value read_stroke starts from: a round
    // start with a square end gives just " cap-end square".
    auto option = [&](std::string_view name, std::string_view word) {
        if (word == "round") return;
        out += ' ';
        out += name;
        out += ' ';
        out += word;
    };
    if (stroke.cap_start == stroke.cap_end) {
        option("cap", to_string(stroke.cap_start));
    } else {
        option("cap-start", to_string(stroke.cap_start));
        option("cap-end", to_string(stroke.cap_end));
    }
    option("join", to_string(stroke.join));
    out += '\n';
    return out;
}

} // namespace game_shapes::sections
