// The SVG reader: shapes, transforms and the view box, styles, paints with gradient references,
// text outlines, the limits and reference cycles, and mutated documents.
#include "platform/svg/svg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// A failed parse is recorded without stopping the test, and an empty Document comes back in its
// place. The error text is evaluated only on failure, as the streamed part of an EXPECT runs only
// then.
svg::Document read(std::string_view text, const svg::Options& options = {}) {
    auto doc = svg::parse(text, options);
    EXPECT_TRUE(doc.has_value()) << doc.error();
    return doc ? std::move(*doc) : svg::Document{};
}

// Throws if the child is missing or is not a Path, which ends the test with a failure instead of
// reading wrong memory. The reference points into the group, so the document must be held in a
// variable while it is used.
const svg::Path& path_at(const svg::Group& g, std::size_t i) { return std::get<svg::Path>(g.children.at(i).value); }

TEST(Svg, shapes_become_segments) {
    const auto doc = read(R"s(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="50">
        <rect x="1" y="2" width="10" height="20"/>
        <circle cx="5" cy="5" r="2"/>
        <line x1="0" y1="0" x2="3" y2="4"/>
        <polygon points="0,0 1,0 1,1"/>
        <path d="M 0 0 L 10 0 Q 10 10 0 10 z"/>
        <rect width="0" height="5"/>
      </svg>)s");
    EXPECT_EQ(doc.width, 100);
    EXPECT_EQ(doc.height, 50);
    // Six shapes go in and five nodes come out: the rect of zero width draws nothing and leaves no
    // child.
    ASSERT_EQ(doc.root.children.size(), 5u);
    const auto& rect = path_at(doc.root, 0);
    ASSERT_EQ(rect.segments.size(), 5u);
    // Segment 0 is the move to (1, 2), so segment 2 ends at the opposite corner: 1 + 10 = 11 and 2
    // + 20 = 22.
    EXPECT_EQ(rect.segments[2].points[0], (std::array<float, 2>{11, 22}));
    ASSERT_TRUE(rect.fill.has_value()); // black by default, no stroke
    EXPECT_EQ(std::get<svg::Color>(rect.fill->paint), (svg::Color{0, 0, 0}));
    EXPECT_FALSE(rect.stroke.has_value());
    EXPECT_EQ(path_at(doc.root, 1).segments.size(), 6u);
    EXPECT_EQ(path_at(doc.root, 2).segments[1].points[0], (std::array<float, 2>{3, 4}));
    EXPECT_EQ(path_at(doc.root, 3).segments.back().kind, svg::Segment::Kind::Close);
    EXPECT_EQ(path_at(doc.root, 4).segments[2].kind, svg::Segment::Kind::Quad);
}

// Runs a table of path texts through the path parser alone, comparing the kinds of the segments
// and where the last one ends.
TEST(Svg, path_data_commands) {
    using K = svg::Segment::Kind;
    // `last` is the end point of the final segment. It is not looked at when no segments come
    // back, so the row with empty kinds can hold any value there.
    struct Case {
        const char* d;
        std::vector<K> kinds;
        std::array<float, 2> last;
    };
    // Extra pairs after a move become lines, and after a small m they are relative: (1, 2) + (3,
    // 4) = (4, 6). The third row goes (5, 0), (5, 6), (4, 6), (4, 5). In "1.5e1-2" the minus sign
    // starts a new number, giving 15 and -2 without a separator.
    const Case cases[] = {
        {"M1 2 3 4", {K::Move, K::Line}, {3, 4}},
        {"m1 2 3 4", {K::Move, K::Line}, {4, 6}},
        {"M0 0H5V6h-1v-1", {K::Move, K::Line, K::Line, K::Line, K::Line}, {4, 5}},
        {"M0 0C1 1 2 2 3 3S5 5 6 6", {K::Move, K::Cubic, K::Cubic}, {6, 6}},
        {"M0 0Q1 1 2 0T4 0", {K::Move, K::Quad, K::Quad}, {4, 0}},
        {"M0 0A5 5 0 0 1 10 0", {K::Move, K::Cubic, K::Cubic}, {10, 0}},
        {"M0,0L1.5e1-2", {K::Move, K::Line}, {15, -2}},
        {"M0 0L1 1 L", {K::Move, K::Line}, {1, 1}}, // an error keeps what came before
        {"L1 1", {}, {0, 0}},                     // data must start with a move
    };
    for (const Case& c : cases) {
        const auto segments = svg::parse_path_data(c.d);
        std::vector<K> kinds;
        for (const auto& s : segments) kinds.push_back(s.kind);
        EXPECT_EQ(kinds, c.kinds) << c.d;
        if (!segments.empty()) {
            const auto& s = segments.back();
            // Control points come before the end point, so its index depends on the kind: 2 for a
            // cubic, 1 for a quad, 0 for a move or a line.
            const auto& p = s.kind == K::Cubic ? s.points[2] : s.kind == K::Quad ? s.points[1] : s.points[0];
            EXPECT_NEAR(p[0], c.last[0], 1e-4) << c.d;
            EXPECT_NEAR(p[1], c.last[1], 1e-4) << c.d;
        }
    }
    // A half circle arc passes through its top.
    const auto arc = svg::parse_path_data("M0 0A5 5 0 0 1 10 0");
    // The chord is 10 and the radius 5, so the centre is (5, 0). The arc is split into two quarter
    // curves, and the first, after the move at index 0, ends at (5, -5); y grows downwards, so
    // that is the top.
    EXPECT_NEAR(arc[1].points[2][0], 5, 1e-3);
    EXPECT_NEAR(arc[1].points[2][1], -5, 1e-3);
}

TEST(Svg, colors_and_transforms) {
    // A short hex colour doubles its digits: f becomes ff (255), 8 becomes 88 (136) and 0 stays 0.
    EXPECT_EQ(svg::parse_color("#f80"), (svg::Color{255, 136, 0}));
    EXPECT_EQ(svg::parse_color("#0a0B0c"), (svg::Color{10, 11, 12}));
    // Plain numbers and percentages may be mixed: 20% of 255 is 51, and 300 is clamped to 255.
    EXPECT_EQ(svg::parse_color("rgb(10, 20%, 300)"), (svg::Color{10, 51, 255}));
    EXPECT_EQ(svg::parse_color("CornflowerBlue"), (svg::Color{100, 149, 237}));
    EXPECT_EQ(svg::parse_color("#12"), std::nullopt);
    EXPECT_EQ(svg::parse_color("nocolor"), std::nullopt);
    const auto t = *svg::parse_transform("translate(10 20) scale(2)");
    // The rightmost transform acts on the point first: (1, 1) scales to (2, 2), then moves to (12,
    // 22). The other order would give (22, 42).
    EXPECT_EQ(t.apply(1, 1), (std::array<float, 2>{12, 22}));
    const auto r = *svg::parse_transform("rotate(90 5 5)");
    // Turning about (5, 5): the point (10, 5) is 5 to the right of the centre, and a quarter turn
    // with y pointing down puts it 5 below, at (5, 10).
    EXPECT_NEAR(r.apply(10, 5)[0], 5, 1e-5);
    EXPECT_NEAR(r.apply(10, 5)[1], 10, 1e-5);
    // An unclosed bracket or an unknown function refuses the whole list; there is no partial
    // result, unlike path data, which keeps its good beginning.
    EXPECT_EQ(svg::parse_transform("translate(1,2"), std::nullopt);
    EXPECT_EQ(svg::parse_transform("spin(3)"), std::nullopt);
}

TEST(Svg, view_box_and_transforms_give_absolute_transforms) {
    const auto doc = read(R"s(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100" viewBox="0 0 10 10">
        <g transform="translate(1 0)" opacity="0.5"><rect x="0" y="0" width="1" height="1" transform="scale(2)"/></g>
      </svg>)s");
    // meet: scale 10, centred horizontally (50 free pixels each side).
    EXPECT_EQ(doc.root.abs_transform.apply(0, 0), (std::array<float, 2>{50, 0}));
    const auto& g = std::get<svg::Group>(doc.root.children.at(0).value);
    EXPECT_FLOAT_EQ(g.opacity, 0.5f);
    const auto& rect = path_at(g, 0);
    // abs_transform holds the whole chain from the element to the canvas. (1, 1) scales to (2, 2),
    // the group moves it to (3, 2), and the view box maps that to 50 + 30 = 80 and 20.
    EXPECT_EQ(rect.abs_transform.apply(1, 1), (std::array<float, 2>{50 + 10 * (1 + 2), 20}));
    const auto none = read(R"s(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100" viewBox="0 0 10 10"
        preserveAspectRatio="none"/>)s");
    // Without a kept aspect ratio the axes scale apart, 200 / 10 = 20 across and 100 / 10 = 10
    // down, and no centring offset remains.
    EXPECT_EQ(none.root.abs_transform.apply(10, 10), (std::array<float, 2>{200, 100}));
    const auto sized = read(R"s(<svg xmlns="http://www.w3.org/2000/svg" width="1in" height="72pt"/>)s");
    // An inch is 96 user units and a point is 1/72 of an inch, so both sides come out as 96.
    EXPECT_FLOAT_EQ(sized.width, 96);
    EXPECT_FLOAT_EQ(sized.height, 96);
}

TEST(Svg, styles_cascade_and_the_style_attribute_wins) {
    const auto doc = read(R"s(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">
        <g fill="red" stroke="blue" stroke-width="3" color="lime">
          <rect width="1" height="1" style="fill: #00f; fill-opacity: 0.25" fill="green"/>
          <rect width="1" height="1" fill="currentColor" stroke="none"/>
          <rect width="1" height="1" display="none"/>
        </g>
      </svg>)s");
    const auto& g = std::get<svg::Group>(doc.root.children.at(0).value);
    // The rect with display="none" leaves no node, so three rects give two children.
    ASSERT_EQ(g.children.size(), 2u);
    const auto& a = path_at(g, 0);
    // Three fills compete here: the group's red, the attribute's green and the blue of the style
    // attribute. The attribute beats what is inherited, and the style attribute beats both.
    EXPECT_EQ(std::get<svg::Color>(a.fill->paint), (svg::Color{0, 0, 255}));
    EXPECT_FLOAT_EQ(a.fill->opacity, 0.25f);
    ASSERT_TRUE(a.stroke.has_value());
    EXPECT_FLOAT_EQ(a.stroke->width, 3);
    const auto& b = path_at(g, 1);
    // currentColor takes the `color` property, here inherited from the group as lime, and not the
    // group's fill.
    EXPECT_EQ(std::get<svg::Color>(b.fill->paint), (svg::Color{0, 255, 0}));
    // An explicit "none" stops the blue stroke that the group would otherwise hand down.
    EXPECT_FALSE(b.stroke.has_value());
}

TEST(Svg, style_sheets_apply_by_selector_specificity_and_place) {
    // Each rect's fill names what should win; the sheets come before, inside and after the drawing.
    const auto doc = read(R"s(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" class="root">
        <style>
          /* a comment { fill: red } */
          rect { fill: #010101 }
          .a { fill: #020202 }
          rect.a.b { fill: #030303 }
          #i { fill: #040404 }
          .later { fill: red } .later { fill: #050505 }
          .x, .y { fill: #060606 }
          g rect.d, rect:hover, rect[x], .d > rect { fill: red }
          @media screen { rect { fill: red } }
          @import url(other.css);
          .imp { fill: #070707 !important }
          .root { color: #0a0b0c }
          .stop1 { stop-color: #112233 } .stop2 { stop-color: currentColor; color: #445566 }
        </style>
        <style type="text/other">rect { fill: red }</style>
        <defs><linearGradient id="g"><stop class="stop1"/><stop class="stop2" offset="1"/></linearGradient></defs>
        <rect width="1" height="1" fill="red"/>
        <rect width="1" height="1" class="a" fill="red"/>
        <rect width="1" height="1" class="b  a"/>
        <rect width="1" height="1" class="a" id="i"/>
        <rect width="1" height="1" class="later"/>
        <rect width="1" height="1" class="y"/>
        <rect width="1" height="1" class="d" style="fill:#080808"/>
        <rect width="1" height="1" class="imp" style="fill: red"/>
        <rect width="1" height="1" class="imp" style="fill: #090909 !important"/>
        <circle r="1" fill="currentColor" stroke="CurrentColor"/>
        <circle r="1" fill="url(#g)"/>
        <style><![CDATA[ .e { fill: #0d0d0d } ]]></style>
        <rect width="1" height="1" class="e"/>
      </svg>)s");
    // Nine rects, two circles and the last rect. The style elements and the defs add no children
    // of their own.
    ASSERT_EQ(doc.root.children.size(), 12u);
    // Indexed by child; the value is the grey level of the winning rule. 8 stands before 7 because
    // child 6 takes its fill from its style attribute, while child 7 has an !important sheet rule
    // that beats its style attribute. Child 8 is !important in both places, and there the style
    // attribute wins with 9.
    const std::uint8_t expected[] = {1, 2, 3, 4, 5, 6, 8, 7, 9};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const std::uint8_t v = expected[i];
        // Red marks a rule that should not have applied. The @media block and the sheet of another
        // type both hold a plain rect rule after the first one, so honouring either would turn
        // child 0 red.
        EXPECT_EQ(std::get<svg::Color>(path_at(doc.root, i).fill->paint), (svg::Color{v, v, v})) << i;
    }
    const auto& current = path_at(doc.root, 9);
    // The colour comes from the .root rule on the svg element and reaches the circle by
    // inheritance. The keyword is matched without regard to case, as fill and stroke spell it
    // differently.
    EXPECT_EQ(std::get<svg::Color>(current.fill->paint), (svg::Color{10, 11, 12}));
    EXPECT_EQ(std::get<svg::Color>(current.stroke->paint), (svg::Color{10, 11, 12}));
    const auto& g = std::get<svg::LinearGradient>(path_at(doc.root, 10).fill->paint);
    ASSERT_EQ(g.stops.size(), 2u);
    EXPECT_EQ(g.stops[0].color, (svg::Color{0x11, 0x22, 0x33}));
    // currentColor on a stop uses the stop's own `color`, even though that is declared after
    // stop-color in the same rule.
    EXPECT_EQ(g.stops[1].color, (svg::Color{0x44, 0x55, 0x66}));
    // The rule sits in a CDATA section, and its class selector outranks the earlier plain rect
    // rule, so 0x0d (13) replaces 1.
    EXPECT_EQ(std::get<svg::Color>(path_at(doc.root, 11).fill->paint), (svg::Color{13, 13, 13}));

    // A long sheet over many elements is refused before it takes unbounded time.
    std::string big = R"(<svg xmlns="http://www.w3.org/2000/svg"><style>)";
    // 2000 rules against 2000 rects need about four million selector tests: over the one million
    // allowed below, yet within the default limit, as the last check of this test shows.
    for (int i = 0; i < 2000; ++i)
        big += ".c" + std::to_string(i) + "{fill:red}";
    big += "</style>";
    for (int i = 0; i < 2000; ++i)
        big += "<rect width='1' height='1'/>";
    big += "</svg>";
    svg::Options few;
    few.max_selector_tests = 1'000'000;
    auto refused = svg::parse(big, few);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().find("selector tests"), std::string::npos) << refused.error();
    EXPECT_TRUE(svg::parse(big).has_value());
}

TEST(Svg, gradients_inherit_through_href_and_fold_the_box) {
    const auto doc = read(R"s(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"
        width="100" height="100">
        <defs>
          <linearGradient id="base" x2="0" y2="1"><stop offset="0" stop-color="red"/>
            <stop offset="50%" style="stop-color: blue; stop-opacity: 0.5"/><stop offset="0.2" stop-color="lime"/>
          </linearGradient>
          <linearGradient id="child" xlink:href="#base" gradientTransform="translate(1 0)"/>
          <radialGradient id="user" gradientUnits="userSpaceOnUse" cx="50" cy="40" r="10"/>
          <pattern id="dots" width="4" height="4"/>
        </defs>
        <rect x="10" y="20" width="30" height="40" fill="url(#child)"/>
        <rect width="1" height="1" fill="url(#user)"/>
        <rect width="1" height="1" fill="url(#dots)"/>
        <rect width="1" height="1" fill="url(#missing) red"/>
        <rect width="1" height="1" fill="url(#missing)"/>
      </svg>)s");
    const auto& child = std::get<svg::LinearGradient>(path_at(doc.root, 0).fill->paint);
    // The child has no stops of its own, so it takes all three from the gradient it refers to,
    // along with the end point (0, 1).
    ASSERT_EQ(child.stops.size(), 3u);
    EXPECT_FLOAT_EQ(child.stops[1].opacity, 0.5f);
    EXPECT_EQ(child.stops[1].color, (svg::Color{0, 0, 255}));
    EXPECT_FLOAT_EQ(child.stops[2].offset, 0.5f); // never below the stop before
    EXPECT_EQ(child.x2, 0);
    EXPECT_EQ(child.y2, 1);
    // Box units: (0, 1) of the box after the own translation lands at (10 + 30, 20 + 40).
    EXPECT_EQ(child.transform.apply(0, 1), (std::array<float, 2>{40, 60}));
    const auto& user = std::get<svg::RadialGradient>(path_at(doc.root, 1).fill->paint);
    EXPECT_EQ(user.cx, 50);
    EXPECT_EQ(user.r, 10);
    // A gradient without stops is kept as a gradient with an empty list; it is not turned into a
    // colour or into no fill.
    EXPECT_TRUE(user.stops.empty());
    EXPECT_TRUE(std::holds_alternative<svg::Pattern>(path_at(doc.root, 2).fill->paint));
    // The colour after a reference is the fallback for when its target does not exist. Without
    // one, as in the next rect, the shape ends up with no fill at all rather than the default
    // black.
    EXPECT_EQ(std::get<svg::Color>(path_at(doc.root, 3).fill->paint), (svg::Color{255, 0, 0}));
    EXPECT_FALSE(path_at(doc.root, 4).fill.has_value());
}

TEST(Svg, use_copies_with_its_offset_and_cycles_are_refused) {
    const auto doc = read(R"s(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">
        <defs><rect id="r" width="1" height="1"/></defs>
        <use href="#r" x="5" y="6"/>
        <use href="other.svg#r"/>
      </svg>)s");
    // The use that points into another file gives no node and no error; only the local reference
    // is drawn.
    ASSERT_EQ(doc.root.children.size(), 1u);
    const auto& g = std::get<svg::Group>(doc.root.children[0].value);
    // The use becomes a group around the copy, and its x and y act as a translation, so the rect's
    // origin lands at (5, 6).
    EXPECT_EQ(path_at(g, 0).abs_transform.apply(0, 0), (std::array<float, 2>{5, 6}));

    // Three ways to form a loop: a use inside the very group it copies, two uses that copy each
    // other, and two gradients that inherit from each other.
    for (const char* cyclic : {
             R"s(<svg xmlns="http://www.w3.org/2000/svg"><g id="a"><use href="#a"/></g></svg>)s",
             R"s(<svg xmlns="http://www.w3.org/2000/svg"><use id="a" href="#b"/><use id="b" href="#a"/></svg>)s",
             R"s(<svg xmlns="http://www.w3.org/2000/svg"><linearGradient id="a" href="#b"/>
                <linearGradient id="b" href="#a"/><rect width="1" height="1" fill="url(#a)"/></svg>)s"}) {
        auto refused = svg::parse(cyclic);
        ASSERT_FALSE(refused.has_value()) << cyclic;
        EXPECT_NE(refused.error().find("cycle"), std::string::npos) << refused.error();
    }
}

TEST(Svg, dash_lists_fill_rules_and_the_effects_groups_take) {
    const auto doc = read(R"s(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10">
        <defs>
          <clipPath id="c" clipPathUnits="objectBoundingBox"><rect width="0.5" height="1" clip-rule="evenodd"/></clipPath>
          <mask id="m"><rect width="10" height="10" fill="#fff"/></mask>
          <filter id="f"><feGaussianBlur stdDeviation="1 2" result="b"/><feOffset in="b" dx="1"/>
            <feDropShadow flood-color="red" style="flood-opacity: 0.5"/></filter>
          <filter id="other"><feGaussianBlur in="SourceAlpha" stdDeviation="1"/></filter>
        </defs>
        <g stroke="red" stroke-dasharray="1 2 3" stroke-dashoffset="1.5" fill-rule="evenodd">
          <path d="M0 0h4"/><path d="M0 0h4" stroke-dasharray="1,-2"/><path d="M0 0h4" stroke-dasharray="0 0"/>
        </g>
        <rect x="2" y="4" width="4" height="2" clip-path="url(#c)" style="mask: url(#m)" filter="url(#f)"/>
        <rect width="1" height="1" filter="url(#other)" clip-path="url(#gone)"/>
      </svg>)s");
    ASSERT_EQ(doc.root.children.size(), 3u);
    const auto& strokes = std::get<svg::Group>(doc.root.children[0].value);
    const svg::Path& dashed = path_at(strokes, 0);
    EXPECT_EQ(dashed.fill_rule, svg::FillRule::EvenOdd);
    ASSERT_TRUE(dashed.stroke.has_value());
    EXPECT_EQ(dashed.stroke->dashes, (std::vector<float>{1, 2, 3, 1, 2, 3})); // an odd list given twice
    EXPECT_FLOAT_EQ(dashed.stroke->dash_offset, 1.5f);
    // A negative length leaves the inherited list; all zeros draw solid.
    EXPECT_EQ(path_at(strokes, 1).stroke->dashes.size(), 6u);
    // An empty dash list stands for a solid line, so the group's own list must not show through
    // here.
    EXPECT_TRUE(path_at(strokes, 2).stroke->dashes.empty());

    // Clip, mask and filter belong to groups, so the rect that carries them is wrapped in one and
    // becomes its only needed child.
    const auto& effects = std::get<svg::Group>(doc.root.children[1].value);
    ASSERT_TRUE(effects.clip && effects.mask);
    // The three primitives are kept in document order, one step for each.
    ASSERT_EQ(effects.filter.size(), 3u);
    EXPECT_EQ(effects.filter[0].kind, svg::FilterStep::Kind::Blur);
    EXPECT_FLOAT_EQ(effects.filter[0].std_dev_x, 1);
    // Two numbers in stdDeviation give x and y separately; a single number would serve for both.
    EXPECT_FLOAT_EQ(effects.filter[0].std_dev_y, 2);
    EXPECT_EQ(effects.filter[1].kind, svg::FilterStep::Kind::Offset);
    EXPECT_FLOAT_EQ(effects.filter[1].dx, 1);
    EXPECT_FLOAT_EQ(effects.filter[1].dy, 0);
    EXPECT_EQ(effects.filter[2].kind, svg::FilterStep::Kind::DropShadow);
    EXPECT_FLOAT_EQ(effects.filter[2].dx, 2); // the defaults but for the colour
    EXPECT_FLOAT_EQ(effects.filter[2].std_dev_y, 2);
    EXPECT_EQ(effects.filter[2].color, (svg::Color{255, 0, 0}));
    EXPECT_FLOAT_EQ(effects.filter[2].opacity, 0.5f);
    // The clip's box units are the rectangle's box: its left half.
    const svg::Path& clip = path_at(*effects.clip, 0);
    EXPECT_EQ(clip.clip_rule, svg::FillRule::EvenOdd);
    // The rect's box starts at (2, 4) and measures 4 by 2, so (0.5, 1) maps to 2 + 0.5 * 4 = 4 and
    // 4 + 1 * 2 = 6.
    EXPECT_EQ(clip.abs_transform.apply(0.5f, 1), (std::array<float, 2>{4, 6}));
    // The box mapping belongs to the clip alone: the rect keeps the identity, since a view box of
    // 10 by 10 fills a canvas of the same size.
    EXPECT_EQ(path_at(effects, 0).abs_transform.apply(2, 4), (std::array<float, 2>{2, 4}));
    // An unknown filter primitive and a missing clip path leave the element as it is.
    const auto& plain = std::get<svg::Group>(doc.root.children[2].value);
    // The blur that reads SourceAlpha is dropped and so is the reference to a clip path that does
    // not exist, which leaves nothing that needs a layer.
    EXPECT_FALSE(plain.needs_layer());

    // The clip path's own rect is clipped by that same clip path, so resolving it would not end.
    auto cyclic = svg::parse(R"s(<svg xmlns="http://www.w3.org/2000/svg"><clipPath id="c">
        <rect width="1" height="1" clip-path="url(#c)"/></clipPath><rect width="1" height="1" clip-path="url(#c)"/></svg>)s");
    ASSERT_FALSE(cyclic.has_value());
    EXPECT_NE(cyclic.error().find("cycle"), std::string::npos) << cyclic.error();
}

TEST(Svg, limits_on_size_elements_nesting_and_use_fan_out) {
    svg::Options small;
    small.max_bytes = 20;
    EXPECT_FALSE(svg::parse(R"s(<svg xmlns="http://www.w3.org/2000/svg"></svg>)s", small).has_value());
    // Ten uses of ten uses of ten rects: a thousand copies from a short text.
    std::string fan = R"s(<svg xmlns="http://www.w3.org/2000/svg"><defs><rect id="r0" width="1" height="1"/>)s";
    // Level n holds ten uses of level n - 1. The text itself has fewer than 40 elements, so
    // passing the limit of 500 can come only from counting the copies.
    for (int level = 1; level <= 3; ++level) {
        fan += "<g id=\"r" + std::to_string(level) + "\">";
        for (int i = 0; i < 10; ++i) fan += "<use href=\"#r" + std::to_string(level - 1) + "\"/>";
        fan += "</g>";
    }
    fan += R"s(</defs><use href="#r3"/></svg>)s";
    svg::Options few;
    few.max_elements = 500;
    auto refused = svg::parse(fan, few);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().find("more than 500 elements"), std::string::npos);
    EXPECT_TRUE(svg::parse(fan).has_value());
    std::string deep = R"s(<svg xmlns="http://www.w3.org/2000/svg">)s";
    for (int i = 0; i < 60; ++i) deep += "<g>";
    for (int i = 0; i < 60; ++i) deep += "</g>";
    deep += "</svg>";
    svg::Options shallow;
    // Sixty nested groups exceed this depth but fit within the default, so the second check shows
    // that the nesting itself is valid.
    shallow.max_depth = 50;
    EXPECT_FALSE(svg::parse(deep, shallow).has_value());
    EXPECT_TRUE(svg::parse(deep).has_value());
}

// Each level draws the level below twice: a short text whose copies double per level.
std::string doubling_uses(int levels, int base_segments) {
    // The move and the pairs make base_segments + 1 segments for an even count: 100 gives 101. An
    // odd count loses one to the division.
    std::string d = "M0 0";
    for (int i = 0; i < base_segments / 2; ++i)
        d += "h1v1";
    std::string text = R"s(<svg xmlns="http://www.w3.org/2000/svg"><defs><path id="u0" d=")s" + d + "\"/>";
    // Level n draws 2^n copies of the path, while the text grows by only one short group per
    // level.
    for (int level = 1; level <= levels; ++level) {
        const std::string below = "#u" + std::to_string(level - 1);
        text += "<g id=\"u" + std::to_string(level) + "\"><use href=\"" + below + "\"/><use href=\"" + below +
                "\"/></g>";
    }
    return text + "</defs><use href=\"#u" + std::to_string(levels) + "\"/></svg>";
}

TEST(Svg, segments_of_every_copy_are_capped_as_they_are_made) {
    // 3 kB that would expand to 13 million segments stops at the default cap, not at the element cap.
    const std::string hostile = doubling_uses(17, 100);
    EXPECT_LT(hostile.size(), 4000u);
    // 2^17 copies of 101 segments are 13,238,272. The default options apply, so the message quotes
    // the default cap.
    auto refused = svg::parse(hostile);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "the drawing has more than 2000000 path segments");
    svg::Options few;
    few.max_segments = 1000;
    // Four levels give 16 * 101 segments and three give 8 * 101, which puts the cap of 1000
    // between them.
    EXPECT_FALSE(svg::parse(doubling_uses(4, 100), few).has_value()); // 1,616 segments
    EXPECT_TRUE(svg::parse(doubling_uses(3, 100), few).has_value());  // 808
    // One long path stops once it passes the cap, before holding the rest.
    EXPECT_EQ(svg::parse_path_data("M0 0h1h1h1h1h1h1h1h1", 3).size(), 4u);
    std::string long_path = R"s(<svg xmlns="http://www.w3.org/2000/svg"><path d="M0 0)s";
    for (int i = 0; i < 600; ++i)
        long_path += "h1v1";
    // The move and 600 pairs make 1201 segments in a single path, so the cap of 1000 from above
    // holds without any copies too.
    EXPECT_FALSE(svg::parse(long_path + "\"/></svg>", few).has_value());
}

TEST(Svg, arcs_with_radii_near_the_float_range_stay_finite) {
    // The largest float is about 3.4e38, so squaring such radii in float overflows to infinity,
    // and infinities divided or subtracted give NaN. The last text chains two relative arcs, whose
    // sum of 6e38 is itself beyond the range.
    for (const char* d :
         {"M0 0A3e38 3e38 0 1 1 3e38 -3e38", "M-3e38 0A3e38 1 45 0 0 3e38 1", "M0 0A1e-30 3e38 90 1 0 1 1",
          "M0 0a3e38 3e38 0 1 1 3e38 3e38a3e38 3e38 0 1 1 3e38 3e38"}) {
        const auto segments = svg::parse_path_data(d);
        // Without this an empty result would pass, as the loop below would have nothing to look
        // at.
        ASSERT_GE(segments.size(), 2u) << d;
        for (const auto& s : segments)
            for (const auto& p : s.points)
                EXPECT_FALSE(std::isnan(p[0]) || std::isnan(p[1])) << d;
    }
}

TEST(Svg, entities_and_outside_files_are_never_read) {
    const auto doc = read(R"s(<?xml version="1.0"?>
        <!DOCTYPE svg [<!ENTITY secret SYSTEM "file:///etc/hostname"><!ENTITY red "red">]>
        <svg xmlns="http://www.w3.org/2000/svg"><rect width="1" height="1" fill="&red;"/>
        <text y="10">&secret;</text></svg>)s");
    const auto& rect = path_at(doc.root, 0);
    // Had the internal entity been expanded, the fill would be red.
    ASSERT_TRUE(rect.fill.has_value()); // the entity left out, so the default black fill
    EXPECT_EQ(std::get<svg::Color>(rect.fill->paint), (svg::Color{0, 0, 0}));
    const auto& text = std::get<svg::Text>(doc.root.children.at(1).value);
    // The text node stays in the tree, but with the external entity left out it has no characters
    // to outline.
    EXPECT_TRUE(text.outlines.children.empty());
    // The first text is not well-formed XML, as the rect is not closed; the second is well formed
    // but has a root other than svg.
    EXPECT_FALSE(svg::parse("<svg><rect></svg>").has_value());
    EXPECT_FALSE(svg::parse("<html/>").has_value());
}

TEST(Svg, text_gives_outlines_in_its_paint) {
    const auto doc = read(R"s(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="40">
        <text x="10" y="30" font-size="20" fill="red">Hi <tspan fill="blue">there</tspan></text>
      </svg>)s");
    const auto& text = std::get<svg::Text>(doc.root.children.at(0).value);
    // One path for each run of its own paint: "Hi " in red and the tspan in blue.
    ASSERT_EQ(text.outlines.children.size(), 2u);
    const auto& first = path_at(text.outlines, 0);
    EXPECT_EQ(std::get<svg::Color>(first.fill->paint), (svg::Color{255, 0, 0}));
    EXPECT_EQ(std::get<svg::Color>(path_at(text.outlines, 1).fill->paint), (svg::Color{0, 0, 255}));
    // Glyphs stand on the baseline: their points lie above y = 30 and start right of x = 10.
    float min_x = 1e9f, max_y = -1e9f, min_y = 1e9f;
    // A Close has no end point, so its slots must not count towards the extremes. For curves
    // points[0] is a control point, which is close enough for these rough bounds.
    for (const auto& s : first.segments)
        if (s.kind != svg::Segment::Kind::Close)
            min_x = std::min(min_x, s.points[0][0]), max_y = std::max(max_y, s.points[0][1]),
            min_y = std::min(min_y, s.points[0][1]);
    EXPECT_GE(min_x, 10);
    EXPECT_LE(max_y, 30.5f);
    // y grows downwards, so the smallest y is the top of the letters.
    EXPECT_LT(min_y, 20); // a capital of size 20 reaches well above the baseline
}

// The outline points of one line of text set in `family`, every part of it together.
std::vector<std::array<float, 2>> text_points(const std::string& content, const std::string& family) {
    // Both strings go into the markup as they are, so they must not hold characters that XML
    // treats as syntax. The fixed position and size make the points of two calls comparable.
    const auto doc = read("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"40\"><text x=\"0\" "
                          "y=\"30\" font-size=\"20\" font-family=\"" + family + "\">" + content + "</text></svg>");
    std::vector<std::array<float, 2>> points;
    for (const auto& node : std::get<svg::Text>(doc.root.children.at(0).value).outlines.children)
        for (const auto& s : std::get<svg::Path>(node.value).segments)
            if (s.kind != svg::Segment::Kind::Close) points.push_back(s.points[0]);
    return points;
}

// Text in a script the family's font lacks is drawn from an installed font that has it, not as
// the missing-glyph box; a right-to-left word shows its first letter rightmost.
TEST(Svg, text_takes_what_its_font_lacks_from_another_font_and_runs_right_to_left_in_visual_order) {
    // A private use code point that fonts normally lack, so its outline stands for the
    // missing-glyph shape in the comparison below.
    const auto missing = text_points("\U0010FFFD", "DejaVu Sans");
    for (const char* text : {"\u52c7", "\u0928\u092e\u0938\u094d\u0924\u0947"}) {
        const auto drawn = text_points(text, "DejaVu Sans");
        EXPECT_FALSE(drawn.empty()) << text;
        EXPECT_NE(drawn, missing) << text;
    }
    // Alef, then beh: the tall alef stands right of the low beh.
    const auto word = text_points("\u0627\u0628", "sans-serif");
    ASSERT_FALSE(word.empty());
    float left = 1e9f, right = -1e9f;
    for (const auto& p : word) left = std::min(left, p[0]), right = std::max(right, p[0]);
    // Splits the word's width in half, so that the highest point on each side can be told apart
    // without knowing which glyph it came from.
    const float middle = (left + right) / 2;
    float top_left = 1e9f, top_right = 1e9f;
    // The condition picks which of the two minimums is both read and assigned, so a point changes
    // only the side it lies on.
    for (const auto& p : word) (p[0] < middle ? top_left : top_right) = std::min(p[0] < middle ? top_left : top_right, p[1]);
    // Smaller y is higher, so the right half must reach more than 3 units above the left. Laid out
    // left to right, the alef would stand on the other side and the check would fail.
    EXPECT_LT(top_right, top_left - 3);
}

// Walks a tree, counting its segments and checking the reader's promises on every paint.
void expect_well_formed(const svg::Group& group, std::size_t& segments) {
    auto stops_in_order = [](const std::vector<svg::Stop>& stops) {
        // Starting from 0 makes the first comparison also rule out negative offsets. Equal
        // neighbours pass, since a stop below the one before is raised to it.
        float last = 0;
        for (const auto& stop : stops) {
            EXPECT_GE(stop.offset, last);
            EXPECT_LE(stop.offset, 1.0f);
            last = stop.offset;
        }
    };
    // Only gradients carry stops; plain colours and patterns pass through unchecked.
    auto paint = [&](const svg::Paint& p) {
        if (const auto* linear = std::get_if<svg::LinearGradient>(&p)) stops_in_order(linear->stops);
        if (const auto* radial = std::get_if<svg::RadialGradient>(&p)) stops_in_order(radial->stops);
    };
    for (const auto& node : group.children) {
        if (const auto* g = std::get_if<svg::Group>(&node.value)) expect_well_formed(*g, segments);
        if (const auto* t = std::get_if<svg::Text>(&node.value)) expect_well_formed(t->outlines, segments);
        if (const auto* path = std::get_if<svg::Path>(&node.value)) {
            segments += path->segments.size();
            if (path->fill) paint(path->fill->paint);
            if (path->stroke) paint(path->stroke->paint);
        }
    }
}

TEST(Svg, mutated_documents_are_refused_with_a_reason_or_read_within_the_caps) {
    // Joins a view box, a gradient reference, nested transforms, curves, an arc and a percentage
    // width in one short text, so that a few changed characters can reach many parts of the
    // reader.
    const std::string source = R"s(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 5 5">
        <defs><linearGradient id="g" x1="0" x2="1"><stop offset="0" stop-color="#123"/></linearGradient></defs>
        <g transform="rotate(10) translate(1,2)" opacity=".5"><path d="M0 0C1 2 3 4 5 6A1 2 3 1 0 4 4Z"
        fill="url(#g)" stroke="red" stroke-width="2%"/><use href="#g"/><ellipse rx="2" ry="1"/></g></svg>)s";
    // The seed is fixed and the generator's sequence is set by the standard, so the same texts
    // come up on each run and a failure can be repeated.
    std::mt19937 random(7);
    // Mostly characters that mean something in XML, numbers or path data, so that a change tends
    // to alter the structure and not just a name.
    const std::string alphabet = "<>/=\"#0123456789.-eMLCAZ(),; gu";
    for (int round = 0; round < 2000; ++round) {
        std::string text = source;
        // Overwrites single characters, so the length stays the same. The places may coincide and
        // a character may be replaced by itself, so fewer than three changes are possible.
        for (int i = 0; i < 3; ++i) text[random() % text.size()] = alphabet[random() % alphabet.size()];
        svg::Options options;
        // The source has no text elements, so the rounds can do without fonts.
        options.load_fonts = false;
        options.max_segments = 64;
        auto doc = svg::parse(text, options);
        // Either outcome is fine for a damaged text, but a refusal must give a reason, and an
        // accepted document must pass the checks below.
        if (!doc) {
            EXPECT_FALSE(doc.error().empty()) << text;
            continue;
        }
        std::size_t segments = 0;
        expect_well_formed(doc->root, segments);
        // The cap must hold for what was accepted, counted from the finished tree and not from the
        // reader's own tally.
        EXPECT_LE(segments, options.max_segments) << text;
    }
}

} // namespace
