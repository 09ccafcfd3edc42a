// The small languages inside SVG attributes: numbers, colours, transform lists and path data.
#include "platform/svg/syntax.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>

namespace svg {

// The inner transform acts first and its offset is carried through this one's columns.
// translate(10, 0) * scale(2, 2) has a = d = 2 and e = 10, so it sends (1, 1) to (12, 2); the
// other order would give (22, 2).
Transform Transform::operator*(const Transform& m) const {
    return {a * m.a + c * m.b,     b * m.a + d * m.b,     a * m.c + c * m.d,
            b * m.c + d * m.d,     a * m.e + c * m.f + e, b * m.e + d * m.f + f};
}

namespace syntax {

// A fixed ASCII set, so the result does not depend on the locale as std::isspace does.
bool is_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f'; }

// The result is a view into the caller's characters and must not outlive them.
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// Changes A to Z and leaves other bytes as they are, so UTF-8 sequences come through whole.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

// Comparing the sizes first spares the two lowered copies when the lengths differ.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && lower(a) == lower(b);
}

// Takes a run of spaces and commas as one gap, so "1,,2" reads as the two numbers 1 and 2.
void Scanner::skip_separators() {
    while (pos < text.size() && (is_space(text[pos]) || text[pos] == ',')) ++pos;
}

// Stops at a comma, unlike skip_separators. parse_color uses it to find a percent sign that
// belongs to the number just read.
void Scanner::skip_spaces() {
    while (pos < text.size() && is_space(text[pos])) ++pos;
}

// Finds the end of the token by hand first and then hands exactly that range to from_chars. The
// token ends at the first character that cannot continue it, so "10-20" gives 10 then -20, and
// "1.5.5" gives 1.5 then .5. When the text holds no number, pos has moved past the separators but
// not into the text after them.
std::optional<float> Scanner::number() {
    skip_separators();
    std::size_t p = pos;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
    const std::size_t digits_start = p;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') ++p;
    if (p < text.size() && text[p] == '.') {
        ++p;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9') ++p;
    }
    // Refuses a missing number, a lone sign and a lone point; "5." and ".5" both pass.
    if (p == digits_start || (p == digits_start + 1 && text[digits_start] == '.')) return std::nullopt;
    // The exponent is taken when a digit follows it, with or without a sign. Otherwise the e stays
    // unread, so "2em" yields 2 and leaves "em" for parse_length to match as a unit.
    if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
        std::size_t q = p + 1;
        if (q < text.size() && (text[q] == '+' || text[q] == '-')) ++q;
        if (q < text.size() && text[q] >= '0' && text[q] <= '9') {
            while (q < text.size() && text[q] >= '0' && text[q] <= '9') ++q;
            p = q;
        }
    }
    // pos is still at the token's start here, and the check above ensures at least one character
    // lies before p, so text[begin] is in range.
    std::size_t begin = pos;
    if (text[begin] == '+') ++begin; // from_chars takes no plus sign
    float value = 0;
    auto [end, ec] = std::from_chars(text.data() + begin, text.data() + p, value);
    // A well-formed number outside the float range is not refused here: the token counts as read
    // and value holds whatever from_chars left in it. A non-finite value is turned down below, so
    // callers can compute with the result without testing for infinity or NaN.
    if (ec != std::errc() && ec != std::errc::result_out_of_range) return std::nullopt;
    pos = p;
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// Reads a single character, because arc flags may be written without a gap: in "0110" two calls
// give false and true, and number() then reads 10.
std::optional<bool> Scanner::flag() {
    skip_separators();
    if (pos < text.size() && (text[pos] == '0' || text[pos] == '1')) return text[pos++] == '1';
    return std::nullopt;
}

// The whole text must be one number; anything left after it, such as a unit, makes the result
// empty.
std::optional<float> parse_number(std::string_view text) {
    Scanner s{trim(text)};
    auto v = s.number();
    if (!v || s.pos != s.text.size()) return std::nullopt;
    return v;
}

// The unit must follow the number directly and in lower case: "10px" is accepted, while "10 px"
// and "10PX" match no entry and give nothing.
std::optional<Length> parse_length(std::string_view text) {
    Scanner s{trim(text)};
    auto v = s.number();
    if (!v) return std::nullopt;
    const std::string_view unit = s.text.substr(s.pos);
    static constexpr std::pair<std::string_view, Length::Unit> units[] = {
        {"", Length::Unit::None}, {"px", Length::Unit::Px}, {"pt", Length::Unit::Pt}, {"pc", Length::Unit::Pc},
        {"mm", Length::Unit::Mm}, {"cm", Length::Unit::Cm}, {"in", Length::Unit::In}, {"em", Length::Unit::Em},
        {"ex", Length::Unit::Ex}, {"%", Length::Unit::Percent}};
    for (const auto& [name, u] : units)
        if (unit == name) return Length{*v, u};
    return std::nullopt;
}

// Turns a length into user units at 96 to the inch: 12pt becomes 16, 25.4mm becomes 96. The caller
// picks `reference`, the size a percentage is taken of, so 50% with a reference of 200 is 100. An
// ex counts as half the font size.
float Length::resolve(float reference, float font_size) const {
    switch (unit) {
    case Unit::None:
    case Unit::Px: return value;
    case Unit::Pt: return value * 4.0f / 3.0f;
    case Unit::Pc: return value * 16.0f;
    case Unit::Mm: return value * 96.0f / 25.4f;
    case Unit::Cm: return value * 96.0f / 2.54f;
    case Unit::In: return value * 96.0f;
    case Unit::Em: return value * font_size;
    case Unit::Ex: return value * font_size / 2.0f;
    case Unit::Percent: return value * reference / 100.0f;
    }
    return value;
}

namespace {

// `rgb` packs the channels as 0xRRGGBB. The lookup is a linear scan for an exact match, so names
// must be in lower case, but their order is free.
struct NamedColor {
    std::string_view name;
    std::uint32_t rgb;
};

// The CSS colour keywords.
constexpr NamedColor named_colors[] = {
    {"aliceblue", 0xf0f8ff}, {"antiquewhite", 0xfaebd7}, {"aqua", 0x00ffff}, {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff}, {"beige", 0xf5f5dc}, {"bisque", 0xffe4c4}, {"black", 0x000000},
    {"blanchedalmond", 0xffebcd}, {"blue", 0x0000ff}, {"blueviolet", 0x8a2be2}, {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887}, {"cadetblue", 0x5f9ea0}, {"chartreuse", 0x7fff00}, {"chocolate", 0xd2691e},
    {"coral", 0xff7f50}, {"cornflowerblue", 0x6495ed}, {"cornsilk", 0xfff8dc}, {"crimson", 0xdc143c},
    {"cyan", 0x00ffff}, {"darkblue", 0x00008b}, {"darkcyan", 0x008b8b}, {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9}, {"darkgreen", 0x006400}, {"darkgrey", 0xa9a9a9}, {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b}, {"darkolivegreen", 0x556b2f}, {"darkorange", 0xff8c00}, {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000}, {"darksalmon", 0xe9967a}, {"darkseagreen", 0x8fbc8f}, {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f}, {"darkslategrey", 0x2f4f4f}, {"darkturquoise", 0x00ced1},
    {"darkviolet", 0x9400d3}, {"deeppink", 0xff1493}, {"deepskyblue", 0x00bfff}, {"dimgray", 0x696969},
    {"dimgrey", 0x696969}, {"dodgerblue", 0x1e90ff}, {"firebrick", 0xb22222}, {"floralwhite", 0xfffaf0},
    {"forestgreen", 0x228b22}, {"fuchsia", 0xff00ff}, {"gainsboro", 0xdcdcdc}, {"ghostwhite", 0xf8f8ff},
    {"gold", 0xffd700}, {"goldenrod", 0xdaa520}, {"gray", 0x808080}, {"grey", 0x808080}, {"green", 0x008000},
    {"greenyellow", 0xadff2f}, {"honeydew", 0xf0fff0}, {"hotpink", 0xff69b4}, {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082}, {"ivory", 0xfffff0}, {"khaki", 0xf0e68c}, {"lavender", 0xe6e6fa},
    {"lavenderblush", 0xfff0f5}, {"lawngreen", 0x7cfc00}, {"lemonchiffon", 0xfffacd}, {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080}, {"lightcyan", 0xe0ffff}, {"lightgoldenrodyellow", 0xfafad2},
    {"lightgray", 0xd3d3d3}, {"lightgreen", 0x90ee90}, {"lightgrey", 0xd3d3d3}, {"lightpink", 0xffb6c1},
    {"lightsalmon", 0xffa07a}, {"lightseagreen", 0x20b2aa}, {"lightskyblue", 0x87cefa},
    {"lightslategray", 0x778899}, {"lightslategrey", 0x778899}, {"lightsteelblue", 0xb0c4de},
    {"lightyellow", 0xffffe0}, {"lime", 0x00ff00}, {"limegreen", 0x32cd32}, {"linen", 0xfaf0e6},
    {"magenta", 0xff00ff}, {"maroon", 0x800000}, {"mediumaquamarine", 0x66cdaa}, {"mediumblue", 0x0000cd},
    {"mediumorchid", 0xba55d3}, {"mediumpurple", 0x9370db}, {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee}, {"mediumspringgreen", 0x00fa9a}, {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585}, {"midnightblue", 0x191970}, {"mintcream", 0xf5fffa}, {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5}, {"navajowhite", 0xffdead}, {"navy", 0x000080}, {"oldlace", 0xfdf5e6},
    {"olive", 0x808000}, {"olivedrab", 0x6b8e23}, {"orange", 0xffa500}, {"orangered", 0xff4500},
    {"orchid", 0xda70d6}, {"palegoldenrod", 0xeee8aa}, {"palegreen", 0x98fb98}, {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093}, {"papayawhip", 0xffefd5}, {"peachpuff", 0xffdab9}, {"peru", 0xcd853f},
    {"pink", 0xffc0cb}, {"plum", 0xdda0dd}, {"powderblue", 0xb0e0e6}, {"purple", 0x800080},
    {"rebeccapurple", 0x663399}, {"red", 0xff0000}, {"rosybrown", 0xbc8f8f}, {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513}, {"salmon", 0xfa8072}, {"sandybrown", 0xf4a460}, {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee}, {"sienna", 0xa0522d}, {"silver", 0xc0c0c0}, {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd}, {"slategray", 0x708090}, {"slategrey", 0x708090}, {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f}, {"steelblue", 0x4682b4}, {"tan", 0xd2b48c}, {"teal", 0x008080},
    {"thistle", 0xd8bfd8}, {"tomato", 0xff6347}, {"turquoise", 0x40e0d0}, {"violet", 0xee82ee},
    {"wheat", 0xf5deb3}, {"white", 0xffffff}, {"whitesmoke", 0xf5f5f5}, {"yellow", 0xffff00},
    {"yellowgreen", 0x9acd32},
};

// Gives -1 for a character that is not a hex digit, which parse_color tests for.
int hex_digit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// Rounds before clamping, so 127.5 becomes 128, 300 becomes 255 and -5 becomes 0. Without the
// clamp the cast of an out-of-range float would be undefined.
std::uint8_t channel(float v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)); }

} // namespace

} // namespace syntax

// Accepts hex notation, rgb()/rgba() and the keywords, ignoring case. Words outside the table,
// such as "none" or "currentColor", give nothing, so a caller has to handle them itself.
std::optional<Color> parse_color(std::string_view input) {
    using namespace syntax;
    const std::string_view text = trim(input);
    if (text.empty()) return std::nullopt;
    if (text[0] == '#') {
        const std::string_view hex = text.substr(1);
        int d[8];
        // Fills at most eight digits; a longer text gets past the loop but matches none of the
        // sizes below. Each size branch reads only digits this loop has set.
        for (std::size_t i = 0; i < hex.size() && i < 8; ++i)
            if ((d[i] = hex_digit(hex[i])) < 0) return std::nullopt;
        // One digit stands for a doubled pair, and d * 16 + d is d * 17: f gives 255 and 8 gives
        // 136. A fourth digit must be valid hex but is dropped, since Color holds no alpha; the
        // eight-digit form below does the same with its last pair.
        if (hex.size() == 3 || hex.size() == 4)
            return Color{static_cast<std::uint8_t>(d[0] * 17), static_cast<std::uint8_t>(d[1] * 17),
                         static_cast<std::uint8_t>(d[2] * 17)};
        if (hex.size() == 6 || hex.size() == 8)
            return Color{static_cast<std::uint8_t>(d[0] * 16 + d[1]), static_cast<std::uint8_t>(d[2] * 16 + d[3]),
                         static_cast<std::uint8_t>(d[4] * 16 + d[5])};
        return std::nullopt;
    }
    const std::string name = lower(text);
    if (name.starts_with("rgb(") || name.starts_with("rgba(")) {
        if (name.back() != ')') return std::nullopt;
        // The scanner views `name`, the lowered copy, which therefore has to stay alive until the
        // channels are read.
        Scanner s{std::string_view(name).substr(name.find('(') + 1)};
        float v[3];
        for (float& c : v) {
            auto n = s.number();
            if (!n) return std::nullopt;
            c = *n;
            s.skip_spaces();
            if (s.pos < s.text.size() && s.text[s.pos] == '%') {
                // Brings a percentage to the 0..255 scale: 50% becomes 127.5, which channel()
                // rounds to 128. The test runs per channel, so plain numbers and percentages may
                // be mixed.
                c = c * 255.0f / 100.0f;
                ++s.pos;
            }
        }
        // What follows the third value, such as an alpha, is not read.
        return Color{channel(v[0]), channel(v[1]), channel(v[2])};
    }
    for (const auto& named : named_colors)
        if (named.name == name)
            return Color{static_cast<std::uint8_t>(named.rgb >> 16), static_cast<std::uint8_t>(named.rgb >> 8),
                         static_cast<std::uint8_t>(named.rgb)};
    return std::nullopt;
}

// Reads one `name(arguments)` per turn and multiplies it onto the result. Empty text gives the
// identity, while one unknown name, wrong argument count or missing parenthesis discards the whole
// list rather than the single entry.
std::optional<Transform> parse_transform(std::string_view text) {
    using namespace syntax;
    Scanner s{text};
    Transform result;
    for (;;) {
        s.skip_separators();
        if (s.pos >= s.text.size()) return result;
        const std::size_t open = s.text.find('(', s.pos);
        if (open == std::string_view::npos) return std::nullopt;
        // Trimming allows a space before the parenthesis, as in "rotate (45)". Names are compared
        // with their case, so "skewx" is refused.
        const std::string_view name = trim(s.text.substr(s.pos, open - s.pos));
        const std::size_t close = s.text.find(')', open);
        if (close == std::string_view::npos) return std::nullopt;
        Scanner args{s.text.substr(open + 1, close - open - 1)};
        std::vector<float> v;
        while (auto n = args.number()) v.push_back(*n);
        args.skip_separators();
        // number() stops at the first thing it cannot read, so leftover text means a bad argument:
        // "translate(10px)" ends here instead of passing as 10.
        if (args.pos != args.text.size()) return std::nullopt;
        Transform t;
        if (name == "matrix" && v.size() == 6) {
            t = {v[0], v[1], v[2], v[3], v[4], v[5]};
        } else if (name == "translate" && (v.size() == 1 || v.size() == 2)) {
            // A missing second value means 0 for a translation but repeats the first for a scale,
            // so scale(2) is uniform.
            t = Transform::translate(v[0], v.size() == 2 ? v[1] : 0);
        } else if (name == "scale" && (v.size() == 1 || v.size() == 2)) {
            t = Transform::scale(v[0], v.size() == 2 ? v[1] : v[0]);
        } else if (name == "rotate" && (v.size() == 1 || v.size() == 3)) {
            const float r = v[0] * std::numbers::pi_v<float> / 180.0f;
            const Transform turn{std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0};
            // With a centre given, the product moves it to the origin, turns, and moves it back:
            // rotate(90, 10, 10) leaves (10, 10) in place and takes (20, 10) to (10, 20).
            t = v.size() == 3 ? Transform::translate(v[1], v[2]) * turn * Transform::translate(-v[1], -v[2]) : turn;
        } else if (name == "skewX" && v.size() == 1) {
            t = {1, 0, std::tan(v[0] * std::numbers::pi_v<float> / 180.0f), 1, 0, 0};
        } else if (name == "skewY" && v.size() == 1) {
            t = {1, std::tan(v[0] * std::numbers::pi_v<float> / 180.0f), 0, 1, 0, 0};
        } else {
            return std::nullopt;
        }
        // Multiplying on the right makes the last entry act on a point first: "translate(10, 0)
        // scale(2)" takes (1, 1) to (12, 2).
        result = result * t;
        s.pos = close + 1;
    }
}

namespace {

using Point = std::array<float, 2>;

// An elliptical arc from p0 to p as cubics, by the endpoint-to-centre conversion of the SVG
// implementation notes, in pieces of at most a quarter turn.
// Beyond the float range a conversion is undefined; such a point is as far as a float goes.
float narrow(double v) {
    constexpr double top = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(v, -top, top));
}

// Adds nothing when the ends coincide, one line for a zero radius or a centre that is not finite,
// and otherwise one to four cubics. The radii may be negative, as their sign is dropped; `angle`
// is in degrees.
void arc_to(std::vector<Segment>& out, Point p0, float rx_in, float ry_in, float angle, bool large,
            bool sweep, Point p) {
    if (p0 == p) return;
    // Worked in double so that radii near the float range neither overflow nor turn into NaN; an arc
    // whose numbers still give no finite centre is drawn as the straight line it nearly is.
    double rx = std::fabs(double{rx_in}), ry = std::fabs(double{ry_in});
    const auto line = [&] { out.push_back({Segment::Kind::Line, {p}}); };
    if (rx == 0 || ry == 0) return line();
    const double phi = double{angle} * std::numbers::pi / 180.0;
    const double cp = std::cos(phi), sp = std::sin(phi);
    const double dx = (double{p0[0]} - p[0]) / 2, dy = (double{p0[1]} - p[1]) / 2;
    // Half the chord, turned into the ellipse's own axes. With the chord's midpoint as origin the
    // start is (x1, y1) and the end (-x1, -y1), which keeps the centre formula short.
    const double x1 = cp * dx + sp * dy, y1 = -sp * dx + cp * dy;
    const double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
    // Radii too small to span the chord grow until they just do. From (0, 0) to (10, 0) with
    // radius 1, x1 is -5 and lambda 25, so both radii become 5 and the centre falls on the
    // midpoint (5, 0).
    if (lambda > 1) rx *= std::sqrt(lambda), ry *= std::sqrt(lambda);
    const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // After the radii have been scaled up, the exact value of num is 0 and rounding can push it
    // just below; the max keeps the square root from giving NaN.
    double k = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
    // Two ellipses of this size pass through both ends, with centres on opposite sides of the
    // chord; the sign of k picks the one that suits the two flags.
    if (large == sweep) k = -k;
    const double cx1 = k * rx * y1 / ry, cy1 = -k * ry * x1 / rx;
    const double cx = cp * cx1 - sp * cy1 + (double{p0[0]} + p[0]) / 2;
    const double cy = sp * cx1 + cp * cy1 + (double{p0[1]} + p[1]) / 2;
    // The signed angle from u to v, taken from their cross and dot products, in the range -pi to
    // pi.
    auto angle_of = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const double t1 = angle_of(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
    double dt = angle_of((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(t1) || !std::isfinite(dt)) return line();
    const double tau = 2 * std::numbers::pi;
    // atan2 gives the short way round, so a full turn is added or taken off when its direction
    // disagrees with `sweep`. With sweep set, -pi/2 becomes 3pi/2, the long way to the same point.
    if (!sweep && dt > 0) dt -= tau;
    if (sweep && dt < 0) dt += tau;
    // One piece per started quarter turn. The small subtraction stops rounding noise from adding a
    // piece: a half turn that comes out slightly above 2 quarters still gives 2.
    const int pieces = std::clamp(static_cast<int>(std::ceil(std::fabs(dt) / (tau / 4) - 1e-4)), 1, 4);
    const double step = dt / pieces;
    // The handle length, as a share of the derivative, with which a cubic follows an arc of `step`
    // radians; for a quarter turn it is about 0.552. It takes the sign of `step`, so the handles
    // also point the right way when the arc runs backwards.
    const double alpha = 4.0 / 3.0 * std::tan(step / 4);
    auto on_ellipse = [&](double t) -> Point {
        return {narrow(cx + rx * std::cos(t) * cp - ry * std::sin(t) * sp),
                narrow(cy + rx * std::cos(t) * sp + ry * std::sin(t) * cp)};
    };
    // The derivative of on_ellipse by its angle; it gives the tangent at a piece's ends, so
    // neighbouring pieces join smoothly.
    auto derivative = [&](double t) -> std::array<double, 2> {
        return {-rx * std::sin(t) * cp - ry * std::cos(t) * sp, -rx * std::sin(t) * sp + ry * std::cos(t) * cp};
    };
    double t = t1;
    for (int i = 0; i < pieces; ++i) {
        const Point a = on_ellipse(t);
        const auto da = derivative(t);
        const double next = t + step;
        // The last piece ends on the given point itself, not on a computed one, so rounding leaves
        // no gap before the segment that follows.
        const Point b = i + 1 == pieces ? p : on_ellipse(next);
        const auto db = derivative(next);
        out.push_back({Segment::Kind::Cubic,
                       {Point{narrow(a[0] + alpha * da[0]), narrow(a[1] + alpha * da[1])},
                        Point{narrow(b[0] - alpha * db[0]), narrow(b[1] - alpha * db[1])}, b}});
        t = next;
    }
}

} // namespace

// Each turn reads one command with one set of arguments and appends absolute coordinates, whatever
// the letter's case. A command whose arguments are incomplete adds nothing and ends the reading.
std::vector<Segment> parse_path_data(std::string_view text, std::size_t max_segments) {
    using namespace syntax;
    std::vector<Segment> out;
    // Room for a segment a command letter (an exponent's e aside), most paths' count: growing the
    // list segment by segment allocated several times a path.
    const auto letters = static_cast<std::size_t>(std::ranges::count_if(text, [](char c) {
        return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && c != 'e' && c != 'E';
    }));
    // Only a first guess: repeated arguments without a letter and arcs of several pieces can need
    // more, and the vector then grows. The minimum keeps a small limit from being passed by the
    // reservation.
    out.reserve(std::min(letters, max_segments));
    Scanner s{text};
    char command = 0;
    Point current{0, 0}, start{0, 0}, last_control{0, 0};
    char last_command = 0;
    for (;;) {
        // Tested before each command, and an arc can add four segments at once, so the result may
        // exceed the limit by up to four. A size above `max_segments` is how a caller can tell
        // that the limit was hit.
        if (out.size() > max_segments) break;
        s.skip_separators();
        if (s.pos >= s.text.size()) break;
        const char ch = s.text[s.pos];
        // Without a new letter the previous command repeats with the next numbers, so "L 1 1 2 2"
        // draws two lines. Numbers before the first letter end the data.
        if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) {
            command = ch;
            ++s.pos;
        } else if (command == 0) {
            break;
        }
        const bool relative = command >= 'a';
        const char upper = static_cast<char>(relative ? command - 32 : command);
        // Fixed for the whole command: in a relative curve the control points and the end are all
        // measured from where the curve starts, not from one another.
        const Point base = relative ? current : Point{0, 0};
        auto point = [&]() -> std::optional<Point> {
            auto x = s.number();
            if (!x) return std::nullopt;
            auto y = s.number();
            if (!y) return std::nullopt;
            return Point{*x + base[0], *y + base[1]};
        };
        const bool smooth_cubic = last_command == 'C' || last_command == 'S';
        const bool smooth_quad = last_command == 'Q' || last_command == 'T';
        // The last control point mirrored through the current point: control (2, 3) and current
        // (5, 5) give (8, 7). last_control can be stale after other commands, so S and T use this
        // value only when the matching smooth flag holds.
        const Point reflected{2 * current[0] - last_control[0], 2 * current[1] - last_control[1]};
        switch (upper) {
        case 'Z':
            out.push_back({Segment::Kind::Close, {}});
            // A relative command after a close is measured from the start of the subpath, not from
            // its last drawn point.
            current = start;
            last_command = 'Z';
            // Another command must follow; numbers right after Z end the data.
            s.skip_separators();
            // Z consumes no arguments, so repeating it for a number would add Close segments
            // without moving forward in the text.
            if (s.pos < s.text.size() && !std::isalpha(static_cast<unsigned char>(s.text[s.pos]))) return out;
            continue;
        case 'M': {
            auto p = point();
            if (!p) return out;
            out.push_back({Segment::Kind::Move, {*p}});
            // `start` is remembered here for the next Z to return to.
            current = start = *p;
            command = relative ? 'l' : 'L'; // further pairs are lines
            break;
        }
        case 'L': {
            auto p = point();
            if (!p) return out;
            out.push_back({Segment::Kind::Line, {*p}});
            current = *p;
            break;
        }
        case 'H': {
            auto x = s.number();
            if (!x) return out;
            current = {*x + base[0], current[1]};
            out.push_back({Segment::Kind::Line, {current}});
            break;
        }
        case 'V': {
            auto y = s.number();
            if (!y) return out;
            current = {current[0], *y + (relative ? base[1] : 0)};
            out.push_back({Segment::Kind::Line, {current}});
            break;
        }
        case 'C':
        case 'S': {
            // S takes its first control from the curve before it, or uses the current point if
            // that was not a cubic, and so reads two points where C reads three. The order of
            // these statements is the order of the points in the text.
            std::optional<Point> c1 = upper == 'C' ? point() : std::optional(smooth_cubic ? reflected : current);
            auto c2 = point();
            auto p = point();
            if (!c1 || !c2 || !p) return out;
            out.push_back({Segment::Kind::Cubic, {*c1, *c2, *p}});
            last_control = *c2;
            current = *p;
            break;
        }
        case 'Q':
        case 'T': {
            std::optional<Point> c = upper == 'Q' ? point() : std::optional(smooth_quad ? reflected : current);
            auto p = point();
            if (!c || !p) return out;
            out.push_back({Segment::Kind::Quad, {*c, *p}});
            // For T this stores the mirrored control, so a chain of T commands goes on reflecting
            // from one curve to the next.
            last_control = *c;
            current = *p;
            break;
        }
        case 'A': {
            // Declarators in one declaration are evaluated left to right, so the values are read
            // in the order they are written. The radii and the angle are not offset in a relative
            // arc; only the end point is.
            auto rx = s.number(), ry = s.number(), angle = s.number();
            auto large = s.flag(), sweep = s.flag();
            auto p = point();
            if (!rx || !ry || !angle || !large || !sweep || !p) return out;
            // Must run before `current` changes, since the arc starts there.
            arc_to(out, current, *rx, *ry, *angle, *large, *sweep, *p);
            current = *p;
            break;
        }
        default: return out;
        }
        last_command = upper == 'M' ? 'L' : upper;
        // The emptiness test comes first because a leading arc whose ends coincide adds no
        // segment, and front() on an empty vector is undefined.
        if (out.empty() || out.front().kind != Segment::Kind::Move) return {}; // data must start with a move
    }
    return out;
}

} // namespace svg
