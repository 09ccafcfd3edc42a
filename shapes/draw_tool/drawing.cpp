/*
 * Turns freehand strokes into section text and back, and makes the history steps between two
 * drawings. On the way out a stroke is named after a hash of its points and leaves points, a path
 * and a Strokes item under that name; on the way in the shapes reader gives geometry and colour,
 * the section reader gives pressures, and the name joins them. Shared strokes are const, so equal
 * pointers stand for equal content, which StoreCache, the comparisons and the history steps lean
 * on. What foreign_sections keeps of the other sections is carried as plain text and written after
 * the strokes.
 */
#include "shapes/draw_tool/drawing.h"

#include <algorithm>
#include <bit>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "base/hash.h"
#include "base/numbers.h"
#include "base/unicode.h"
#include "section_format/grammar.h"
#include "section_format/header_lines.h"
#include "shapes/model/words.h"
#include "shapes/model/sections.h"
#include "shapes/model/shapes.h"

namespace vector_draw::stroke {

namespace sf = section_format;
using game_shapes::Command;
using game_shapes::Shapes;

std::string BadStroke::message() const {
    if (kind == Kind::Line) return fmt::format("invalid stroke line '{}'", text);
    return fmt::format("stroke has no '{}' line", text);
}

// Quotes and backslashes in the text are escaped, so a line a"b comes out as Line("a\"b").
std::string BadStroke::debug() const {
    std::string quoted;
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return fmt::format("{}(\"{}\")", kind == Kind::Line ? "Line" : "Missing", quoted);
}

// One word that is no number refuses the whole text, while a text without words gives an empty
// list, not a failure. A bare "pressures" line therefore reads as a stroke without pressures.
std::optional<std::vector<float>> numbers(std::string_view text) {
    std::vector<float> out;
    for (std::string_view word : base::split_white_space(text)) {
        auto value = base::parse_f32(word);
        if (!value) return std::nullopt;
        out.push_back(*value);
    }
    return out;
}

// The three lines may come in any order, and a repeated key replaces the earlier value. Blank
// lines are skipped but still counted, so the number in an error is the 1-based place in the lines
// given here.
std::expected<StrokeData, sf::ParseError> StrokeData::parse(std::span<const std::string> lines) {
    std::optional<std::vector<float>> pressures;
    std::optional<float> average;
    std::optional<std::uint32_t> passes;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string_view line = base::trim(lines[n]);
        if (line.empty()) continue;
        const std::size_t space = line.find(' ');
        const std::string_view key = line.substr(0, space);
        const std::string_view value = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        // Stays false for an unknown key as well as for a value that does not read, so both end in
        // the same Line error. The key ends at the first space: a tab after it would make the
        // whole line the key.
        bool ok = false;
        if (key == "pressures") {
            if (auto read = numbers(value)) pressures = std::move(*read), ok = true;
        } else if (key == "average") {
            if (auto read = base::parse_f32(base::trim(value))) average = *read, ok = true;
        } else if (key == "passes") {
            if (auto read = base::parse_u32(base::trim(value))) passes = *read, ok = true;
        }
        if (!ok) return std::unexpected(sf::ParseError::at_line(n + 1, BadStroke{BadStroke::Kind::Line, std::string(line)}));
    }
    auto missing = [](std::string_view key) {
        return std::unexpected(sf::ParseError::in_section(BadStroke{BadStroke::Kind::Missing, std::string(key)}));
    };
    if (!pressures) return missing("pressures");
    if (!average) return missing("average");
    if (!passes) return missing("passes");
    return StrokeData{std::move(*pressures), *average, *passes};
}

// Writes the lines that parse reads. An empty pressure list still writes its key, since parse
// refuses an item that lacks one of the three.
void StrokeData::serialize(std::string& out) const {
    out += "pressures";
    for (float p : pressures) {
        out += ' ';
        base::append_f32(out, p);
    }
    out += "\naverage ";
    base::append_f32(out, average);
    fmt::format_to(std::back_inserter(out), "\npasses {}\n", passes);
}

std::expected<bool, sf::ParseError> DrawingSections::try_parse_into(std::string_view name,
                                                                    std::vector<std::string>& lines,
                                                                    std::vector<sf::Instance>& children) {
    // False leaves the section to the document's unknown ones, where foreign_sections and
    // read_drawing look for it.
    if (name != StrokeData::TITLE) return false;
    if (auto ok = strokes.append_block(lines, children); !ok) return std::unexpected(std::move(ok).error());
    return true;
}

namespace {

// FNV-1a over the bits of each point's x and y, low byte first whatever the machine's byte order.
// Segments, colour and pressures are not part of it: two strokes through the same points hash
// alike even when they differ in colour, so writers must tell equal names apart.
std::uint32_t stroke_hash(const FinishedStroke& stroke) {
    std::uint32_t h = base::fnv1a32_offset;
    auto feed = [&](float value) {
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8) {
            h ^= (bits >> shift) & 0xffu;
            h *= base::fnv1a32_prime;
        }
    };
    for (const Point& p : stroke.points) {
        feed(p.x);
        feed(p.y);
    }
    return h;
}

// The hash is padded to eight hex digits: 0x1a2b gives stroke00001a2b.
std::string name_of(std::uint32_t hash) { return fmt::format("stroke{:08x}", hash); }

std::string stroke_name(const FinishedStroke& stroke) { return name_of(stroke_hash(stroke)); }

// Builds the text through the shapes writer and the section list. stroke_text and
// StoreCache::text_of write the same names, commands and order by hand, so a change to the format
// here has to be made there too.
template <class At> std::string write_strokes(std::size_t count, At at) {
    Shapes shapes;
    sf::SectionList<StrokeData> data;
    std::unordered_set<std::string> names;
    for (std::size_t s = 0; s < count; ++s) {
        const FinishedStroke& stroke = at(s);
        std::string name = stroke_name(stroke);
        // The suffix is the position in the list: a third stroke with a name already taken ends in
        // x2. As x is no hex digit, a suffixed name cannot meet a plain one, and positions keep
        // the suffixed ones apart.
        if (names.contains(name)) name += fmt::format("x{}", s);
        names.insert(name);
        game_shapes::ShapePath path{name, std::nullopt,
                                    game_shapes::Stroke{stroke.color, stroke.average * 6.0f + 2.0f,
                                                        game_shapes::LineCap::Round, game_shapes::LineCap::Round,
                                                        game_shapes::LineJoin::Round},
                                    {}};
        // Point i is anchor a{i}, and segment i - 1 joins points i - 1 and i. Its ends are those
        // anchors, so just its two control points are written as b and c. Three points with two
        // segments give M a0, C b0 c0 a1, C b1 c1 a2.
        for (std::size_t i = 0; i < stroke.points.size(); ++i) {
            const auto anchor = static_cast<game_shapes::PointIndex>(
                shapes.points.insert_or_assign(fmt::format("{}a{}", name, i), stroke.points[i]));
            if (i == 0) {
                path.commands.push_back(Command{Command::Move{anchor}});
                continue;
            }
            if (i - 1 < stroke.segments.size()) {
                const Segment& segment = stroke.segments[i - 1];
                const auto b = static_cast<game_shapes::PointIndex>(
                    shapes.points.insert_or_assign(fmt::format("{}b{}", name, i - 1), segment[1]));
                const auto c = static_cast<game_shapes::PointIndex>(
                    shapes.points.insert_or_assign(fmt::format("{}c{}", name, i - 1), segment[2]));
                path.commands.push_back(Command{Command::Cubic{b, c, anchor}});
            } else {
                // Where the segments run out before the points do, a straight line reaches the
                // next point, and from_text makes a segment of it when it is read back.
                path.commands.push_back(Command{Command::Line{anchor}});
            }
        }
        shapes.paths.push_back(std::move(path));
        data.items.push_back(sf::Named<StrokeData>{std::move(name), {stroke.pressures, stroke.average, stroke.passes},
                                                   std::nullopt});
    }
    std::string section;
    data.serialize(section);
    std::string out = shapes.to_string();
    if (section.empty()) return out;
    out += '\n';
    out += section;
    return out;
}

} // namespace

// Moves each stroke into a const object of its own. Two calls with equal strokes give different
// pointers, so comparisons that start with the pointer must go on to the content.
std::vector<SharedStroke> share(std::vector<FinishedStroke> strokes) {
    std::vector<SharedStroke> out;
    out.reserve(strokes.size());
    for (FinishedStroke& stroke : strokes) out.push_back(std::make_shared<const FinishedStroke>(std::move(stroke)));
    return out;
}

std::string to_text(std::span<const FinishedStroke> strokes) {
    return write_strokes(strokes.size(), [&](std::size_t s) -> const FinishedStroke& { return strokes[s]; });
}

namespace {

// Writes the three pieces one stroke adds to a text: its point lines, its path and its Strokes
// item. They stay apart because the sections are written one after another, each with the pieces
// of all strokes. Point lines come in the order a0, a1, b0, c0, a2, b1, c1, the order in which
// write_strokes inserts them.
StrokeText stroke_text(const FinishedStroke& stroke, std::string name) {
    StrokeText t{std::move(name), {}, {}, {}};
    // The parameter has been moved from by now, so the name is read from its new place.
    const std::string& n = t.name;
    auto point = [&](char kind, std::size_t i, const Point& p) {
        fmt::format_to(std::back_inserter(t.points), "{}{}{} ", n, kind, i);
        base::append_f32(t.points, p.x);
        t.points += ' ';
        base::append_f32(t.points, p.y);
        t.points += '\n';
    };
    t.path = fmt::format("\n## {}\n\n", n);
    t.path += game_shapes::sections::write_stroke(game_shapes::Stroke{
        stroke.color, stroke.average * 6.0f + 2.0f, game_shapes::LineCap::Round, game_shapes::LineCap::Round,
        game_shapes::LineJoin::Round});
    t.path += "draw";
    for (std::size_t i = 0; i < stroke.points.size(); ++i) {
        point('a', i, stroke.points[i]);
        if (i == 0) {
            fmt::format_to(std::back_inserter(t.path), " M {}a0", n);
        } else if (i - 1 < stroke.segments.size()) {
            point('b', i - 1, stroke.segments[i - 1][1]);
            point('c', i - 1, stroke.segments[i - 1][2]);
            fmt::format_to(std::back_inserter(t.path), " C {0}b{1} {0}c{1} {0}a{2}", n, i - 1, i);
        } else {
            fmt::format_to(std::back_inserter(t.path), " L {}a{}", n, i);
        }
    }
    t.path += '\n';
    t.item = fmt::format("\n## {}\n", n);
    StrokeData{stroke.pressures, stroke.average, stroke.passes}.serialize(t.item);
    return t;
}

// One stroke's share of a text being written: views of its three parts.
struct Part {
    // The text behind the views must outlive the Part: it is either a StrokeText made for this
    // writing or the text the cache still holds.
    std::string_view points, path, item;
};

Part part_of(const StrokeText& t) { return {t.points, t.path, t.item}; }

// Whether the two lists write the same strokes text: each stroke's share is named after its content
// and the names of equal shares in equal places come out equal, so equal shares give the same whole,
// and a share that differs differs in the text (its item, at least, is there under its own name).
bool same_parts(std::span<const SharedStroke> a, std::span<const SharedStroke> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The same pointer is the same unchanging stroke, so just the replaced ones are written
        // out and compared.
        if (a[i] == b[i]) continue;
        const auto x = stroke_text(*a[i], stroke_name(*a[i]));
        const auto y = stroke_text(*b[i], stroke_name(*b[i]));
        if (x.name != y.name || x.points != y.points || x.path != y.path || x.item != y.item) return false;
    }
    return true;
}

} // namespace

// The cache is a temporary and text_of returns a reference into it; returning by value copies the
// text before the cache is gone.
std::string to_text(std::span<const SharedStroke> strokes) { return StoreCache().text_of(strokes); }

// Writes the whole text but reuses the pieces of strokes that were in the last one. Each stroke
// has a Share with its hash, its suffix and the places of its three pieces in text_. New or
// renamed strokes are written afresh, the rest are copied from the old text, and the places are
// recorded anew. The returned reference is to text_, whose content the next call with another list
// or foreign text replaces.
const std::string& StoreCache::text_of(std::span<const SharedStroke> strokes, std::string_view foreign) {
    if (held_ && foreign_ == foreign && std::ranges::equal(strokes_, strokes)) return text_;
    // Marks this pass: a share whose used equals it has been met in this list already, and one
    // left behind at the end belongs to a stroke no longer listed.
    ++generation_;
    std::unordered_set<std::string> names;
    std::vector<Part> parts;
    // These pointers are kept while more shares are added, so shares_ must not move its entries
    // when it grows.
    std::vector<Share*> owners; // the share each part is kept under, none for a stroke listed again
    // A deque leaves its elements in place as it grows. In a vector a move would break the views
    // in parts, since short strings keep their characters inside the object itself.
    std::deque<StrokeText> made; // the parts written afresh
    parts.reserve(strokes.size());
    owners.reserve(strokes.size());
    // Views into the old text, so text_ must stay untouched until the new one is complete.
    auto in_text = [this](Span span) { return std::string_view(text_).substr(span.at, span.size); };
    for (std::size_t s = 0; s < strokes.size(); ++s) {
        auto [at, fresh] = shares_.try_emplace(strokes[s].get());
        Share& share = at->second;
        // A stroke's points never change, so the hash is worked out once per stroke, not once per
        // text.
        if (fresh) share.hash = stroke_hash(*strokes[s]);
        std::string name = name_of(share.hash);
        std::optional<std::size_t> suffix;
        if (names.contains(name)) {
            name += fmt::format("x{}", s);
            suffix = s;
        }
        // A stroke listed again is named by its own position, and written afresh each time.
        const bool again = !fresh && share.used == generation_;
        // The name runs through all three pieces, so a changed suffix makes the old ones useless.
        // With two strokes of equal points, the second is written with x1; once the first is
        // removed it stands at position 0 without a suffix, and its pieces are made again.
        if (fresh || again || share.suffix != suffix) {
            parts.push_back(part_of(made.emplace_back(stroke_text(*strokes[s], name))));
        } else {
            parts.push_back({in_text(share.points), in_text(share.path), in_text(share.item)});
        }
        // A repeated stroke has no owner, so its second set of pieces does not overwrite the
        // places recorded for the first.
        owners.push_back(again ? nullptr : &share);
        if (!again) {
            share.suffix = suffix;
            share.used = generation_;
        }
        names.insert(std::move(name));
    }
    // In the order the shapes writer and the section list write a drawing: points, paths, then the
    // Strokes section.
    std::string out;
    if (!parts.empty()) {
        // Room for the section headers and the blank lines around them, 30 characters in all.
        std::size_t size = 32;
        bool any_points = false;
        for (const Part& p : parts) {
            size += p.points.size() + p.path.size() + p.item.size();
            any_points = any_points || !p.points.empty();
        }
        out.reserve(size + (foreign.empty() ? 0 : foreign.size() + 1));
        // Records the place before appending, while out.size() is still the start of the piece.
        // Overwriting the share's old place does no harm, as the parts were turned into views
        // beforehand.
        auto put = [&](std::string_view text, Span Share::*span, std::size_t i) {
            if (owners[i]) owners[i]->*span = Span{out.size(), text.size()};
            out += text;
        };
        if (any_points) {
            out += "# Points\n\n";
            for (std::size_t i = 0; i < parts.size(); ++i) put(parts[i].points, &Share::points, i);
            out += '\n';
        } else {
            // Without a Points section the places are still set, as empty ones at the start, so
            // that a later in_text never cuts at a place from an older text.
            for (Share* owner : owners)
                if (owner) owner->points = Span{out.size(), 0};
        }
        out += "# Paths\n";
        for (std::size_t i = 0; i < parts.size(); ++i) put(parts[i].path, &Share::path, i);
        out += "\n# Strokes\n";
        for (std::size_t i = 0; i < parts.size(); ++i) put(parts[i].item, &Share::item, i);
    }
    if (!foreign.empty()) {
        out += '\n';
        out += foreign;
    }
    // Shares are keyed by address, so those of dropped strokes go in the same pass that replaces
    // strokes_. A share left behind could be taken for that of a new stroke allocated at the same
    // address.
    std::erase_if(shares_, [this](const auto& item) { return item.second.used != generation_; });
    strokes_.assign(strokes.begin(), strokes.end());
    foreign_ = foreign;
    text_ = std::move(out);
    held_ = true;
    return text_;
}

namespace {
std::string before_first_point(std::string_view path) {
    return fmt::format("path {}: a line or curve before its first point", path);
}
} // namespace

// Reads the text twice, as shapes for points, paths and colours and as sections for the stroke
// data, then joins the two by path name. The first path that is no stroke refuses the whole text,
// so a caller never gets part of a drawing.
std::expected<std::vector<FinishedStroke>, std::string> from_text(std::string_view text) {
    auto shapes = Shapes::from_str(text);
    if (!shapes) {
        // A text without points gives an empty list, not an error. That covers an empty file as
        // well as some shape documents; read_drawing tells them apart.
        if (shapes.error().as<game_shapes::Error::NoPoints>()) return std::vector<FinishedStroke>{};
        return std::unexpected(shapes.error().message());
    }
    auto doc = sf::Document<DrawingSections>::parse_with(text, false);
    if (!doc) return std::unexpected(doc.error().message());
    std::unordered_map<std::string_view, const StrokeData*> data;
    // The first item of a name is kept and later ones are ignored. Keys and values point into doc,
    // which lives until the function returns.
    for (const auto& item : doc->sections.strokes.items) data.try_emplace(item.name, &item.value);

    const std::vector<Point> base = shapes->base_points();
    std::vector<FinishedStroke> strokes;
    strokes.reserve(shapes->paths.size());
    for (const auto& path : shapes->paths) {
        FinishedStroke stroke;
        for (const Command& command : path.commands) {
            if (const auto* move = std::get_if<Command::Move>(&command.step)) {
                // A stroke's segments join its points in turn: a second move would leave a gap
                // that the text written back fills with a line.
                if (!stroke.points.empty())
                    return std::unexpected(fmt::format("path {}: a stroke moves only to its first point", path.name));
                stroke.points.push_back(base[move->to]);
            } else if (const auto* line = std::get_if<Command::Line>(&command.step)) {
                if (stroke.points.empty()) return std::unexpected(before_first_point(path.name));
                // A line becomes a curve whose control points lie on its ends: from (0,0) to
                // (10,0) gives (0,0), (0,0), (10,0), (10,0). Each point after the first thus has
                // its segment, and a store writes it back as a curve.
                const Point q = stroke.points.back(), p = base[line->to];
                stroke.segments.push_back(Segment{q, q, p, p});
                stroke.points.push_back(p);
            } else if (const auto* cubic = std::get_if<Command::Cubic>(&command.step)) {
                if (stroke.points.empty()) return std::unexpected(before_first_point(path.name));
                const Point p = base[cubic->to];
                stroke.segments.push_back(Segment{stroke.points.back(), base[cubic->control1], base[cubic->control2], p});
                stroke.points.push_back(p);
            } else {
                return std::unexpected(
                    fmt::format("path {}: a stroke is drawn with moves, lines and curves only", path.name));
            }
        }
        // A stroke lies through its points: one through none would be written without a point to
        // name, so that its text no longer reads as a drawing and its data is lost at a save.
        if (stroke.points.empty())
            return std::unexpected(fmt::format("path {}: a stroke through no point", path.name));
        // The stroke colour wins over the fill; the fill serves a path that has no stroke. The
        // line width is not read back, since it is derived from the average.
        if (path.stroke) {
            stroke.color = path.stroke->color;
        } else if (path.fill) {
            stroke.color = *path.fill;
        } else {
            return std::unexpected(fmt::format("path {}: no stroke or fill colour", path.name));
        }
        auto found = data.find(path.name);
        if (found == data.end())
            return std::unexpected(fmt::format("path {}: no stroke data of that name", path.name));
        stroke.pressures = found->second->pressures;
        stroke.average = found->second->average;
        stroke.passes = found->second->passes;
        strokes.push_back(std::move(stroke));
    }
    return strokes;
}

namespace {

// What the Paths items of one name give the drawing reader once merged as the shapes reader
// merges them: a later item's fill, stroke or draw line takes the place of the earlier one's.
struct PathLook {
    bool coloured = false;
    std::optional<bool> strokable; // of the last draw line: moves, lines and curves after a point
};

// Whether a draw line the shapes reader accepted walks as a stroke: one move to its first point,
// then lines and curves only.
bool strokable_draw(std::string_view rest) {
    std::size_t pos = 0;
    bool point = false;
    for (;;) {
        const std::string_view letter = game_shapes::words::next_word(rest, pos);
        // The end of the line. An empty draw line gives false, because no move has set a point.
        if (letter.empty()) return point;
        std::size_t operands = 0;
        if (letter == "M") {
            if (point) return false;
            operands = 1;
        } else if (letter == "L" || letter == "C") {
            if (!point) return false;
            operands = letter == "L" ? 1 : 3;
        } else {
            return false;
        }
        // The operand names are stepped over unread. "M a L b C c d e" passes; "M a L b M c" fails
        // at its second move.
        point = true;
        for (std::size_t i = 0; i < operands; ++i) (void)game_shapes::words::next_word(rest, pos);
    }
}

} // namespace

// Tells a drawing from a shape document in one pass over the lines, without building either. The
// answer is Shapes when there are points and some path could not be taken as a stroke, for want of
// a colour, a fitting draw line or a readable Strokes item of its name.
Holds sniff(std::string_view text) {
    enum class Section { Other, Points, Paths, Strokes };
    header_lines::Parser parser;
    Section section = Section::Other;
    // A header ends the lines of the block before it, so only the lines up to the first item of
    // Points are points, and only a path's or stroke item's own lines (not those of blocks nested
    // under it) are its.
    bool point_lines = false;
    bool points = false;
    bool grammar_ok = true;
    std::unordered_map<std::string, PathLook> looks;
    // Points at the keys of looks, which an unordered_map leaves in place when it grows; path
    // below relies on the same for the values.
    std::vector<const std::string*> order; // path names as first met
    std::unordered_set<std::string> stroke_names;
    bool stroke_items_read = true;
    PathLook* path = nullptr;
    std::string item;                  // the Strokes item being gathered
    std::vector<std::string> item_lines;
    bool in_item = false;
    // Closes the Strokes item being gathered. A header ends an item, and the last one has none
    // after it, so this runs at each header and once more after the loop.
    auto end_item = [&] {
        if (!in_item) return;
        in_item = false;
        if (!StrokeData::parse(item_lines)) stroke_items_read = false;
        stroke_names.insert(std::move(item));
        item_lines.clear();
    };

    // A text that never names the stroke section holds no strokes: its first point tells.
    const bool strokes_named = text.find(StrokeData::TITLE) != std::string_view::npos;
    // The lines as the section grammar cuts them: at LF, without the CRs before it.
    std::size_t begin = 0;
    while (begin < text.size() && (strokes_named || !points)) {
        std::size_t end = text.find('\n', begin);
        // Taken before the CRs are cut off, so the next line starts after the LF however short
        // this one becomes.
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        while (end > begin && text[end - 1] == '\r') --end;
        const std::string_view line = text.substr(begin, end - begin);
        begin = next;
        // A line that starts with # but is no header falls through and counts as content of the
        // block it stands in.
        if (!line.empty() && line.front() == '#') {
            auto kind = parser.line(line);
            if (!kind) {
                grammar_ok = false;
                break;
            }
            if (const auto* header = std::get_if<header_lines::Header>(&*kind)) {
                end_item();
                path = nullptr;
                // Deeper headers leave section alone, so an item header still knows which section
                // it stands in.
                if (header->index == 0) {
                    const std::string& name = parser.path.back();
                    section = name == "Points"              ? Section::Points
                              : name == "Paths"             ? Section::Paths
                              : name == StrokeData::TITLE ? Section::Strokes
                                                            : Section::Other;
                }
                point_lines = header->index == 0 && section == Section::Points;
                if (header->index == 1 && section == Section::Paths) {
                    // A repeated path name finds its earlier look again, so a later draw line
                    // replaces the verdict on the first while a colour once seen stays.
                    auto [at, fresh] = looks.try_emplace(parser.path.back());
                    if (fresh) order.push_back(&at->first);
                    path = &at->second;
                } else if (header->index == 1 && section == Section::Strokes) {
                    in_item = true;
                    item = parser.path.back();
                }
                continue;
            }
        }
        if (point_lines) {
            if (!sf::is_blank(line)) points = true;
        } else if (path) {
            const auto [keyword, rest] = base::split_first_white_space(base::trim(line));
            if (keyword == "fill" || keyword == "stroke") path->coloured = true;
            else if (keyword == "draw") path->strokable = strokable_draw(rest);
        } else if (in_item) {
            item_lines.emplace_back(line);
        }
    }
    end_item();
    // Text the section grammar refuses reads as neither document: the Draw tool takes it as ever.
    if (!grammar_ok || !points) return Holds::Drawing;
    // Points without any path are shapes too. This also settles the early end of the loop: with
    // the title nowhere in the text stroke_names is empty, so no path passes the check below.
    if (order.empty() || !stroke_items_read) return Holds::Shapes;
    for (const std::string* name : order) {
        const PathLook& look = looks.at(*name);
        if (!look.coloured || !look.strokable.value_or(true) || !stroke_names.contains(*name)) return Holds::Shapes;
    }
    return Holds::Drawing;
}

// Gives the text of the sections a drawing carries along. Strokes is not among the unknown ones
// because try_parse_into claims it; the three names below are left out. A text that does not parse
// gives an empty string.
std::string foreign_sections(std::string_view text) {
    auto doc = sf::Document<DrawingSections>::parse_with(text, false);
    if (!doc) return {};
    std::string out;
    for (const auto& section : doc->unknown) {
        if (section.name == "Points" || section.name == "Paths" || section.name == "Animations") continue;
        sf::serialize_unknown(out, section);
    }
    return out;
}

std::expected<Drawing, Drawing::Error> Drawing::load(std::string_view bytes,
                                                     const std::optional<std::filesystem::path>&) {
    // What an open refuses, an outside change or another pane's text is refused for too: a shape
    // document taken as an empty drawing would be written over by the next save.
    auto drawing = read_drawing(bytes);
    if (!drawing) return std::unexpected(Error{std::move(drawing.error())});
    return std::move(*drawing);
}

// Both ways must give the same text: the strokes, then a newline and the foreign sections if there
// are any. The cache just saves writing unchanged strokes again.
std::string Drawing::store() const {
    if (cache) return cache->text_of(strokes, foreign);
    std::string out = to_text(strokes);
    if (!foreign.empty()) {
        out += '\n';
        out += foreign;
    }
    return out;
}

// With equal foreign text the strokes alone decide, and those shared by pointer cost nothing;
// otherwise both texts are written whole and compared.
bool Drawing::same_stored(const Drawing& other) const {
    if (foreign == other.foreign) return same_parts(strokes, other.strokes);
    return store() == other.store();
}

// Compares the strokes' values rather than their text, trying the pointer first. A null stroke
// equals just another null one.
bool operator==(const Drawing& a, const Drawing& b) {
    return a.foreign == b.foreign && std::ranges::equal(a.strokes, b.strokes, [](const auto& x, const auto& y) {
               return x == y || (x && y && *x == *y);
           });
}

std::expected<Drawing, std::string> read_drawing(std::string_view text) {
    if (!base::is_valid_utf8(text)) return std::unexpected(std::string("the file is not UTF-8 text"));
    auto strokes = from_text(text);
    if (!strokes) return std::unexpected(std::move(strokes.error()));
    // No strokes can mean a new, empty drawing or a document of shapes. Headers with blank lines
    // under them pass as empty, but a nested block or one line of content refuses the text: points
    // without a path, for example.
    if (strokes->empty()) {
        const std::string shapes = "it holds shapes, not strokes: open it in the Shape tool";
        auto doc = sf::Document<DrawingSections>::parse_with(text, false);
        if (!doc) return std::unexpected(doc.error().message());
        for (const auto& section : doc->unknown) {
            if (section.name != "Points" && section.name != "Paths" && section.name != "Animations") continue;
            if (!section.children.empty()) return std::unexpected(shapes);
            for (const std::string_view line : section.lines) {
                if (!sf::is_blank(line)) return std::unexpected(shapes);
            }
        }
    }
    return Drawing{share(std::move(*strokes)), foreign_sections(text)};
}

} // namespace vector_draw::stroke

namespace pellock::history {

using vector_draw::stroke::Drawing;
using vector_draw::stroke::DrawingStep;
using vector_draw::stroke::SharedStroke;

namespace {

// prefix and suffix count the strokes at the start and end that the caller vouches are the same in
// both lists.
DrawingStep step_of(const Drawing& from, const Drawing& to, std::size_t prefix, std::size_t suffix) {
    DrawingStep step;
    step.strokes = ListStep<SharedStroke>::make_within(from.strokes, to.strokes, prefix, suffix);
    step.foreign = PartStep<std::string>::make(from.foreign, to.foreign);
    // With the foreign text untouched just the replaced strokes can change what is stored, so
    // comparing them is enough; otherwise both whole texts are written.
    step.unchanged = step.foreign.empty() ? vector_draw::stroke::same_parts(step.strokes.removed, step.strokes.inserted)
                                          : from.store() == to.store();
    return step;
}

} // namespace

DrawingStep Steps<Drawing>::make(const Drawing& from, const Drawing& to) {
    return step_of(from, to, 0, 0);
}

DrawingStep Steps<Drawing>::make(const Drawing& from, const Drawing& to, const Hint& hint) {
    // The kept ends may not overlap in the shorter list. Going from 3 strokes to 4 with prefix 3
    // and suffix 1 asks for 4 of 3, so the hint is dropped and the lists are compared in full.
    if (hint.prefix + hint.suffix > std::min(from.strokes.size(), to.strokes.size())) return make(from, to);
    return step_of(from, to, hint.prefix, hint.suffix);
}

// Joins the hints of two changes into one that holds across both. Prefix 5 and suffix 4 with
// prefix 3 and suffix 6 give prefix 3 and suffix 4: what both left alone.
bool Steps<Drawing>::widen(Hint& into, const Hint& more) {
    into.prefix = std::min(into.prefix, more.prefix);
    into.suffix = std::min(into.suffix, more.suffix);
    return true;
}

// Expects the value the step was made from, as backward expects the one it led to. The cache needs
// no notice, since text_of compares the list it is given with the one it holds.
void Steps<Drawing>::forward(Drawing& value, const DrawingStep& step) {
    step.strokes.forward(value.strokes);
    step.foreign.forward(value.foreign);
}

void Steps<Drawing>::backward(Drawing& value, const DrawingStep& step) {
    step.strokes.backward(value.strokes);
    step.foreign.backward(value.foreign);
}

} // namespace pellock::history
