// The document walk: libxml2 gives the element tree; every rendered element is visited with the
// style it inherits and its absolute transform, shapes become path segments, paint references are
// resolved against the document's ids, and text becomes glyph outlines.
#include "platform/svg/svg.h"

#include "platform/svg/style_sheet.h"
#include "platform/svg/syntax.h"
#include "platform/svg/text.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <unordered_map>

namespace svg {

namespace {

using syntax::Length;
using syntax::trim;
using Point = std::array<float, 2>;

// A paint as written, before any reference is looked up. `color` counts for Solid alone and `id`
// for Url alone; `resolve` turns the spec into a real Paint once the shape's box and current
// colour are known. The fallback pair is what follows a url, and an empty `fallback_kind` means
// nothing usable followed it.
struct PaintSpec {
    enum class Kind : std::uint8_t { None, Solid, Url, Current };
    Kind kind = Kind::None;
    Color color{};
    std::string id;
    std::optional<PaintSpec::Kind> fallback_kind;
    Color fallback{};
};

// No value means the text is no paint, and `set_property` then keeps what the style already had.
// That differs from a spec of kind None, which is a valid answer and switches the paint off. For
// "url(#a) red" the bracket closes at 6, the id becomes "a" and " red" is parsed again as a Solid
// fallback.
std::optional<PaintSpec> parse_paint(std::string_view text) {
    text = trim(text);
    if (text == "none" || text == "transparent") return PaintSpec{};
    if (syntax::equal_ignoring_case(text, "currentColor"))
        return PaintSpec{PaintSpec::Kind::Current, {}, {}, {}, {}};
    if (text.starts_with("url(")) {
        const std::size_t close = text.find(')');
        if (close == std::string_view::npos) return std::nullopt;
        std::string_view ref = trim(text.substr(4, close - 4));
        if (ref.size() >= 2 && (ref.front() == '"' || ref.front() == '\'')) ref = ref.substr(1, ref.size() - 2);
        PaintSpec spec{PaintSpec::Kind::Url, {}, {}, {}, {}};
        // A reference that doesn't begin with '#' leaves the id empty. `resolve` treats that like
        // an id nobody has, so the fallback still gets its chance.
        if (ref.starts_with('#')) spec.id = std::string(ref.substr(1));
        // The rest goes through the same parser, but just its kind and colour are kept. A second
        // url as fallback therefore loses its id, and `resolve` gives no paint for it.
        if (auto fallback = parse_paint(text.substr(close + 1)); fallback && !trim(text.substr(close + 1)).empty()) {
            spec.fallback_kind = fallback->kind;
            spec.fallback = fallback->color;
        }
        return spec;
    }
    if (auto c = parse_color(text)) return PaintSpec{PaintSpec::Kind::Solid, *c, {}, {}, {}};
    return std::nullopt;
}

// The computed style of one element. It is passed down by value: `element` copies the parent's,
// resets the fields that don't inherit and lets `apply_style` write the element's own declarations
// over the copy. Lengths are held already resolved to user units, so a child inherits the number
// and not the percentage or em it came from.
struct Style {
    PaintSpec fill{PaintSpec::Kind::Solid, Color{0, 0, 0}, {}, {}, {}};
    float fill_opacity = 1;
    PaintSpec stroke{};
    float stroke_opacity = 1;
    float stroke_width = 1;
    LineCap stroke_cap = LineCap::Butt;
    LineJoin stroke_join = LineJoin::Miter;
    float stroke_miter_limit = 4;
    // Empty means a solid line; otherwise alternating dash and gap lengths.
    std::vector<float> dashes;
    float dash_offset = 0;
    FillRule fill_rule = FillRule::NonZero;
    FillRule clip_rule = FillRule::NonZero;
    Color color{0, 0, 0};
    std::string font_family = "sans-serif";
    float font_size = 16;
    std::string font_weight = "normal";
    std::string text_anchor = "start";
    // Inherited, unlike `display`: a hidden group can hold a visible child, so this is tested
    // where a shape or a text run is painted and not where the walk enters an element.
    bool visible = true;
    // Not inherited: reset for every element.
    float opacity = 1;
    bool display = true;
    std::string clip_path, mask, filter; // the ids they name
};

// The id of a "url(#id)" reference; empty for anything else.
std::string url_id(std::string_view text) {
    text = trim(text);
    // The two tests together ensure at least five characters, since a text that ends at "url("
    // fails the second one. So size() - 5 below can't wrap. For "url(#a)" it takes two characters
    // from position 4, giving "#a".
    if (!text.starts_with("url(") || !text.ends_with(')')) return {};
    std::string_view ref = trim(text.substr(4, text.size() - 5));
    if (ref.size() >= 2 && (ref.front() == '"' || ref.front() == '\'')) ref = ref.substr(1, ref.size() - 2);
    if (!ref.starts_with('#')) return {};
    return std::string(ref.substr(1));
}

// A dash list: none for a list that draws solid (`none`, an all-zero list); an odd list is given twice.
std::optional<std::vector<float>> dash_list(std::string_view text, float reference, float font_size) {
    text = trim(text);
    std::vector<float> out;
    if (text == "none") return out;
    std::size_t at = 0;
    // Commas and white space both end a word, and the empty words between neighbouring separators
    // are skipped. "4, 2" gives "4", then an empty word between the comma and the space, then "2".
    while (at < text.size()) {
        const std::size_t end = text.find_first_of(", \t\r\n", at);
        const std::string_view word = text.substr(at, end == std::string_view::npos ? end : end - at);
        at = end == std::string_view::npos ? text.size() : end + 1;
        if (word.empty()) continue;
        auto l = syntax::parse_length(word);
        // Written as a negated comparison so that a NaN is refused along with negative lengths.
        // Returning no value, and not an empty list, makes `set_property` keep the inherited
        // dashes.
        if (!l || !(l->value >= 0)) return std::nullopt; // a broken list is ignored
        out.push_back(l->resolve(reference, font_size));
    }
    if (std::all_of(out.begin(), out.end(), [](float v) { return v <= 0; })) out.clear();
    if (out.size() % 2 == 1) out.insert(out.end(), out.begin(), out.end());
    return out;
}

// Reads a number or a percentage and clamps it to 0..1, so "50%" gives 0.5 and "1.7" gives 1. Text
// that is no number returns `old`, which lets callers pass the present value and leave it
// untouched by bad input.
float opacity_value(std::string_view text, float old) {
    text = trim(text);
    bool percent = false;
    if (text.ends_with('%')) percent = true, text.remove_suffix(1);
    auto v = syntax::parse_number(text);
    if (!v) return old;
    return std::clamp(percent ? *v / 100.0f : *v, 0.0f, 1.0f);
}

// An attribute's value as written: only its text pieces, so an entity reference adds nothing.
std::string attribute_value(const xmlAttr* a) {
    std::string value;
    for (const xmlNode* c = a->children; c; c = c->next)
        if (c->type == XML_TEXT_NODE && c->content) value += reinterpret_cast<const char*>(c->content);
    return value;
}

// Tells a missing attribute (no value) from an empty one (an empty string). libxml2 keeps a bound
// namespace prefix apart from the name, so "href" also finds xlink:href; if an element has both,
// the first one written wins.
std::optional<std::string> attribute(const xmlNode* node, const char* name) {
    // Most names differ from the first letter: an element's lengths are looked up one by one.
    for (const xmlAttr* a = node->properties; a; a = a->next)
        if (a->name[0] == static_cast<unsigned char>(name[0]) &&
            std::strcmp(reinterpret_cast<const char*>(a->name), name) == 0)
            return attribute_value(a);
    return std::nullopt;
}

// A view into the tree's own memory, valid as long as the document is. The node must be an
// element, and the name comes without a bound namespace prefix.
std::string_view element_name(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

// The id a local reference names ("#id"); none for any other reference, which is never followed.
std::optional<std::string> local_reference(const xmlNode* node) {
    auto href = attribute(node, "href");
    if (!href) return std::nullopt;
    const std::string_view ref = trim(*href);
    // A lone "#" names nothing, so it counts as no reference.
    if (!ref.starts_with('#') || ref.size() < 2) return std::nullopt;
    return std::string(ref.substr(1));
}

// Reads numbers until the scanner finds none and keeps those before that point; bad input shortens
// the list and isn't reported. Callers must check the size before they index.
std::vector<float> number_list(std::string_view text) {
    syntax::Scanner s{text};
    std::vector<float> out;
    while (auto n = s.number()) out.push_back(*n);
    return out;
}

// Starts inside out, at plus and minus infinity, so the first point added sets all four sides and
// a box that got no point fails `usable`. A NaN coordinate changes nothing, since its comparisons
// are false.
struct Box {
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    void add(Point p) {
        x0 = std::min(x0, p[0]), y0 = std::min(y0, p[1]), x1 = std::max(x1, p[0]), y1 = std::max(y1, p[1]);
    }
    // Both sides must be strictly positive. The box of a horizontal line has no height, so
    // anything measured in fractions of that box can't be applied to it.
    [[nodiscard]] bool usable() const { return x1 > x0 && y1 > y0; }
};

// Takes control points as if they were on the outline, so the box encloses a curve but can be
// larger than it. A quadratic from (0,0) over (5,10) to (10,0) rises to 5, yet the box is 10 high.
Box bounds(const std::vector<Segment>& segments) {
    Box box;
    for (const Segment& s : segments) {
        // The number of entries in `points` that the kind really uses. The rest are filler and
        // would drag the box towards them if they were added.
        const int n = s.kind == Segment::Kind::Cubic ? 3 : s.kind == Segment::Kind::Quad ? 2
                      : s.kind == Segment::Kind::Close ? 0 : 1;
        for (int i = 0; i < n; ++i) box.add(s.points[static_cast<std::size_t>(i)]);
    }
    return box;
}

// This is 4/3 * (sqrt(2) - 1), the value at which the middle of the cubic lies exactly on the
// circle.
constexpr float kappa = 0.5522847f; // control distance of a quarter circle of radius 1

// Appends a closed outline of four cubic quarters, starting at the rightmost point and going
// towards positive y first. The start and direction decide where dashes begin. With rx = 10 the
// control points sit about 5.52 from the axis. The caller must have made sure that both radii are
// positive.
void ellipse(std::vector<Segment>& out, float cx, float cy, float rx, float ry) {
    const float kx = rx * kappa, ky = ry * kappa;
    using K = Segment::Kind;
    out.reserve(out.size() + 6);
    out.push_back({K::Move, {Point{cx + rx, cy}}});
    out.push_back({K::Cubic, {Point{cx + rx, cy + ky}, Point{cx + kx, cy + ry}, Point{cx, cy + ry}}});
    out.push_back({K::Cubic, {Point{cx - kx, cy + ry}, Point{cx - rx, cy + ky}, Point{cx - rx, cy}}});
    out.push_back({K::Cubic, {Point{cx - rx, cy - ky}, Point{cx - kx, cy - ry}, Point{cx, cy - ry}}});
    out.push_back({K::Cubic, {Point{cx + kx, cy - ry}, Point{cx + rx, cy - ky}, Point{cx + rx, cy}}});
    out.push_back({K::Close, {}});
}

// Appends a closed rectangle, with square corners as soon as either radius is zero. The caller
// must have clamped rx to w / 2 and ry to h / 2; with larger radii the straight edges would run
// backwards. The two reserve sizes match the two outlines: 5 segments for the plain one, 10 with
// the four corner curves.
void rounded_rect(std::vector<Segment>& out, float x, float y, float w, float h, float rx, float ry) {
    using K = Segment::Kind;
    out.reserve(out.size() + (rx <= 0 || ry <= 0 ? 5 : 10));
    if (rx <= 0 || ry <= 0) {
        out.push_back({K::Move, {Point{x, y}}});
        out.push_back({K::Line, {Point{x + w, y}}});
        out.push_back({K::Line, {Point{x + w, y + h}}});
        out.push_back({K::Line, {Point{x, y + h}}});
        out.push_back({K::Close, {}});
        return;
    }
    // Each corner's control points lie kx or ky beyond the end of the straight edge. With x = 0, w
    // = 100 and rx = 10, the top edge ends at 90 and the first control point is at about 95.52.
    const float kx = rx * kappa, ky = ry * kappa;
    out.push_back({K::Move, {Point{x + rx, y}}});
    out.push_back({K::Line, {Point{x + w - rx, y}}});
    out.push_back({K::Cubic, {Point{x + w - rx + kx, y}, Point{x + w, y + ry - ky}, Point{x + w, y + ry}}});
    out.push_back({K::Line, {Point{x + w, y + h - ry}}});
    out.push_back({K::Cubic, {Point{x + w, y + h - ry + ky}, Point{x + w - rx + kx, y + h}, Point{x + w - rx, y + h}}});
    out.push_back({K::Line, {Point{x + rx, y + h}}});
    out.push_back({K::Cubic, {Point{x + rx - kx, y + h}, Point{x, y + h - ry + ky}, Point{x, y + h - ry}}});
    out.push_back({K::Line, {Point{x, y + ry}}});
    out.push_back({K::Cubic, {Point{x, y + ry - ky}, Point{x + rx - kx, y}, Point{x + rx, y}}});
    out.push_back({K::Close, {}});
}

// The transform that puts a view box into a viewport of the given size.
Transform view_box_transform(const std::vector<float>& box, float width, float height, std::string_view aspect) {
    // A missing, incomplete or empty view box gives the default transform. This also keeps the
    // divisions below away from zero.
    if (box.size() != 4 || box[2] <= 0 || box[3] <= 0) return {};
    float sx = width / box[2], sy = height / box[3];
    std::string_view align = "xMidYMid";
    bool slice = false;
    {
        syntax::Scanner s{aspect};
        s.skip_spaces();
        std::string_view rest = trim(aspect);
        if (rest.starts_with("defer")) rest = trim(rest.substr(5));
        const std::size_t space = rest.find(' ');
        // An empty attribute keeps the centred default. Otherwise the first word is the alignment
        // and what follows the first space decides about slicing: "xMaxYMin slice" gives the
        // alignment "xMaxYMin" with `slice` set.
        if (!rest.empty()) align = rest.substr(0, space);
        if (space != std::string_view::npos) slice = trim(rest.substr(space)) == "slice";
    }
    float tx = 0, ty = 0;
    if (align != "none") {
        // One scale for both axes keeps the proportions: the smaller shows the whole box, the
        // larger fills the viewport. For a 50 by 50 box in 200 by 100 the candidates are 4 and 2.
        // Meeting takes 2 and leaves free_x = 100, so xMid shifts by 50; slicing takes 4, so
        // free_y = -100 and YMid shifts by -50.
        const float s = slice ? std::max(sx, sy) : std::min(sx, sy);
        sx = sy = s;
        const float free_x = width - box[2] * s, free_y = height - box[3] * s;
        // xMin and YMin match none of these tests and keep the shift of 0. The x words begin in
        // lower case and the y words in upper case, so a search can't hit the wrong half.
        if (align.find("xMid") != std::string_view::npos) tx = free_x / 2;
        if (align.find("xMax") != std::string_view::npos) tx = free_x;
        if (align.find("YMid") != std::string_view::npos) ty = free_y / 2;
        if (align.find("YMax") != std::string_view::npos) ty = free_y;
    }
    // Applied from right to left: the box's corner moves to the origin, then the scale, then the
    // shift that aligns it. In any other order the corner or the shift would be scaled wrongly.
    return Transform::translate(tx, ty) * Transform::scale(sx, sy) * Transform::translate(-box[0], -box[1]);
}

// Walks one document once: the counters, the id table and the error are not reset, so a Reader
// can't be used for a second `read`. Failure travels as `false` together with a message in
// `error_`; methods that return something else leave the message there, and their callers must
// look at it before they go on. The options and the tree are borrowed and must outlive the object.
class Reader {
  public:
    Reader(const Options& options, xmlDoc* doc) : options_(options), doc_(doc) {}

    std::expected<Document, std::string> read() {
        xmlNode* root = xmlDocGetRootElement(doc_);
        if (!root || element_name(root) != "svg") return std::unexpected(std::string("the root element is no svg"));
        // A whole pass before any drawing, because a reference may point forward and a style
        // element may stand after the elements it styles. The same pass refuses trees that are too
        // deep or too large before real work is done on them.
        collect_ids(root, 0);
        if (!error_.empty()) return std::unexpected(error_);
        Style style;
        apply_style(root, style);
        if (!error_.empty()) return std::unexpected(error_);
        auto box = number_list(attribute(root, "viewBox").value_or(""));
        // An unusable view box is treated as if there were none, so the tests for `box.empty()`
        // below cover both cases.
        if (box.size() != 4 || box[2] <= 0 || box[3] <= 0) box.clear();
        // Without width and height the drawing takes the view box's size, so "0 0 24 24" gives 24
        // by 24. With neither it is 100 by 100.
        const float fallback_w = box.empty() ? 100 : box[2], fallback_h = box.empty() ? 100 : box[3];
        Document document;
        document.width = size_attribute(root, "width", fallback_w);
        document.height = size_attribute(root, "height", fallback_h);
        // Percentages inside the drawing refer to user units, not to the output size. With width
        // 48 and a view box 24 wide, x="50%" is 12 units, which the root transform then scales to
        // 24. This must be set before `children` runs, since every length below reads it.
        view_w_ = box.empty() ? document.width : box[2];
        view_h_ = box.empty() ? document.height : box[3];
        Transform t = view_box_transform(box, document.width, document.height,
                                         attribute(root, "preserveAspectRatio").value_or(""));
        document.root.abs_transform = t;
        document.root.opacity = style.opacity;
        if (!children(root, style, t, document.root, 1)) return std::unexpected(error_);
        return document;
    }

  private:
    // The outermost size. A percentage has nothing to refer to here, so it takes the fallback, as
    // do zero, negative, NaN and unreadable values. That is also why `resolve` can be given a
    // reference of 0; em units count as 16.
    float size_attribute(const xmlNode* node, const char* name, float fallback) const {
        auto text = attribute(node, name);
        if (!text) return fallback;
        auto length = syntax::parse_length(*text);
        if (!length || length->unit == Length::Unit::Percent || !(length->value > 0)) return fallback;
        return length->resolve(0, 16);
    }

    void collect_ids(xmlNode* node, int depth) {
        if (depth > options_.max_depth) {
            error_ = fmt::format("the elements are nested deeper than {}", options_.max_depth);
            return;
        }
        // Counts the elements as they stand in the file. `count_element` keeps a separate total
        // for what is visited while drawing, where references can multiply a small file.
        if (++seen_ > options_.max_elements) {
            error_ = fmt::format("the drawing has more than {} elements", options_.max_elements);
            return;
        }
        // `try_emplace` doesn't overwrite, so of several elements with the same id the first in
        // document order is the one that references reach.
        if (auto id = attribute(node, "id")) ids_.try_emplace(*id, node);
        if (element_name(node) == "style") {
            const std::string type(trim(attribute(node, "type").value_or("")));
            // A sheet of another language is left out; a missing type counts as CSS.
            if (type.empty() || syntax::equal_ignoring_case(type, "text/css")) {
                std::string text;
                for (const xmlNode* c = node->children; c; c = c->next)
                    if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
                        text += reinterpret_cast<const char*>(c->content);
                // Sheets are added in document order during this pass, so the set is complete
                // before the first call to `apply_style`.
                sheet_.add(text);
            }
        }
        // Testing `error_` here makes the whole recursion unwind at the first limit passed,
        // without visiting the remaining siblings.
        for (xmlNode* c = node->children; c && error_.empty(); c = c->next)
            if (c->type == XML_ELEMENT_NODE) collect_ids(c, depth + 1);
    }

    const xmlNode* find(const std::string& id) const {
        auto it = ids_.find(id);
        return it == ids_.end() ? nullptr : it->second;
    }

    // Writes one declaration into `s`. Text that can't be read as the paint, number or length it
    // should be leaves the field alone, so the inherited value or an earlier declaration stays in
    // force. The effect references differ: anything that is no local url, such as "none", clears
    // them.
    void set_property(Style& s, std::string_view name, std::string_view value) {
        value = trim(value);
        if (value == "inherit") return;
        if (name == "fill") {
            if (auto p = parse_paint(value)) s.fill = *p;
        } else if (name == "stroke") {
            if (auto p = parse_paint(value)) s.stroke = *p;
        } else if (name == "fill-opacity") {
            s.fill_opacity = opacity_value(value, s.fill_opacity);
        } else if (name == "stroke-opacity") {
            s.stroke_opacity = opacity_value(value, s.stroke_opacity);
        } else if (name == "opacity") {
            s.opacity = opacity_value(value, s.opacity);
        } else if (name == "stroke-width") {
            // Percentages that belong to neither axis use the diagonal divided by the square root
            // of 2. That equals the side for a square view, and for 30 by 40 it is 50 / 1.414,
            // about 35.4.
            if (auto l = syntax::parse_length(value); l && l->value >= 0)
                s.stroke_width = l->resolve(std::hypot(view_w_, view_h_) / std::sqrt(2.0f), s.font_size);
        } else if (name == "stroke-linecap") {
            if (value == "butt") s.stroke_cap = LineCap::Butt;
            else if (value == "round") s.stroke_cap = LineCap::Round;
            else if (value == "square") s.stroke_cap = LineCap::Square;
        } else if (name == "stroke-linejoin") {
            // miter-clip and arcs are drawn as miter joins, as librsvg does.
            if (value == "miter" || value == "miter-clip" || value == "arcs") s.stroke_join = LineJoin::Miter;
            else if (value == "round") s.stroke_join = LineJoin::Round;
            else if (value == "bevel") s.stroke_join = LineJoin::Bevel;
        } else if (name == "stroke-miterlimit") {
            // A plain number of at least 1 is required. One with a unit, or a smaller one, is
            // ignored like any other bad value.
            if (auto l = syntax::parse_length(value); l && l->unit == Length::Unit::None && l->value >= 1)
                s.stroke_miter_limit = l->value;
        } else if (name == "color") {
            if (auto c = parse_color(value)) s.color = *c;
        } else if (name == "font-family") {
            s.font_family = std::string(value);
        } else if (name == "font-size") {
            // The size held so far serves as the reference for both percentages and em units: from
            // 16, "150%" and "1.5em" both give 24.
            if (auto l = syntax::parse_length(value); l && l->value > 0) s.font_size = l->resolve(s.font_size, s.font_size);
        } else if (name == "font-weight") {
            s.font_weight = std::string(value);
        } else if (name == "text-anchor") {
            s.text_anchor = std::string(value);
        } else if (name == "fill-rule" || name == "clip-rule") {
            // Both rules take the same two words, so one branch serves them and picks the field by
            // name. Any other word changes nothing.
            if (value == "nonzero" || value == "evenodd")
                (name == "fill-rule" ? s.fill_rule : s.clip_rule) =
                    value == "evenodd" ? FillRule::EvenOdd : FillRule::NonZero;
        } else if (name == "stroke-dasharray") {
            // No value means a broken list and keeps the old dashes, while an empty list is a
            // valid answer that makes the line solid.
            if (auto d = dash_list(value, std::hypot(view_w_, view_h_) / std::sqrt(2.0f), s.font_size))
                s.dashes = std::move(*d);
        } else if (name == "stroke-dashoffset") {
            if (auto l = syntax::parse_length(value))
                s.dash_offset = l->resolve(std::hypot(view_w_, view_h_) / std::sqrt(2.0f), s.font_size);
        } else if (name == "clip-path") {
            s.clip_path = url_id(value);
        } else if (name == "mask") {
            s.mask = url_id(value);
        } else if (name == "filter") {
            s.filter = url_id(value);
        } else if (name == "display") {
            // Any word but "none" draws the element; the differences between the other display
            // values have no effect here.
            s.display = value != "none";
        } else if (name == "visibility") {
            s.visible = value == "visible";
        }
    }

    // The element's declarations in cascade order, later ones winning: the presentation attributes
    // among `names`, the style sheets' rules, then `style`.
    std::vector<css::Declaration> declarations(const xmlNode* node, std::span<const char* const> names) {
        // One walk over the attributes, which an element has few of; the presentation attributes
        // keep the order of `names`.
        auto& found = found_;
        found.clear();
        std::string style, id, classes;
        // Style, id and class are picked up in the same walk but kept apart from `found`: the
        // first has its own place in the cascade, and the other two are what selectors match
        // against.
        for (const xmlAttr* a = node->properties; a; a = a->next) {
            const char* name = reinterpret_cast<const char*>(a->name);
            if (std::strcmp(name, "style") == 0) style = attribute_value(a);
            else if (std::strcmp(name, "id") == 0) id = attribute_value(a);
            else if (std::strcmp(name, "class") == 0) classes = attribute_value(a);
            else if (const auto at = std::ranges::find_if(
                         names, [&](const char* n) { return n[0] == name[0] && std::strcmp(n, name) == 0; });
                     at != names.end())
                found.emplace_back(static_cast<std::size_t>(at - names.begin()), a);
        }
        // Sorting by the index in `names` makes the result independent of the order in which the
        // attributes were written in the file.
        std::ranges::sort(found, {}, &std::pair<std::size_t, const xmlAttr*>::first);
        std::vector<css::Declaration> presentation;
        presentation.reserve(found.size());
        for (const auto& [index, a] : found) presentation.push_back({names[index], attribute_value(a), false});
        // Without style sheet rules and without a style attribute there is nothing to cascade, so
        // the attributes are the answer.
        if (sheet_.empty() && style.empty()) return presentation;
        auto out = sheet_.cascade({element_name(node), id, classes}, std::move(presentation), style,
                                  selector_tests_);
        // The total runs over the whole document and not per element, since many elements times
        // many rules is what gets expensive. The list is still returned; callers find the refusal
        // in `error_`. An error already present is kept, so the first cause is the one reported.
        if (selector_tests_ > options_.max_selector_tests && error_.empty())
            error_ = fmt::format("the style sheets ask for more than {} selector tests",
                                 options_.max_selector_tests);
        return out;
    }

    // Writes the element's own declarations over `s`, which must come in holding the inherited
    // values. A property that `set_property` knows but this list lacks would never be picked up
    // from a presentation attribute, so a new one has to be added in both places.
    void apply_style(const xmlNode* node, Style& s) {
        static constexpr const char* properties[] = {"fill", "stroke", "fill-opacity", "stroke-opacity", "opacity",
                                                     "color", "font-size", "stroke-width", "font-family",
                                                     "font-weight", "text-anchor", "display", "visibility",
                                                     "stroke-linecap", "stroke-linejoin", "stroke-miterlimit",
                                                     "fill-rule", "clip-rule", "stroke-dasharray",
                                                     "stroke-dashoffset", "clip-path", "mask", "filter"};
        const auto list = declarations(node, properties);
        // font-size first, since em units in the other lengths depend on it.
        for (const css::Declaration& d : list)
            if (d.name == "font-size") set_property(s, d.name, d.value);
        for (const css::Declaration& d : list)
            if (d.name != "font-size") set_property(s, d.name, d.value);
    }

    // The fallback covers a missing attribute and an unreadable one, and it is returned as it is,
    // without being resolved. Negative lengths pass through, so callers that can't use them must
    // test for that.
    float length(const xmlNode* node, const char* name, float reference, float font_size, float fallback = 0) const {
        auto text = attribute(node, name);
        if (!text) return fallback;
        auto l = syntax::parse_length(*text);
        return l ? l->resolve(reference, font_size) : fallback;
    }

    // Counts elements as they are visited, so each copy made through `use` counts again. A group
    // of 9 shapes referenced by 100 `use` elements adds 100 * (1 + 1 + 9) = 1100. `text` also
    // counts each run it paints.
    bool count_element() {
        if (++produced_ > options_.max_elements) {
            error_ = fmt::format("the drawing has more than {} elements", options_.max_elements);
            return false;
        }
        return true;
    }

    // Counts what a drawn element expanded to; refuses the drawing once the total passes the cap.
    bool count_segments(std::size_t n) {
        // While the walk goes on `segments_` is at most `max_segments`, because passing it ends
        // the walk. The callers that hand `max_segments - segments_` to a parser as the room left
        // rely on this; otherwise the unsigned difference would wrap.
        segments_ += n;
        if (segments_ > options_.max_segments) {
            error_ = fmt::format("the drawing has more than {} path segments", options_.max_segments);
            return false;
        }
        return true;
    }

    // Adds the parent's drawn children to `out` in document order, which is the order they are
    // painted in. The number reserved is an upper limit, as elements that draw nothing add no
    // node. The first failure ends the loop and is passed up.
    bool children(const xmlNode* parent, const Style& style, const Transform& t, Group& out, int depth) {
        // Room for every child element at once: a flat drawing of thousands of shapes would otherwise
        // move its nodes each time the list grows.
        std::size_t elements = 0;
        for (const xmlNode* c = parent->children; c; c = c->next) elements += c->type == XML_ELEMENT_NODE ? 1 : 0;
        out.children.reserve(out.children.size() + elements);
        for (const xmlNode* c = parent->children; c; c = c->next) {
            if (c->type != XML_ELEMENT_NODE) continue;
            if (!element(c, style, t, out, depth)) return false;
        }
        return true;
    }

    // Visits one element with the style and transform of its parent. The result says whether the
    // walk may go on: an element that draws nothing returns true, and false means `error_` is set
    // and the drawing is refused.
    bool element(const xmlNode* node, const Style& parent, const Transform& parent_t, Group& out, int depth) {
        // Checked again although the first pass did so for the file, because following a `use`
        // nests its target deeper than it stands in the tree.
        if (depth > options_.max_depth) {
            error_ = fmt::format("the elements are nested deeper than {}", options_.max_depth);
            return false;
        }
        if (!count_element()) return false;
        const std::string_view name = element_name(node);
        // These are reached by reference and not by position: gradients and filters through
        // `find`, clip paths and masks through `referenced_content`, symbols through `use`.
        // Leaving here also skips their children.
        static constexpr std::string_view not_drawn[] = {"defs", "linearGradient", "radialGradient", "pattern",
                                                         "clipPath", "mask", "symbol", "style", "title", "desc",
                                                         "metadata", "marker", "filter", "script"};
        for (auto skip : not_drawn)
            if (name == skip) return true;
        Style style = parent;
        // The copy brought the parent's values of these fields along. If they stayed, a half
        // transparent group would apply its opacity again for every child.
        style.opacity = 1;
        style.display = true;
        style.clip_path.clear(), style.mask.clear(), style.filter.clear();
        apply_style(node, style);
        if (!error_.empty()) return false;
        // Drops the element with everything below it, so a child can't bring itself back as it can
        // with visibility.
        if (!style.display) return true;
        // The element's own transform is applied to its points first and the parent's after it.
        // One that can't be parsed is ignored, and the element is drawn where its parent is.
        Transform t = parent_t;
        if (auto text = attribute(node, "transform"))
            if (auto own = parse_transform(*text)) t = parent_t * *own;
        if (style.clip_path.empty() && style.mask.empty() && style.filter.empty())
            return drawn(node, name, style, t, out, depth);
        // The element's drawing goes into a group of its own that takes the effects.
        Group wrapper{1, t, {}, {}, {}, {}};
        // The drawing has to exist before the effects, because units relative to the box are
        // measured from its finished paths. The wrapper's own opacity is 1, as `drawn` already
        // puts the element's opacity on what it makes.
        if (!drawn(node, name, style, t, wrapper, depth)) return false;
        // False here has two meanings. With `error_` empty the element simply isn't drawn: the
        // wrapper is dropped and the walk goes on. With a message the whole drawing fails.
        if (!with_effects(wrapper, style, t)) return error_.empty();
        out.children.push_back({std::move(wrapper)});
        return true;
    }

    // The box of a group's shapes in the user space of `t` (strokes left out), from their segments.
    static void user_box(const Group& group, const Transform& inverse, Box& box) {
        // Paths carry absolute transforms, so each is taken back into the user space of the
        // element that was asked about. The recursion needs no transform of its own for the groups
        // on the way. Like `bounds`, this measures control points, not the exact curve.
        for (const Node& n : group.children) {
            if (const auto* g = std::get_if<Group>(&n.value)) user_box(*g, inverse, box);
            else if (const auto* text = std::get_if<Text>(&n.value)) user_box(text->outlines, inverse, box);
            else if (const auto* p = std::get_if<Path>(&n.value)) {
                // From the path's space to absolute and back to the element's. If the element is
                // scaled by 2 and the path is also moved by 5 inside it, the scales cancel and the
                // move by 5 is left.
                const Transform m = inverse * p->abs_transform;
                for (const Segment& seg : p->segments) {
                    const int k = seg.kind == Segment::Kind::Cubic  ? 3
                                  : seg.kind == Segment::Kind::Quad  ? 2
                                  : seg.kind == Segment::Kind::Close ? 0
                                                                     : 1;
                    for (int i = 0; i < k; ++i) {
                        const auto& q = seg.points[static_cast<std::size_t>(i)];
                        box.add(m.apply(q[0], q[1]));
                    }
                }
            }
        }
    }

    // The layout is x' = a * x + c * y + e and y' = b * x + d * y + f. For a scale of 2 with e =
    // 10 the inverse has a = 0.5 and e = -5, which takes 16 back to 3.
    static std::optional<Transform> inverse(const Transform& t) {
        const float det = t.a * t.d - t.b * t.c;
        // Refuses transforms that flatten the plane, and the negated test catches a NaN
        // determinant too.
        if (!(std::abs(det) > 1e-12f)) return std::nullopt;
        const float a = t.d / det, b = -t.b / det, c = -t.c / det, d = t.a / det;
        return Transform{a, b, c, d, -(a * t.e + c * t.f), -(b * t.e + d * t.f)};
    }

    // The group built from the children of a clipPath or mask element, each reference followed once
    // on the way (a reference back to an element being built is a cycle).
    std::shared_ptr<const Group> referenced_content(const xmlNode* node, const Transform& t) {
        // The stack is shared with `use`, so a cycle that runs through both, such as a clip path
        // whose content uses an element clipped by the same path, is found as well.
        if (std::find(use_stack_.begin(), use_stack_.end(), node) != use_stack_.end()) {
            error_ = fmt::format("the references of \"{}\" form a cycle", attribute(node, "id").value_or(""));
            return nullptr;
        }
        if (use_stack_.size() >= static_cast<std::size_t>(options_.max_use_depth)) {
            error_ = fmt::format("use references are chained deeper than {}", options_.max_use_depth);
            return nullptr;
        }
        // Starts from the default style and not from that of the element being clipped or masked,
        // so the content looks the same whoever refers to it.
        Style style;
        apply_style(node, style);
        auto group = std::make_shared<Group>(Group{1, t, {}, {}, {}, {}});
        // The node stays on the stack exactly while its children are built. There is a single way
        // out between push and pop, so a failure can't leave it there and make a later reference
        // look like a cycle.
        use_stack_.push_back(node);
        const bool ok = error_.empty() && children(node, style, t, *group, static_cast<int>(use_stack_.size()));
        use_stack_.pop_back();
        if (!ok) return nullptr;
        return group;
    }

    // The drop shadow of SVG 1.1: the alpha blurred and shifted, optionally flooded with a colour
    // through a composite "in", merged under the element's drawing.
    std::optional<FilterStep> classic_drop_shadow(const xmlNode* filter, const Transform& t, float bw, float bh) {
        // Recognises one fixed shape of filter: blur, offset, optionally flood and composite, then
        // merge. Any deviation returns no value, and `filter_steps` tries to read the filter as a
        // plain chain instead. bw and bh turn fractions of the box into user units and are 1
        // otherwise.
        std::vector<const xmlNode*> p;
        for (const xmlNode* c = filter->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE) p.push_back(c);
        const auto value = [](const xmlNode* n, const char* name) {
            return std::string(trim(attribute(n, name).value_or("")));
        };
        // `in` names the result before it, or is left out where that is the default.
        const auto takes = [&](const xmlNode* n, const char* name, const xmlNode* from) {
            // Equal names match if they are written out. Two empty ones match for `in` alone,
            // whose default is the result just before it; `in2` has to be named.
            const std::string in = value(n, name), result = value(from, "result");
            return in == result ? !in.empty() || std::string_view(name) == "in" : false;
        };
        if (p.size() != 3 && p.size() != 5) return std::nullopt;
        if (element_name(p[0]) != "feGaussianBlur" || value(p[0], "in") != "SourceAlpha") return std::nullopt;
        if (element_name(p[1]) != "feOffset" || !takes(p[1], "in", p[0])) return std::nullopt;
        FilterStep step;
        step.kind = FilterStep::Kind::DropShadow;
        step.abs_transform = t;
        const xmlNode* shadow = p[1];
        if (p.size() == 5) {
            if (element_name(p[2]) != "feFlood" || element_name(p[3]) != "feComposite") return std::nullopt;
            // The composite must keep the flood's colour where the shifted blur has alpha: the
            // flood comes in as `in`, the offset as `in2`. With the inputs exchanged the result
            // would not be a coloured shadow.
            if (value(p[3], "operator") != "in" || !takes(p[3], "in", p[2]) || !takes(p[3], "in2", p[1]))
                return std::nullopt;
            static constexpr const char* flood[] = {"flood-color", "flood-opacity"};
            // Goes through `declarations`, so the flood colour and opacity may also come from the
            // style attribute or a style sheet. An unreadable colour keeps the step's present one.
            for (const css::Declaration& d : declarations(p[2], flood)) {
                if (d.name == "flood-color") step.color = parse_color(d.value).value_or(step.color);
                else step.opacity = opacity_value(d.value, step.opacity);
            }
            shadow = p[3];
        }
        const xmlNode* merge = p.back();
        std::vector<std::string> inputs;
        for (const xmlNode* c = merge->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE && element_name(c) == "feMergeNode") inputs.push_back(value(c, "in"));
        const std::string below = value(shadow, "result");
        // The merge paints its inputs from bottom to top, so the shadow has to be first and the
        // element's own drawing second. The shadow must have a written name, or the merge couldn't
        // refer to it.
        if (element_name(merge) != "feMerge" || inputs.size() != 2 || below.empty() || inputs[0] != below ||
            inputs[1] != "SourceGraphic")
            return std::nullopt;
        auto v = number_list(attribute(p[0], "stdDeviation").value_or("0"));
        // One number serves both axes, since `v[0]` and `v.back()` are then the same; "3 5" gives
        // 3 for x and 5 for y. An empty list is tested first, so the indexing is valid.
        if (v.empty() || v.size() > 2 || v[0] < 0 || v.back() < 0) return std::nullopt;
        step.std_dev_x = v[0] * bw, step.std_dev_y = v.back() * bh;
        step.dx = length(p[1], "dx", view_w_, 16, 0) * bw;
        step.dy = length(p[1], "dy", view_h_, 16, 0) * bh;
        return step;
    }

    // A filter as steps, each primitive taking the one before it: blurs, offsets and drop shadows of
    // the element's own drawing. None for any other filter, which leaves the element unfiltered.
    std::optional<std::vector<FilterStep>> filter_steps(const xmlNode* filter, const Transform& t, const Box& box) {
        const bool box_units = [&] {
            return trim(attribute(filter, "primitiveUnits").value_or("")) == "objectBoundingBox";
        }();
        // In user space units the factors are 1 and the multiplications below change nothing. In
        // box units a dx of 0.05 on a box 200 wide becomes 10.
        const float bw = box_units ? box.x1 - box.x0 : 1, bh = box_units ? box.y1 - box.y0 : 1;
        // Tried first because its inputs branch, the blur starting from the alpha and the merge
        // taking the source again, which a list of steps that each feed the next can't express.
        if (auto shadow = classic_drop_shadow(filter, t, bw, bh)) return std::vector{*shadow};
        std::vector<FilterStep> steps;
        std::string previous = "SourceGraphic";
        for (const xmlNode* c = filter->children; c; c = c->next) {
            if (c->type != XML_ELEMENT_NODE) continue;
            const std::string in(trim(attribute(c, "in").value_or("")));
            // Only a straight chain is accepted: an input must be left out or name the result
            // directly before it, which for the first primitive is "SourceGraphic". An offset that
            // goes back to "SourceGraphic" after a blur makes the whole filter unusable.
            if (!in.empty() && in != previous) return std::nullopt;
            previous = std::string(trim(attribute(c, "result").value_or("")));
            // This control character can't occur in an XML 1.0 document, so no written `in` can
            // equal it by chance.
            if (previous.empty()) previous = "\x01"; // no name: only the next step's default input
            const std::string_view name = element_name(c);
            FilterStep step;
            step.abs_transform = t;
            // Shared by the blur and the drop shadow, which pass different defaults, 0 and 2.
            // False means a broken or negative deviation and gives up the filter.
            auto deviation = [&](const char* fallback) {
                auto v = number_list(attribute(c, "stdDeviation").value_or(fallback));
                if (v.empty() || v.size() > 2 || v[0] < 0 || v.back() < 0) return false;
                step.std_dev_x = v[0] * bw, step.std_dev_y = v.back() * bh;
                return true;
            };
            auto shift = [&](float fallback) {
                step.dx = length(c, "dx", view_w_, 16, fallback) * bw;
                step.dy = length(c, "dy", view_h_, 16, fallback) * bh;
            };
            if (name == "feGaussianBlur") {
                if (!deviation("0")) return std::nullopt;
            } else if (name == "feOffset") {
                step.kind = FilterStep::Kind::Offset;
                shift(0);
            } else if (name == "feDropShadow") {
                step.kind = FilterStep::Kind::DropShadow;
                if (!deviation("2")) return std::nullopt;
                shift(2);
                static constexpr const char* flood[] = {"flood-color", "flood-opacity"};
                for (const css::Declaration& d : declarations(c, flood)) {
                    if (d.name == "flood-color") step.color = parse_color(d.value).value_or(step.color);
                    else step.opacity = opacity_value(d.value, step.opacity);
                }
            } else {
                // One unknown primitive discards the steps already collected. Half a filter could
                // look nothing like the intended one.
                return std::nullopt;
            }
            steps.push_back(step);
        }
        return steps;
    }

    // Puts the clip path, mask and filter the style names on the group; false when the element is
    // not drawn at all (a reference in box units to an element without area), or on an error.
    // References to elements that are missing or of another kind are ignored.
    bool with_effects(Group& group, const Style& style, const Transform& t) {
        Box box;
        // A transform without an inverse leaves the box empty. References in box units then find
        // it unusable, and the element isn't drawn.
        if (auto inv = inverse(t)) user_box(group, *inv, box);
        // Maps the unit square onto the box: for a box from (10,20) to (30,60) the point (0.5,0.5)
        // lands on (20,40). For an empty box the values are infinite, so it may be applied only
        // after `usable` has been tested, as both branches below do.
        const Transform unit_box = Transform::translate(box.x0, box.y0) * Transform::scale(box.x1 - box.x0, box.y1 - box.y0);
        auto units_of_box = [](const xmlNode* node, const char* name, bool by_default) {
            const std::string v(trim(attribute(node, name).value_or("")));
            return v.empty() ? by_default : v == "objectBoundingBox";
        };
        if (const xmlNode* clip = style.clip_path.empty() ? nullptr : find(style.clip_path);
            clip && element_name(clip) == "clipPath") {
            Transform ct = t;
            if (auto text = attribute(clip, "transform"))
                if (auto own = parse_transform(*text)) ct = t * *own;
            if (units_of_box(clip, "clipPathUnits", false)) {
                if (!box.usable()) return false;
                // The content's coordinates are fractions, so the box mapping comes first, then
                // the clip path's own transform, then the element's. Multiplying on the right
                // keeps that order.
                ct = ct * unit_box;
            }
            group.clip = referenced_content(clip, ct);
            // A null result comes with a message in `error_`, so this false ends the drawing,
            // unlike the one above for a box without area.
            if (!group.clip) return false;
        }
        if (const xmlNode* mask = style.mask.empty() ? nullptr : find(style.mask);
            mask && element_name(mask) == "mask") {
            Transform mt = t;
            if (units_of_box(mask, "maskContentUnits", false)) {
                if (!box.usable()) return false;
                mt = mt * unit_box;
            }
            group.mask = referenced_content(mask, mt);
            if (!group.mask) return false;
        }
        if (const xmlNode* filter = style.filter.empty() ? nullptr : find(style.filter);
            filter && element_name(filter) == "filter") {
            // A filter that can't be expressed as steps is left off, but the element is still
            // drawn with its clip path and mask.
            if (auto steps = filter_steps(filter, t, box)) group.filter = std::move(*steps);
        }
        return true;
    }

    // The element's own drawing (its style and transform resolved) appended to `out`.
    bool drawn(const xmlNode* node, std::string_view name, const Style& style, const Transform& t, Group& out,
               int depth) {
        if (name == "g" || name == "a" || name == "switch") {
            // The group carries the opacity, so it applies to the children as one picture. They
            // get the style as well, but `element` resets the opacity in their copy.
            Group group{style.opacity, t, {}, {}, {}, {}};
            if (!children(node, style, t, group, depth + 1)) return false;
            out.children.push_back({std::move(group)});
            return true;
        }
        if (name == "svg") { // a nested viewport
            const float x = length(node, "x", view_w_, style.font_size), y = length(node, "y", view_h_, style.font_size);
            // A missing width or height means the full view, which the last argument supplies
            // already resolved.
            const float w = length(node, "width", view_w_, style.font_size, view_w_);
            const float h = length(node, "height", view_h_, style.font_size, view_h_);
            // From right to left: the view box is fitted into the w by h viewport, the viewport is
            // moved to (x, y), and then the outer transform applies.
            const Transform inner = t * Transform::translate(x, y) *
                                    view_box_transform(number_list(attribute(node, "viewBox").value_or("")), w, h,
                                                       attribute(node, "preserveAspectRatio").value_or(""));
            Group group{style.opacity, inner, {}, {}, {}, {}};
            if (!children(node, style, inner, group, depth + 1)) return false;
            out.children.push_back({std::move(group)});
            return true;
        }
        if (name == "use") return use(node, style, t, out, depth);
        if (name == "image") {
            // An empty node that keeps the image's place in the drawing order; none of the image's
            // attributes are read.
            out.children.push_back({Image{}});
            return true;
        }
        if (name == "text") return text(node, style, t, out);
        // An element that is no known shape gives an empty list and leaves through the test below
        // as drawn, without an error.
        std::vector<Segment> segments = shape(node, name, style);
        // Counted before visibility is looked at, so hidden shapes use up the limit too: their
        // data has been read either way.
        if (!count_segments(segments.size())) return false;
        if (segments.empty()) return true;
        if (!style.visible) return true;
        Path path = painted(std::move(segments), style, t);
        if (!error_.empty()) return false;
        // Fill and stroke overlap by half the stroke's width. Fading them separately would let the
        // fill show through the stroke, so the opacity goes on a group around the finished path.
        // An opaque shape saves that extra node.
        if (style.opacity < 1) {
            Group group{style.opacity, t, {}, {}, {}, {}};
            group.children.push_back({std::move(path)});
            out.children.push_back({std::move(group)});
        } else {
            out.children.push_back({std::move(path)});
        }
        return true;
    }

    // Turns a basic shape into segments in its own user space, with the transform left for later.
    // x values refer to the view's width, y values to its height, and a circle's radius to the
    // diagonal measure. An empty result means nothing to draw.
    std::vector<Segment> shape(const xmlNode* node, std::string_view name, const Style& s) const {
        std::vector<Segment> out;
        const float fs = s.font_size, diag = std::hypot(view_w_, view_h_) / std::sqrt(2.0f);
        if (name == "path") {
            // Copies of one path through `use` read its data once and take it whole; a path drawn
            // where it stands is read straight into its segments.
            if (use_stack_.empty())
                return parse_path_data(attribute(node, "d").value_or(""), options_.max_segments - segments_);
            // The map is filled on the first visit to a node. The return below copies, as every
            // drawn Path owns its segments and `drawn` moves them on.
            auto [it, fresh] = path_data_.try_emplace(node);
            if (fresh)
                it->second =
                    parse_path_data(attribute(node, "d").value_or(""), options_.max_segments - segments_);
            return it->second;
        }
        if (name == "rect") {
            const float x = length(node, "x", view_w_, fs), y = length(node, "y", view_h_, fs);
            const float w = length(node, "width", view_w_, fs), h = length(node, "height", view_h_, fs);
            // The negated tests also refuse NaN. A rectangle without width or height draws
            // nothing, not even a stroke.
            if (!(w > 0) || !(h > 0)) return out;
            const bool has_rx = attribute(node, "rx").has_value(), has_ry = attribute(node, "ry").has_value();
            float rx = length(node, "rx", view_w_, fs), ry = length(node, "ry", view_h_, fs);
            // A radius given alone stands for both axes, which is why presence is asked for apart
            // from the value: a written 0 has to count. With w = 100, h = 20 and rx = 15, ry
            // becomes 15 and is then clamped to 10, so the corners are 15 by 10.
            if (has_rx && !has_ry) ry = rx;
            if (has_ry && !has_rx) rx = ry;
            rounded_rect(out, x, y, w, h, std::min(std::max(rx, 0.0f), w / 2), std::min(std::max(ry, 0.0f), h / 2));
        } else if (name == "circle") {
            const float r = length(node, "r", diag, fs);
            if (r > 0) ellipse(out, length(node, "cx", view_w_, fs), length(node, "cy", view_h_, fs), r, r);
        } else if (name == "ellipse") {
            const float rx = length(node, "rx", view_w_, fs), ry = length(node, "ry", view_h_, fs);
            if (rx > 0 && ry > 0) ellipse(out, length(node, "cx", view_w_, fs), length(node, "cy", view_h_, fs), rx, ry);
        } else if (name == "line") {
            out.push_back({Segment::Kind::Move, {Point{length(node, "x1", view_w_, fs), length(node, "y1", view_h_, fs)}}});
            out.push_back({Segment::Kind::Line, {Point{length(node, "x2", view_w_, fs), length(node, "y2", view_h_, fs)}}});
        } else if (name == "polyline" || name == "polygon") {
            const auto v = number_list(attribute(node, "points").value_or(""));
            // Numbers are taken in pairs, and an odd one at the end is dropped. Each pair adds one
            // segment, so the size test after the loop asks for at least two points.
            for (std::size_t i = 0; i + 1 < v.size(); i += 2)
                out.push_back({i == 0 ? Segment::Kind::Move : Segment::Kind::Line, {Point{v[i], v[i + 1]}}});
            if (out.size() < 2) out.clear();
            else if (name == "polygon") out.push_back({Segment::Kind::Close, {}});
        }
        return out;
    }

    // Puts the segments and their resolved paints into a Path. The box is taken from the
    // untransformed segments, because gradients in box units are laid out in the shape's own
    // space. Resolving a paint can set `error_`, so callers must check it before using the result.
    Path painted(std::vector<Segment> segments, const Style& style, const Transform& t) {
        Path path{std::move(segments), t, {}, {}, style.fill_rule, style.clip_rule};
        const Box box = bounds(path.segments);
        if (auto p = resolve(style.fill, style, box)) path.fill = Fill{std::move(*p), style.fill_opacity};
        if (style.stroke_width > 0)
            if (auto p = resolve(style.stroke, style, box))
                path.stroke = Stroke{std::move(*p),       style.stroke_opacity,     style.stroke_width,
                                     style.stroke_cap,     style.stroke_join,        style.stroke_miter_limit,
                                     style.dashes,         style.dash_offset};
        return path;
    }

    // No value means nothing is painted. That is the answer for "none", and for a reference that
    // gives no paint and has no usable fallback. `currentColor` is settled here, with the colour
    // of the element being painted.
    std::optional<Paint> resolve(const PaintSpec& spec, const Style& style, const Box& box) {
        switch (spec.kind) {
        case PaintSpec::Kind::None: return std::nullopt;
        case PaintSpec::Kind::Solid: return Paint{spec.color};
        case PaintSpec::Kind::Current: return Paint{style.color};
        case PaintSpec::Kind::Url: break;
        }
        const xmlNode* target = spec.id.empty() ? nullptr : find(spec.id);
        std::optional<Paint> paint;
        if (target) {
            // A target of any other kind counts as not found. A pattern gives an empty marker
            // without its content being read.
            const std::string_view name = element_name(target);
            if (name == "linearGradient" || name == "radialGradient") paint = gradient(target, box);
            else if (name == "pattern") paint = Paint{Pattern{}};
        }
        // Also reached when a gradient exists but can't be laid out, such as one in box units on a
        // flat shape, so the fallback serves that case too.
        if (paint || !spec.fallback_kind) return paint;
        if (*spec.fallback_kind == PaintSpec::Kind::Solid) return Paint{spec.fallback};
        if (*spec.fallback_kind == PaintSpec::Kind::Current) return Paint{style.color};
        return std::nullopt;
    }

    // The gradient's chain through its references, nearest first; a cycle is refused.
    std::vector<const xmlNode*> gradient_chain(const xmlNode* node) {
        std::vector<const xmlNode*> chain{node};
        while (auto ref = local_reference(chain.back())) {
            const xmlNode* next = find(*ref);
            // A reference to something that isn't there, or is no gradient, ends the chain. What
            // was gathered so far is used, and this isn't an error.
            if (!next) break;
            const std::string_view n = element_name(next);
            if (n != "linearGradient" && n != "radialGradient") break;
            // Without this test two gradients that refer to each other would keep the loop going
            // until the depth limit, and the message would name the wrong cause.
            if (std::find(chain.begin(), chain.end(), next) != chain.end()) {
                error_ = fmt::format("the gradient references form a cycle at \"{}\"", *ref);
                break;
            }
            // The chain starts with the gradient itself, so a limit of 2 allows two references:
            // three gradients fit, and the fourth is refused.
            if (chain.size() > static_cast<std::size_t>(options_.max_use_depth)) {
                error_ = fmt::format("gradient references are chained deeper than {}", options_.max_use_depth);
                break;
            }
            chain.push_back(next);
        }
        return chain;
    }

    std::optional<Paint> gradient(const xmlNode* node, const Box& box) {
        const auto chain = gradient_chain(node);
        if (!error_.empty()) return std::nullopt;
        // Each attribute is looked up on its own along the chain, and the nearest gradient that
        // has it wins. x1 may come from one gradient and the units from another.
        auto inherited = [&](const char* name) -> std::optional<std::string> {
            for (const xmlNode* n : chain)
                if (auto v = attribute(n, name)) return v;
            return std::nullopt;
        };
        const bool bbox_units = inherited("gradientUnits").value_or("objectBoundingBox") != "userSpaceOnUse";
        if (bbox_units && !box.usable()) return std::nullopt;
        const float diag = std::hypot(view_w_, view_h_) / std::sqrt(2.0f);
        // In box units a coordinate stays a fraction, so "50%" and "0.5" both give 0.5, and the
        // transform below does the scaling. In user space it is resolved to a length, and the
        // default fraction is multiplied by the reference: an absent x2 becomes the full view
        // width.
        auto coordinate = [&](const char* name, float fallback_fraction, float reference) {
            auto text = inherited(name);
            auto l = text ? syntax::parse_length(*text) : std::nullopt;
            if (!l) return bbox_units ? fallback_fraction : fallback_fraction * reference;
            if (bbox_units) return l->unit == Length::Unit::Percent ? l->value / 100.0f : l->value;
            return l->resolve(reference, 16);
        };
        Transform t;
        if (auto text = inherited("gradientTransform"))
            if (auto own = parse_transform(*text)) t = *own;
        // The gradient's own transform works in the unit square, so it is applied first and the
        // mapping onto the shape's box after it.
        if (bbox_units)
            t = Transform::translate(box.x0, box.y0) * Transform::scale(box.x1 - box.x0, box.y1 - box.y0) * t;
        std::vector<Stop> stops;
        for (const xmlNode* n : chain) {
            for (const xmlNode* c = n->children; c; c = c->next) {
                if (c->type != XML_ELEMENT_NODE || element_name(c) != "stop") continue;
                Stop stop;
                auto offset = attribute(c, "offset").value_or("0");
                // A view into `offset`, which therefore has to stay a named string for as long as
                // `o` is used.
                std::string_view o = trim(offset);
                const bool percent = o.ends_with('%');
                if (percent) o.remove_suffix(1);
                stop.offset = std::clamp(syntax::parse_number(o).value_or(0) / (percent ? 100.0f : 1.0f), 0.0f, 1.0f);
                // Offsets may not go backwards: a stop at 0.3 after one at 0.5 is moved to 0.5,
                // which makes a hard edge there.
                if (!stops.empty()) stop.offset = std::max(stop.offset, stops.back().offset);
                static constexpr const char* stop_properties[] = {"stop-color", "stop-opacity", "color"};
                // The colour is kept as text until all declarations are read, since `currentColor`
                // depends on the `color` property, which can come later in the list.
                std::string color = "black", opacity = "1";
                Color current{0, 0, 0};
                for (const css::Declaration& d : declarations(c, stop_properties)) {
                    if (d.name == "stop-color")
                        color = d.value;
                    else if (d.name == "stop-opacity")
                        opacity = d.value;
                    else if (d.name == "color")
                        current = parse_color(d.value).value_or(current);
                }
                // Written back as a hex colour so that both cases go through the one call to
                // `parse_color` below.
                if (syntax::equal_ignoring_case(trim(color), "currentColor"))
                    color = fmt::format("#{:02x}{:02x}{:02x}", current.r, current.g, current.b);
                stop.color = parse_color(color).value_or(Color{0, 0, 0});
                stop.opacity = opacity_value(opacity, 1);
                stops.push_back(stop);
            }
            if (!stops.empty()) break; // the nearest gradient that has stops gives them all
        }
        const std::string spread_word = inherited("spreadMethod").value_or("pad");
        const SpreadMethod spread = trim(spread_word) == "reflect"  ? SpreadMethod::Reflect
                                    : trim(spread_word) == "repeat" ? SpreadMethod::Repeat
                                                                    : SpreadMethod::Pad;
        // The kind is decided by the element the paint named, not by those it inherits from. A
        // radial gradient may take its stops from a linear one.
        if (element_name(node) == "linearGradient") {
            LinearGradient g{coordinate("x1", 0, view_w_), coordinate("y1", 0, view_h_), coordinate("x2", 1, view_w_),
                             coordinate("y2", 0, view_h_), t, std::move(stops), spread};
            return Paint{std::move(g)};
        }
        RadialGradient g;
        g.cx = coordinate("cx", 0.5f, view_w_);
        g.cy = coordinate("cy", 0.5f, view_h_);
        g.r = coordinate("r", 0.5f, diag);
        // The focal point defaults to the centre as already worked out, so cx and cy must be read
        // before these two lines.
        g.fx = inherited("fx") ? coordinate("fx", 0.5f, view_w_) : g.cx;
        g.fy = inherited("fy") ? coordinate("fy", 0.5f, view_h_) : g.cy;
        g.fr = coordinate("fr", 0, diag);
        g.transform = t;
        g.stops = std::move(stops);
        g.spread = spread;
        return Paint{std::move(g)};
    }

    // Draws a copy of the target in a group that carries the `use` element's opacity and position.
    // The target inherits the style of the `use`, not that of its place in the document. A missing
    // target draws nothing and is no error.
    bool use(const xmlNode* node, const Style& style, const Transform& t, Group& out, int depth) {
        auto id = local_reference(node);
        const xmlNode* target = id ? find(*id) : nullptr;
        if (!target) return true;
        // The stack holds targets. A `use` inside the group it refers to is therefore let in once:
        // the group goes on the stack, the walk meets the same `use` again, and this test stops
        // it.
        if (std::find(use_stack_.begin(), use_stack_.end(), target) != use_stack_.end()) {
            error_ = fmt::format("the references of \"{}\" form a cycle", *id);
            return false;
        }
        if (use_stack_.size() >= static_cast<std::size_t>(options_.max_use_depth)) {
            error_ = fmt::format("use references are chained deeper than {}", options_.max_use_depth);
            return false;
        }
        const Transform placed = t * Transform::translate(length(node, "x", view_w_, style.font_size),
                                                          length(node, "y", view_h_, style.font_size));
        Group group{style.opacity, placed, {}, {}, {}, {}};
        use_stack_.push_back(target);
        bool ok = true;
        // `element` skips symbols, so here the symbol's style is applied by hand and its children
        // are drawn directly.
        if (element_name(target) == "symbol") {
            Style inner = style;
            apply_style(target, inner);
            ok = children(target, inner, placed, group, depth + 1);
        } else {
            ok = element(target, style, placed, group, depth + 1);
        }
        // Popped before the result is looked at, so the stack is balanced on failure too.
        use_stack_.pop_back();
        if (!ok) return false;
        out.children.push_back({std::move(group)});
        return true;
    }

    // Text runs: the text element's own characters and those of its tspans, in document order,
    // laid out one after another from the first position given.
    struct Run {
        std::string text;
        Style style;
        // A position replaces the pen on that axis; without one the run continues where the last
        // ended.
        std::optional<float> x, y;
    };

    void collect_runs(const xmlNode* node, const Style& style, std::vector<Run>& runs, int depth) {
        // Nesting beyond this adds no runs and raises no error.
        if (depth > 16) return;
        for (const xmlNode* c = node->children; c; c = c->next) {
            if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
                if (c->content) runs.push_back({reinterpret_cast<const char*>(c->content), style, {}, {}});
            } else if (c->type == XML_ELEMENT_NODE && element_name(c) == "tspan") {
                Style inner = style;
                inner.opacity = 1;
                apply_style(c, inner);
                // A tspan that isn't displayed contributes no characters, so it takes up no room
                // in the line either, unlike a hidden one.
                if (!inner.display) continue;
                const std::size_t first = runs.size();
                collect_runs(c, inner, runs, depth + 1);
                // The position belongs to the first run the tspan added, which may come from a
                // tspan inside it. If it added none there is nothing to place. Just the first
                // number of each list is used.
                if (runs.size() > first) {
                    auto xs = number_list(attribute(c, "x").value_or(""));
                    auto ys = number_list(attribute(c, "y").value_or(""));
                    if (!xs.empty()) runs[first].x = xs[0];
                    if (!ys.empty()) runs[first].y = ys[0];
                }
            }
        }
    }

    bool text(const xmlNode* node, const Style& style, const Transform& t, Group& out) {
        std::vector<Run> runs;
        collect_runs(node, style, runs, 0);
        // White space collapses to single spaces; the text's ends are trimmed.
        bool last_space = true;
        // `last_space` is carried from run to run, so a space at the end of one swallows a space
        // at the start of the next: "a " and " b" become "a " and "b". Starting it as true removes
        // leading white space.
        for (Run& run : runs) {
            std::string collapsed;
            for (char ch : run.text) {
                const bool space = syntax::is_space(ch);
                if (space && last_space) continue;
                collapsed += space ? ' ' : ch;
                last_space = space;
            }
            run.text = std::move(collapsed);
        }
        // Goes backwards because the last run may hold nothing but a space. Once that is emptied,
        // the run before it is at the end and is trimmed as well, until one with text is left.
        for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
            while (!it->text.empty() && it->text.back() == ' ') it->text.pop_back();
            if (!it->text.empty()) break;
        }
        Text result{Group{style.opacity, t, {}, {}, {}, {}}};
        auto xs = number_list(attribute(node, "x").value_or(""));
        auto ys = number_list(attribute(node, "y").value_or(""));
        float pen_x = xs.empty() ? 0 : xs[0], pen_y = ys.empty() ? 0 : ys[0];
        const float line_start = pen_x;
        std::vector<std::size_t> path_of_run;
        for (const Run& run : runs) {
            // Done before the test for empty text, so a run that has collapsed to nothing still
            // moves the pen.
            if (run.x) pen_x = *run.x;
            if (run.y) pen_y = *run.y;
            // Without fonts the pen doesn't advance and no outlines are made, but the Text node is
            // still added at the end.
            if (run.text.empty() || !options_.load_fonts) continue;
            std::vector<Segment> segments;
            pen_x = text::outline(run.text, run.style.font_family, run.style.font_weight, run.style.font_size,
                                  pen_x, pen_y, segments, options_.max_segments - segments_);
            if (!count_segments(segments.size())) return false;
            // Tested after the outline is made, because blank and hidden runs still have to
            // advance the pen for what follows.
            if (segments.empty() || !run.style.visible) continue;
            if (!count_element()) return false;
            result.outlines.children.push_back({painted(std::move(segments), run.style, t)});
            if (!error_.empty()) return false;
        }
        // The anchor shifts the whole line by its advance.
        const float advance = pen_x - line_start;
        // If the line starts at 100 and the pen ends at 160, the advance is 60: "middle" shifts by
        // -30 and "end" by -60. Any other word leaves the text where it is.
        const float shift = style.text_anchor == "middle" ? -advance / 2 : style.text_anchor == "end" ? -advance : 0;
        // The outlines are still in the text's user space, so adding to x moves them along the
        // line whatever rotation or scale the path's transform applies afterwards.
        if (shift != 0) {
            for (Node& n : result.outlines.children)
                if (auto* p = std::get_if<Path>(&n.value))
                    for (Segment& s : p->segments)
                        for (Point& q : s.points) q[0] += shift;
        }
        out.children.push_back({std::move(result)});
        return true;
    }

    const Options& options_;
    xmlDoc* doc_;
    // Points into the tree of `doc_`. Filled by `collect_ids` and just read from then on.
    std::unordered_map<std::string, const xmlNode*> ids_;
    // The targets of `use` and the clip paths and masks being built at this moment, outermost
    // first. Its size limits how far references chain, and it is empty while the walk is outside
    // any reference.
    std::vector<const xmlNode*> use_stack_;
    // Parsed data of paths drawn through a reference. Mutable because `shape` is const and fills
    // it as a cache.
    mutable std::unordered_map<const xmlNode*, std::vector<Segment>> path_data_;
    // The presentation attributes `declarations` finds, kept from element to element so that the
    // list is made once.
    std::vector<std::pair<std::size_t, const xmlAttr*>> found_;
    // Totals over the whole document: elements in the file, elements visited while drawing,
    // segments made and selector tests done.
    std::size_t seen_ = 0, produced_ = 0, segments_ = 0, selector_tests_ = 0;
    css::Sheet sheet_;
    // The size in user units that percentages refer to; 100 by 100 until `read` knows the view
    // box.
    float view_w_ = 100, view_h_ = 100;
    // Empty while all is well. Once set, the walk unwinds and `read` returns the message.
    std::string error_;
};

// Swallows libxml2's messages, which would go to standard error by default.
void quiet(void*, const char*, ...) {}

} // namespace

// The entry point: checks the size, has libxml2 build the tree and hands it to a Reader. Expected
// failures come back as a message in the result. The tree is freed on return, so the Document
// can't keep pointers into it.
std::expected<Document, std::string> parse(std::string_view text, const Options& options) {
    if (text.size() > options.max_bytes)
        return std::unexpected(fmt::format("the file is larger than {} bytes", options.max_bytes));
    // libxml2 takes the length as an int, so this has to hold for the cast below whatever
    // `max_bytes` is set to.
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return std::unexpected(std::string("the file is too large"));
    xmlSetGenericErrorFunc(nullptr, quiet);
    // No network, no DTD loading, no entity substitution; libxml2's own depth limit stays on.
    const int flags = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> doc(
        xmlReadMemory(text.data(), static_cast<int>(text.size()), "drawing.svg", nullptr, flags), xmlFreeDoc);
    if (!doc) {
        // The record belongs to libxml2, so its text is copied before it is changed. Messages
        // usually end with a line break, which is cut off to fit into one line.
        const xmlError* e = xmlGetLastError();
        std::string message = e && e->message ? std::string(e->message) : std::string("the XML is not well formed");
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
        if (e) message = fmt::format("line {}: {}", e->line, message);
        return std::unexpected(message);
    }
    return Reader(options, doc.get()).read();
}

} // namespace svg
