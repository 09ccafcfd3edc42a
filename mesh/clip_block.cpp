// Reading one `# Animations` item: the frame rate and the keyframe channels.
#include <fmt/format.h>

#include "base/numbers.h"
#include "base/unicode.h"
#include "mesh/geometry_lines.h"
#include "mesh/item_readers.h"
#include "mesh/names.h"

namespace game_mesh::parser {

namespace {

// Returns a channel with its curve kind chosen but no keys yet; `add_key` later relies on that
// kind to know how many values a key takes.
Result<Channel> open_channel(Args args, std::size_t line) {
    if (args.empty()) return line_error(line, "`@channel` expects `<target>.<property>`");
    std::string_view address = args[0];
    // Splitting at the last dot lets a target contain dots itself: `arm.left.rotation` gives
    // target `arm.left` and property `rotation`.
    auto dot = address.rfind('.');
    if (dot == std::string_view::npos) {
        return line_error(line, fmt::format("`@channel` target `{}` needs a `.<property>` suffix", address));
    }
    Channel channel;
    channel.target = std::string(address.substr(0, dot));
    std::string_view property = address.substr(dot + 1);
    // Index of the interpolation mode: 1 after the address, or 2 for a morph, whose target name
    // comes in between, as in `face.morph smile linear`.
    std::size_t next = 1;
    if (property == "translation") {
        channel.curve.kind = Curve::Translation{};
    } else if (property == "rotation") {
        channel.curve.kind = Curve::Rotation{};
    } else if (property == "scale") {
        channel.curve.kind = Curve::Scale{};
    } else if (property == "morph") {
        if (args.size() < 2) return line_error(line, "`@channel <target>.morph` expects a morph-target name");
        channel.curve.kind = Curve::Morph{std::string(args[1]), {}};
        next = 2;
    } else {
        return line_error(line, fmt::format("unknown channel property `{}`", property));
    }
    if (args.size() <= next) return line_error(line, "`@channel` expects an interpolation mode");
    if (args[next] == "step") {
        channel.interpolation = Interpolation::Step;
    } else if (args[next] == "linear") {
        channel.interpolation = Interpolation::Linear;
    } else {
        return line_error(
            line, fmt::format("expected an interpolation mode (step/linear), found `{}`", args[next]));
    }
    return channel;
}

// Keys are appended in file order without sorting, and sampling searches them by time, so a
// channel's `k` lines have to be written in rising time. The time is in frames, which `@fps` turns
// into seconds.
Result<void> add_key(Channel& channel, Args args, std::size_t line) {
    if (args.empty()) return missing(line, "keyframe time");
    auto time = base::parse_f32(args[0]);
    if (!time) return unreadable(line, "keyframe time", args[0]);
    // Values are parsed before they are counted, so an unreadable number is reported ahead of a
    // wrong count.
    auto values = floats(line, args.subspan(1));
    if (!values) return std::unexpected(std::move(values.error()));
    auto& v = *values;
    return std::visit(
        [&](auto& curve) -> Result<void> {
            using C = std::decay_t<decltype(curve)>;
            // The test is made at compile time because the key's value type differs by curve: a
            // rotor, a single float or a Vec3.
            if constexpr (std::is_same_v<C, Curve::Rotation>) {
                if (v.size() != 4) return line_error(line, "rotation keyframe expects 4 values");
                curve.keys.push_back({*time, make_rotor(v[0], v[1], v[2], v[3])});
            } else if constexpr (std::is_same_v<C, Curve::Morph>) {
                if (v.size() != 1) return line_error(line, "morph keyframe expects 1 value");
                curve.keys.push_back({*time, v[0]});
            } else {
                if (v.size() != 3) return line_error(line, "translation/scale keyframe expects 3 values");
                curve.keys.push_back({*time, Vec3{v[0], v[1], v[2]}});
            }
            return {};
        },
        channel.curve.kind);
}

} // namespace

// `current` holds the open channel, which collects `k` lines until the next `@channel` or the end
// of the item moves it into the clip. The first error ends the reading and no partial clip is
// returned.
Result<Animation> parse_clip(std::string name, std::span<const NumberedLine> lines) {
    Animation clip;
    clip.name = std::move(name);
    std::optional<Channel> current;
    for (const auto& directive : detail::directives(lines)) {
        const std::size_t line = directive.line;
        const std::string_view keyword = directive.keyword();
        const Args args = directive.args();
        // The rate belongs to the whole clip, so the directive may stand before or after the
        // channels; if repeated, the last one counts. Without it the clip keeps the default rate
        // of `Animation`.
        if (keyword == "@fps") {
            if (args.empty()) return missing(line, "@fps rate");
            auto rate = base::parse_f32(args[0]);
            if (!rate) return unreadable(line, "@fps rate", args[0]);
            clip.fps = *rate;
        } else if (keyword == "@channel") {
            if (current) clip.channels.push_back(std::move(*current));
            // Moving the value out leaves the optional engaged, so it is emptied explicitly.
            current.reset();
            auto channel = open_channel(args, line);
            if (!channel) return std::unexpected(std::move(channel.error()));
            current = std::move(*channel);
        } else if (keyword == "k") {
            if (!current) return line_error(line, "keyframe `k` before any `@channel`");
            if (auto ok = add_key(*current, args, line); !ok) return std::unexpected(std::move(ok.error()));
        } else {
            // The name is read from the clip because `name` was moved from above.
            return line_error(line, fmt::format("unexpected `{}` in animation `{}`", keyword, clip.name));
        }
    }
    // No further `@channel` follows the last one to store it, so without this step its keys would
    // be lost. A channel without keys is stored too; both samplers pass over its curve.
    if (current) clip.channels.push_back(std::move(*current));
    return clip;
}

} // namespace game_mesh::parser
