// Fonts for SVG text: fontconfig picks a file for the family and weight, the file is read once per
// run of the program and kept with its parsed face, HarfBuzz shapes the run and FreeType gives the
// glyph outlines, which are placed in user units (y down).
#include "platform/svg/text.h"

#include "base/files.h"
#include "platform/fonts/fonts.h"

#include <fontconfig/fontconfig.h>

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

// Faces by family and weight, for the life of the program; the reader runs on one thread at a time.
fonts::Face* face_for(const std::string& family, int weight) {
    static std::mutex lock;
    static std::map<std::pair<std::string, int>, std::unique_ptr<LoadedFace>> faces;
    std::lock_guard guard(lock);
    auto& slot = faces[{family, weight}];
    if (!slot) {
        slot = std::make_unique<LoadedFace>();
        if (FcInit()) {
            const std::string file = find_file(family, weight);
            if (auto data = base::read_file(file, std::size_t{64} << 20); !file.empty() && data) {
                slot->bytes.assign(data->begin(), data->end());
                if (auto face = fonts::Face::parse(slot->bytes, 0)) slot->face.emplace(std::move(*face));
            }
        }
    }
    return slot->face ? &*slot->face : nullptr;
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
    fonts::Face* face = face_for(first_family(families), fc_weight);
    if (!face || face->info().units_per_em == 0) return x;
    const float scale = size / static_cast<float>(face->info().units_per_em);
    float pen = x;
    for (const fonts::ShapedGlyph& g : face->shape(text, fonts::Direction::LeftToRight)) {
        if (out.size() > max_segments) break;
        Sink sink(out, scale, pen + static_cast<float>(g.x_offset) * scale, y - static_cast<float>(g.y_offset) * scale);
        (void)face->outline(static_cast<std::uint16_t>(g.glyph_id), sink);
        pen += static_cast<float>(g.x_advance) * scale;
    }
    return pen;
}

} // namespace svg::text
