// Fonts for SVG text: fontconfig picks a file for the family and weight, the file is read once per
// run of the program and kept with its parsed face, HarfBuzz shapes the run and FreeType gives the
// glyph outlines, which are placed in user units (y down). Characters the family's font lacks are
// drawn from an installed font that has them, and right-to-left text runs in visual order.
#include "platform/svg/text.h"

#include "base/files.h"
#include "base/unicode.h"
#include "platform/fonts/fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace svg::text {

namespace {

struct LoadedFace {
    std::vector<std::uint8_t> bytes;
    std::optional<fonts::Face> face;
};

std::string find_file(const std::string& family, int weight) {
    std::string found;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, weight);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) found = reinterpret_cast<const char*>(file);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return found;
}

std::mutex faces_lock;

// Reads and parses the face once into `slot`; the reader runs on one thread at a time.
fonts::Face* loaded(std::unique_ptr<LoadedFace>& slot, const std::string& file, std::uint32_t index) {
    if (!slot) {
        slot = std::make_unique<LoadedFace>();
        if (auto data = base::read_file(file, std::size_t{64} << 20); !file.empty() && data) {
            slot->bytes.assign(data->begin(), data->end());
            if (auto face = fonts::Face::parse(slot->bytes, index)) slot->face.emplace(std::move(*face));
        }
    }
    return slot->face ? &*slot->face : nullptr;
}

// Faces by family and weight, for the life of the program.
fonts::Face* face_for(const std::string& family, int weight) {
    static std::map<std::pair<std::string, int>, std::unique_ptr<LoadedFace>> faces;
    std::lock_guard guard(faces_lock);
    auto& slot = faces[{family, weight}];
    if (slot || !FcInit()) return loaded(slot, {}, 0);
    return loaded(slot, find_file(family, weight), 0);
}

// A face that has `c`, for text the family's own font cannot show.
fonts::Face* fallback_for(char32_t c, const std::string& family) {
    static std::map<std::pair<std::string, std::uint32_t>, std::unique_ptr<LoadedFace>> faces;
    const auto found = fonts::system_font_for(c, family, false);
    if (!found) return nullptr;
    std::lock_guard guard(faces_lock);
    return loaded(faces[{found->file, found->index}], found->file, found->index);
}

std::string first_family(std::string_view families) {
    std::string_view first = families.substr(0, families.find(','));
    while (!first.empty() && (first.front() == ' ' || first.front() == '"' || first.front() == '\'')) first.remove_prefix(1);
    while (!first.empty() && (first.back() == ' ' || first.back() == '"' || first.back() == '\'')) first.remove_suffix(1);
    return first.empty() ? std::string("sans-serif") : std::string(first);
}

class Sink final : public fonts::OutlineSink {
  public:
    Sink(std::vector<Segment>& out, float scale, float x, float y) : out_(out), scale_(scale), x_(x), y_(y) {}
    void move_to(float x, float y) override { add(Segment::Kind::Move, {map(x, y)}); }
    void line_to(float x, float y) override { add(Segment::Kind::Line, {map(x, y)}); }
    void quad_to(float cx, float cy, float x, float y) override { add(Segment::Kind::Quad, {map(cx, cy), map(x, y)}); }
    void curve_to(float c1x, float c1y, float c2x, float c2y, float x, float y) override {
        add(Segment::Kind::Cubic, {map(c1x, c1y), map(c2x, c2y), map(x, y)});
    }
    void close() override { out_.push_back({Segment::Kind::Close, {}}); }

  private:
    std::array<float, 2> map(float x, float y) const { return {x_ + x * scale_, y_ - y * scale_}; }
    void add(Segment::Kind kind, std::initializer_list<std::array<float, 2>> points) {
        Segment s{kind, {}};
        std::size_t i = 0;
        for (const auto& p : points) s.points[i++] = p;
        out_.push_back(s);
    }
    std::vector<Segment>& out_;
    float scale_, x_, y_;
};

} // namespace

float outline(std::string_view text, std::string_view families, std::string_view weight, float size, float x,
              float y, std::vector<Segment>& out, std::size_t max_segments) {
    const int fc_weight = weight == "bold" || weight == "bolder" || weight == "700" || weight == "800" ||
                                  weight == "900"
                              ? FC_WEIGHT_BOLD
                              : FC_WEIGHT_REGULAR;
    const std::string family = first_family(families);
    fonts::Face* primary = face_for(family, fc_weight);
    if (!primary || primary->info().units_per_em == 0) return x;
    float pen = x;
    auto place = [&](std::string_view part, fonts::Face& face, fonts::Direction direction) {
        if (face.info().units_per_em == 0) return;
        const float scale = size / static_cast<float>(face.info().units_per_em);
        for (const fonts::ShapedGlyph& g : face.shape(part, direction)) {
            if (out.size() > max_segments) break;
            Sink sink(out, scale, pen + static_cast<float>(g.x_offset) * scale,
                      y - static_cast<float>(g.y_offset) * scale);
            (void)face.outline(static_cast<std::uint16_t>(g.glyph_id), sink);
            pen += static_cast<float>(g.x_advance) * scale;
        }
    };
    // Each character in the family's font when it has it, else with the character before it (a
    // vowel sign with its consonant), else in an installed font that has it.
    struct Part {
        std::size_t start, end;
        fonts::Face* face;
    };
    auto parts_of = [&](std::string_view run) {
        std::vector<Part> parts;
        for (std::size_t pos = 0; pos < run.size();) {
            const std::size_t start = pos;
            const char32_t c = base::next_char(run, pos).value_or(U'\uFFFD');
            fonts::Face* face = primary;
            if (!primary->has_char(c)) {
                if (!parts.empty() && parts.back().face->has_char(c)) face = parts.back().face;
                else if (fonts::Face* other = fallback_for(c, family)) face = other;
            }
            if (!parts.empty() && parts.back().face == face) parts.back().end = pos;
            else parts.push_back({start, pos, face});
        }
        return parts;
    };
    for (std::size_t offset = 0; offset < text.size();) {
        const std::string_view rest = text.substr(offset);
        const auto paragraph = fonts::first_paragraph(rest);
        if (!paragraph || paragraph->end == 0) break;
        for (const fonts::Paragraph::Run& run : paragraph->visual_runs) {
            const std::string_view piece = rest.substr(run.start, run.end - run.start);
            const bool rtl = run.level % 2 == 1;
            std::vector<Part> parts = parts_of(piece);
            // A right-to-left run shows its last part leftmost.
            if (rtl) std::reverse(parts.begin(), parts.end());
            for (const Part& part : parts)
                place(piece.substr(part.start, part.end - part.start), *part.face,
                      rtl ? fonts::Direction::RightToLeft : fonts::Direction::LeftToRight);
        }
        offset += paragraph->end;
    }
    return pen;
}

} // namespace svg::text
