/*
 * Reads a font from memory for its metrics, outlines, colour bitmaps and shaped glyphs, and works
 * out text direction, line breaks and fallback fonts. Face::parse opens the same bytes in both
 * FreeType and HarfBuzz; the variation position lives in the FreeType face, and shape copies it to
 * HarfBuzz before shaping. first_paragraph computes a bidi level for each byte, from which
 * row_runs later makes the visual runs of one row. Text positions given to callers are byte
 * offsets into UTF-8. System font answers are cached for the process behind a mutex.
 */
#include "platform/fonts/fonts.h"

#include "base/unicode.h"
#include "platform/fonts/break_iterator.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <fontconfig/fontconfig.h>
#include <fribidi.h>
#include <harfbuzz/hb.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

namespace fonts {

namespace {

// One FreeType library for the process, made on first use. Each face is used by one thread at a
// time, but faces are made and dropped on several at once (the GPU warmers draw text beside the
// window's frames), and the library keeps every face in one list: making and dropping a face hold
// `faces_mutex`, as FreeType asks of a library shared between threads. Unguarded, the list lost
// faces and kept freed ones.
FT_Library library() {
    // The first outcome is kept either way: after a failed start this stays null and each later
    // parse fails.
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) return static_cast<FT_Library>(nullptr);
        return l;
    }();
    return lib;
}

std::mutex faces_mutex;

std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error{std::move(message)});
}

} // namespace

struct Face::State {
    FT_Face face = nullptr;
    hb_blob_t* hb_blob = nullptr;
    hb_face_t* hb_face = nullptr;
    hb_font_t* hb_font = nullptr;
    FaceInfo info{};
    // parse can give up before the HarfBuzz objects exist, so any handle may still be null here.
    ~State() {
        if (hb_font != nullptr) hb_font_destroy(hb_font);
        if (hb_face != nullptr) hb_face_destroy(hb_face);
        if (hb_blob != nullptr) hb_blob_destroy(hb_blob);
        if (face != nullptr) {
            std::lock_guard lock(faces_mutex);
            FT_Done_Face(face);
        }
    }
};

Face::Face(std::unique_ptr<State> state) : state_(std::move(state)) {}
Face::Face(Face&&) noexcept = default;
Face& Face::operator=(Face&&) noexcept = default;
Face::~Face() = default;

// `state` owns each handle from the moment it is made, so a failure at a later step releases
// whatever was opened.
std::expected<Face, Error> Face::parse(std::span<const std::uint8_t> bytes, std::uint32_t index) {
    // FreeType reads the upper 16 bits of the index as a named instance; only plain faces are asked for.
    if (index > 0xffff) return fail("no such face in the font file");
    if (bytes.empty() || bytes.size() > std::size_t{0x7fffffff}) return fail("not a font file");
    FT_Library lib = library();
    if (lib == nullptr) return fail("the font library did not start");
    auto state = std::make_unique<State>();
    FT_Error opened = 0;
    {
        // The lock must end with this block: a failure further down destroys `state`, whose
        // destructor takes the same non-recursive mutex.
        std::lock_guard lock(faces_mutex);
        opened = FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()),
                                    static_cast<FT_Long>(index), &state->face);
    }
    if (opened != 0) {
        state->face = nullptr;
        return fail("not a font file, or no such face in it");
    }
    FT_Face f = state->face;
    // The table reads below need SFNT tables, so other formats that FreeType opens, such as Type
    // 1, are refused.
    if (!FT_IS_SFNT(f)) return fail("not an OpenType or TrueType font");
    FaceInfo& info = state->info;
    info.ascender = static_cast<float>(f->ascender);
    info.descender = static_cast<float>(f->descender);
    info.units_per_em = f->units_per_EM;
    // FreeType leaves the scalable metrics of bitmap-only fonts (colour emoji) at 0: take the tables'.
    if (info.units_per_em == 0) {
        const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(f, FT_SFNT_HEAD));
        const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(f, FT_SFNT_HHEA));
        if (head != nullptr) info.units_per_em = head->Units_Per_EM;
        if (hhea != nullptr) {
            info.ascender = static_cast<float>(hhea->Ascender);
            info.descender = static_cast<float>(hhea->Descender);
        }
    }
    // This value becomes the HarfBuzz scale below; at 0 every advance would be 0 too.
    if (info.units_per_em == 0) return fail("the font has no units per em");
    info.face_count = static_cast<std::uint32_t>(std::max<FT_Long>(f->num_faces, 1));
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    std::uint16_t selection = 0;
    // A font without the table counts as normal, weight 400 and width class 5, while an unreadable
    // table gives weight 0.
    if (os2 == nullptr) {
        info.weight = 400;
        info.width_class = 5;
    } else if (os2->version == 0xffff) { // FreeType's mark for a table too short to read
        info.weight = 0;
        info.width_class = 5;
    } else {
        info.weight = os2->usWeightClass;
        // Width classes run from 1 to 9; a value outside, such as 0 or 12, becomes the middle one.
        info.width_class = os2->usWidthClass >= 1 && os2->usWidthClass <= 9 ? static_cast<std::uint8_t>(os2->usWidthClass) : 5;
        selection = os2->fsSelection;
    }
    const bool italic = (f->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    const bool bold = (f->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    // REGULAR comes from bit 6 of the selection or from the lack of both flags, so it can stand
    // beside BOLD or ITALIC. Without a readable OS/2 table `selection` is 0 and only the flags
    // count.
    if ((selection & (1u << 6)) != 0 || (!italic && !bold)) info.style |= style::REGULAR;
    if (italic) info.style |= style::ITALIC;
    if (bold) info.style |= style::BOLD;
    if ((selection & (1u << 9)) != 0) info.style |= style::OBLIQUE;
    if (FT_IS_FIXED_WIDTH(f)) info.style |= style::MONOSPACED;

    // HarfBuzz points into the caller's bytes without a copy, as FreeType does, so they must stay
    // alive and unchanged for as long as the Face.
    state->hb_blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                                    HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    state->hb_face = hb_face_create(state->hb_blob, index);
    state->hb_font = hb_font_create(state->hb_face);
    hb_font_set_scale(state->hb_font, info.units_per_em, info.units_per_em); // advances in font units
    return Face(std::move(state));
}

const FaceInfo& Face::info() const {
    return state_->info;
}

// A font without variations gives an empty list, which the setters below take as nothing to do.
// FreeType holds the values as 16.16 fixed point: 26214400 / 65536 is 400.
std::vector<Axis> Face::axes() const {
    std::vector<Axis> out;
    FT_MM_Var* mm = nullptr;
    if (!FT_HAS_MULTIPLE_MASTERS(state_->face) || FT_Get_MM_Var(state_->face, &mm) != 0) return out;
    for (FT_UInt i = 0; i < mm->num_axis; ++i) {
        const FT_Var_Axis& a = mm->axis[i];
        out.push_back({static_cast<std::uint32_t>(a.tag), static_cast<float>(a.minimum / 65536.0),
                       static_cast<float>(a.def / 65536.0), static_cast<float>(a.maximum / 65536.0)});
    }
    // FT_Get_MM_Var allocated the description, and it has to be freed through the same library.
    FT_Done_MM_Var(library(), mm);
    return out;
}

namespace {

// `values` needs an entry for each axis. Each is clamped to its axis and turned into 16.16: 1000
// on an axis that ends at 900 is set as 900 * 65536 = 58982400.
void set_design(FT_Face face, const std::vector<Axis>& axes, const std::vector<float>& values) {
    std::vector<FT_Fixed> coords(axes.size());
    for (std::size_t i = 0; i < axes.size(); ++i)
        coords[i] = static_cast<FT_Fixed>(std::lround(std::clamp(values[i], axes[i].minimum, axes[i].maximum) * 65536.0));
    FT_Set_Var_Design_Coordinates(face, static_cast<FT_UInt>(coords.size()), coords.data());
}

// Falls back to the default of each axis when FreeType cannot tell the position.
std::vector<float> current_design(FT_Face face, const std::vector<Axis>& axes) {
    std::vector<FT_Fixed> coords(axes.size());
    std::vector<float> out(axes.size());
    if (FT_Get_Var_Design_Coordinates(face, static_cast<FT_UInt>(coords.size()), coords.data()) != 0) {
        for (std::size_t i = 0; i < axes.size(); ++i)
            out[i] = axes[i].default_value;
        return out;
    }
    for (std::size_t i = 0; i < axes.size(); ++i)
        out[i] = static_cast<float>(coords[i] / 65536.0);
    return out;
}

} // namespace

// Starts from the current position, so axes that are not named keep their value from earlier
// calls. Tags the font lacks are ignored, and of two values for one tag the last wins.
void Face::set_variations(std::span<const std::pair<std::uint32_t, float>> values) {
    const auto axes = this->axes();
    if (axes.empty()) return;
    std::vector<float> design = current_design(state_->face, axes);
    for (const auto& [tag, value] : values)
        for (std::size_t i = 0; i < axes.size(); ++i)
            if (axes[i].tag == tag) design[i] = value;
    set_design(state_->face, axes, design);
}

// Coordinates come in axis order as 2.14 fixed point, 16384 being 1.0. Each side of the default
// has its own scale: on an axis of 100, 400 and 900, 8192 gives 400 + 500 * 0.5 = 650 and -8192
// gives 400 - 300 * 0.5 = 250. Axes past the end of `coords` keep their value.
void Face::set_normalized_coords(std::span<const std::int16_t> coords) {
    const auto axes = this->axes();
    if (axes.empty()) return;
    std::vector<float> design = current_design(state_->face, axes);
    for (std::size_t i = 0; i < axes.size() && i < coords.size(); ++i) {
        const float n = static_cast<float>(coords[i]) / 16384.0f;
        const Axis& a = axes[i];
        design[i] = n >= 0 ? a.default_value + (a.maximum - a.default_value) * n
                           : a.default_value + (a.default_value - a.minimum) * n;
    }
    set_design(state_->face, axes, design);
}

// FreeType answers in 16.16 and the result is 2.14, hence the division by 4: 65536, the end of an
// axis, becomes 16384. If FreeType gives no answer, zeros stand for each axis at its default.
std::vector<std::int16_t> Face::normalized_coords() const {
    const auto axes = this->axes();
    std::vector<std::int16_t> out;
    if (axes.empty()) return out;
    std::vector<FT_Fixed> coords(axes.size());
    if (FT_Get_Var_Blend_Coordinates(state_->face, static_cast<FT_UInt>(coords.size()), coords.data()) != 0) {
        out.assign(axes.size(), 0);
        return out;
    }
    for (FT_Fixed c : coords)
        out.push_back(static_cast<std::int16_t>(std::clamp<FT_Fixed>(c / 4, -16384, 16384)));
    return out;
}

namespace {

// Handed to the FreeType callbacks below. FreeType reports where a contour starts but not where it
// ends, so `open` remembers that one still has to be closed.
struct Decompose {
    OutlineSink& sink;
    bool open = false;
};

// Each new contour closes the one before it; the last has no successor, so Face::outline closes
// that one. Returning 0 keeps the walk going.
int on_move(const FT_Vector* to, void* user) {
    auto& d = *static_cast<Decompose*>(user);
    if (d.open) d.sink.close();
    d.sink.move_to(static_cast<float>(to->x), static_cast<float>(to->y));
    d.open = true;
    return 0;
}
int on_line(const FT_Vector* to, void* user) {
    static_cast<Decompose*>(user)->sink.line_to(static_cast<float>(to->x), static_cast<float>(to->y));
    return 0;
}
int on_conic(const FT_Vector* c, const FT_Vector* to, void* user) {
    static_cast<Decompose*>(user)->sink.quad_to(static_cast<float>(c->x), static_cast<float>(c->y),
                                                static_cast<float>(to->x), static_cast<float>(to->y));
    return 0;
}
int on_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    static_cast<Decompose*>(user)->sink.curve_to(static_cast<float>(c1->x), static_cast<float>(c1->y),
                                                 static_cast<float>(c2->x), static_cast<float>(c2->y),
                                                 static_cast<float>(to->x), static_cast<float>(to->y));
    return 0;
}

} // namespace

// None for a glyph out of range, a bitmap glyph or one without points, such as a space. The box is
// taken before anything is drawn, so a failure up to there leaves `sink` untouched, while one
// during the decomposition may leave part of the outline in it.
std::optional<BoundingBox> Face::outline(std::uint16_t glyph, OutlineSink& sink) const {
    FT_Face f = state_->face;
    if (glyph >= f->num_glyphs) return std::nullopt;
    // Face::strike selects a pixel size on this same face; FT_LOAD_NO_SCALE keeps the outline in
    // font units whatever size is selected.
    if (FT_Load_Glyph(f, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return std::nullopt;
    if (f->glyph->format != FT_GLYPH_FORMAT_OUTLINE || f->glyph->outline.n_points == 0) return std::nullopt;
    FT_BBox box{};
    if (FT_Outline_Get_BBox(&f->glyph->outline, &box) != 0) return std::nullopt;
    const FT_Outline_Funcs funcs{on_move, on_line, on_conic, on_cubic, 0, 0};
    Decompose d{sink};
    if (FT_Outline_Decompose(&f->glyph->outline, &funcs, &d) != 0) return std::nullopt;
    if (d.open) sink.close();
    return BoundingBox{static_cast<float>(box.xMin), static_cast<float>(box.yMin), static_cast<float>(box.xMax),
                       static_cast<float>(box.yMax)};
}

std::optional<Strike> Face::strike(std::uint16_t glyph, std::uint16_t pixels_per_em) const {
    FT_Face f = state_->face;
    if (!FT_HAS_COLOR(f) || f->num_fixed_sizes <= 0 || glyph >= f->num_glyphs) return std::nullopt;
    // The smallest strike at least as large as asked wins, else the largest there is: of 20, 64
    // and 128 pixels, a request for 32 takes 64 and one for 200 takes 128. The sizes are 26.6
    // fixed point, hence the shifts by 6.
    int best = -1, largest = 0;
    for (int i = 0; i < f->num_fixed_sizes; ++i) {
        const auto ppem = f->available_sizes[i].y_ppem >> 6;
        if (ppem > f->available_sizes[largest].y_ppem >> 6) largest = i;
        if (ppem >= pixels_per_em && (best < 0 || ppem < (f->available_sizes[best].y_ppem >> 6))) best = i;
    }
    if (best < 0) best = largest;
    if (FT_Select_Size(f, best) != 0) return std::nullopt;
    if (FT_Load_Glyph(f, glyph, FT_LOAD_COLOR) != 0) return std::nullopt;
    const FT_Bitmap& b = f->glyph->bitmap;
    if (f->glyph->format != FT_GLYPH_FORMAT_BITMAP || b.pixel_mode != FT_PIXEL_MODE_BGRA) return std::nullopt;
    // Bounds the pixel buffer to 4096 * 4096 * 4 bytes, 64 MiB, whatever size the font states.
    constexpr unsigned budget = 4096;
    if (b.width == 0 || b.rows == 0 || b.width > budget || b.rows > budget) return std::nullopt;
    Strike out;
    out.pixels_per_em = static_cast<std::uint16_t>(f->available_sizes[best].y_ppem >> 6);
    out.width = b.width;
    out.height = b.rows;
    out.x = f->glyph->bitmap_left;
    // bitmap_top is the height of the top edge above the baseline, so this is the bottom edge: a
    // top of 100 with 128 rows gives -28.
    out.y = f->glyph->bitmap_top - static_cast<std::int32_t>(b.rows);
    out.rgba.resize(std::size_t{b.width} * b.rows * 4);
    for (unsigned row = 0; row < b.rows; ++row) {
        // Source rows are `pitch` bytes apart, which may be more than their pixels take; the rows
        // written are packed.
        const unsigned char* in = b.buffer + static_cast<std::ptrdiff_t>(row) * b.pitch;
        std::uint8_t* px = out.rgba.data() + std::size_t{row} * b.width * 4;
        for (unsigned i = 0; i < b.width; ++i) {
            // FreeType's colour bitmaps are premultiplied BGRA.
            const unsigned a = in[i * 4 + 3];
            // Undoes the premultiplication, rounding to nearest: a colour of 64 at alpha 128 is
            // (64 * 255 + 64) / 128 = 128. A colour above its alpha would pass 255 and is capped,
            // and alpha 0 gives 0 instead of a division by zero.
            const auto straight = [&](unsigned c) {
                return static_cast<std::uint8_t>(a == 0 ? 0 : std::min(255u, (c * 255 + a / 2) / a));
            };
            px[i * 4] = straight(in[i * 4 + 2]);
            px[i * 4 + 1] = straight(in[i * 4 + 1]);
            px[i * 4 + 2] = straight(in[i * 4]);
            px[i * 4 + 3] = static_cast<std::uint8_t>(a);
        }
    }
    return out;
}

bool Face::has_char(char32_t c) const {
    return FT_Get_Char_Index(state_->face, static_cast<FT_ULong>(c)) != 0;
}

// 0 is the missing glyph, given for a character the font does not map; has_char tests for it.
std::uint32_t Face::glyph_index(char32_t c) const {
    return FT_Get_Char_Index(state_->face, static_cast<FT_ULong>(c));
}

std::vector<ShapedGlyph> Face::shape(std::string_view text, Direction direction) const {
    std::vector<ShapedGlyph> out;
    if (text.empty() || text.size() > std::size_t{0x7fffffff}) return out;
    // HarfBuzz opened the bytes on its own and does not see variations set through FreeType.
    // Without this copy the advances would not follow them, and they may have changed since the
    // last call.
    const auto coords = normalized_coords();
    std::vector<int> hb_coords(coords.begin(), coords.end());
    hb_font_set_var_coords_normalized(state_->hb_font, hb_coords.data(), static_cast<unsigned>(hb_coords.size()));
    hb_buffer_t* buffer = hb_buffer_create();
    // Given as UTF-8, each character gets its byte offset in `text` as its cluster, which is what
    // the result carries.
    hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
    hb_buffer_set_direction(buffer, direction == Direction::RightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    // Fills in only what is still unset, here script and language, so the direction has to be set
    // before. Right-to-left glyphs come out in visual order, from left to right.
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(state_->hb_font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    out.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        out.push_back({info[i].codepoint, info[i].cluster, pos[i].x_advance, pos[i].y_advance, pos[i].x_offset,
                       pos[i].y_offset});
    hb_buffer_destroy(buffer);
    return out;
}

// The separator is counted in: for "a\r\nb" `end` is 3. An invalid byte is read as U+FFFD, which
// lies above U+0590 and so clears `left_to_right_only`.
ParagraphExtent first_paragraph_extent(std::string_view text) {
    ParagraphExtent out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = base::next_char(text, pos).value_or(U'\uFFFD');
        if (c >= 0x590) out.left_to_right_only = false;
        // Paragraph separators (bidi class B) end the first paragraph and belong to it.
        if (c == U'\n' || c == U'\r' || c == U'\u001c' || c == U'\u001d' || c == U'\u001e' || c == U'\u0085' ||
            c == U'\u2029') {
            if (c == U'\r' && pos < text.size() && text[pos] == '\n') continue; // CR LF is one separator
            break;
        }
    }
    out.end = pos;
    return out;
}

// None means that the character has no strong direction of its own. ASCII letters are answered
// without a table lookup.
std::optional<bool> strong_right_to_left(char32_t c) {
    if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z')) return false;
    if (c < 0xC0) return std::nullopt; // digits, punctuation and symbols are weak or neutral
    const FriBidiCharType type = fribidi_get_bidi_type(c);
    if (!FRIBIDI_IS_LETTER(type)) return std::nullopt;
    return FRIBIDI_IS_RTL(type) != 0;
}

// The first strong character outside an isolate decides, so "123" before a Hebrew letter gives
// true. When a separator or the end comes first, the answer is false.
bool starts_right_to_left(std::string_view text) {
    int isolated = 0; // characters inside an isolate do not decide
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = base::next_char(text, pos).value_or(U'\uFFFD');
        if (c == U'\n' || c == U'\r' || c == U'\u0085' || c == U'\u2029') return false;
        if (c >= 0x2066 && c <= 0x2068) {
            ++isolated;
        } else if (c == 0x2069) {
            // A closing mark without an opener must not take the count below 0, or the letters
            // after it would be passed over.
            isolated = std::max(0, isolated - 1);
        } else if (isolated == 0) {
            if (const std::optional<bool> strong = strong_right_to_left(c)) return *strong;
        }
    }
    return false;
}

namespace {
// The runs of bytes [start, end) by their levels, in visual order.
std::vector<Paragraph::Run> visual_order(const std::vector<std::uint8_t>& levels, std::size_t start, std::size_t end);
} // namespace

std::optional<Paragraph> first_paragraph(std::string_view text, BaseDirection base) {
    if (text.empty()) return std::nullopt;
    const ParagraphExtent extent = first_paragraph_extent(text);
    const std::size_t end = extent.end;
    // Text without right-to-left letters or bidi controls (everything below U+0590) is all level 0:
    // the common case skips the algorithm.
    if (extent.left_to_right_only && base != BaseDirection::RightToLeft) {
        Paragraph p;
        p.end = end;
        p.levels.assign(end, 0);
        p.visual_runs.push_back({0, end, 0});
        return p;
    }
    std::vector<FriBidiChar> chars;
    std::vector<std::size_t> starts; // byte offset of each character
    for (std::size_t pos = 0; pos < end;) {
        starts.push_back(pos);
        chars.push_back(base::next_char(text, pos).value_or(U'\uFFFD'));
    }
    const auto n = static_cast<FriBidiStrIndex>(chars.size());
    std::vector<FriBidiCharType> types(chars.size());
    std::vector<FriBidiBracketType> brackets(chars.size());
    std::vector<FriBidiLevel> levels(chars.size());
    fribidi_get_bidi_types(chars.data(), n, types.data());
    fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
    // FRIBIDI_PAR_ON leaves the choice to the text. The call below writes the direction it settled
    // on back into `base_dir`, from which `base_level` is then read.
    FriBidiParType base_dir = base == BaseDirection::LeftToRight    ? FRIBIDI_PAR_LTR
                              : base == BaseDirection::RightToLeft ? FRIBIDI_PAR_RTL
                                                                   : FRIBIDI_PAR_ON;
    Paragraph p;
    // A result of 0 means failure: the paragraph is then treated as left to right, all at level 0.
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base_dir, levels.data()) == 0) {
        levels.assign(chars.size(), 0);
        base_dir = FRIBIDI_PAR_LTR;
    }
    p.base_level = FRIBIDI_IS_RTL(base_dir) ? 1 : 0;
    p.end = end;
    p.levels.resize(end);
    // Spreads each character's level over its bytes, so that levels can be looked up by byte
    // offset: for "a" and a two-byte Hebrew letter, levels 0 and 1 become 0, 1, 1.
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const std::size_t to = i + 1 < chars.size() ? starts[i + 1] : end;
        std::fill(p.levels.begin() + static_cast<std::ptrdiff_t>(starts[i]), p.levels.begin() + static_cast<std::ptrdiff_t>(to),
                  static_cast<std::uint8_t>(levels[i]));
    }
    p.visual_runs = visual_order(p.levels, 0, end);
    return p;
}

// Bounds past the text are clamped, and an empty range gives no runs. Bytes for which the
// paragraph has no level take its base level.
std::vector<Paragraph::Run> row_runs(std::string_view text, const Paragraph& paragraph, std::size_t start,
                                     std::size_t end) {
    end = std::min(end, text.size());
    start = std::min(start, end);
    // Sized from byte 0 so that text offsets index it directly; the entries before `start` are not
    // read.
    std::vector<std::uint8_t> levels(end);
    for (std::size_t i = start; i < end; ++i)
        levels[i] = i < paragraph.levels.size() ? paragraph.levels[i] : paragraph.base_level;
    // Blanks, isolate marks and format characters that end the row take the paragraph's level, so
    // that they stay at its end rather than inside a run of the other direction.
    std::size_t blank = end;
    // Goes back one character at a time, over continuation bytes to the lead byte. In a
    // right-to-left paragraph the row "abc " with levels 2, 2, 2, 2 becomes 2, 2, 2, 1, so the
    // space is a run of its own and lands left of "abc", where such a row ends.
    while (blank > start) {
        std::size_t first = blank - 1;
        while (first > start && (static_cast<unsigned char>(text[first]) & 0xC0) == 0x80) --first;
        std::size_t pos = first;
        const char32_t c = base::next_char(text, pos).value_or(U'\uFFFD');
        const FriBidiCharType type = fribidi_get_bidi_type(c);
        if (!FRIBIDI_IS_EXPLICIT_OR_BN_OR_WS(type) && !FRIBIDI_IS_ISOLATE(type)) break;
        blank = first;
    }
    std::fill(levels.begin() + static_cast<std::ptrdiff_t>(blank), levels.end(), paragraph.base_level);
    return visual_order(levels, start, end);
}

namespace {

std::vector<Paragraph::Run> visual_order(const std::vector<std::uint8_t>& levels, std::size_t start, std::size_t end) {
    // Runs of one level in logical order, then reordered: from the highest level down to the lowest odd
    // one, every maximal sequence of runs at that level or above is reversed.
    std::vector<Paragraph::Run> runs;
    for (std::size_t i = start; i < end;) {
        std::size_t j = i;
        while (j < end && levels[j] == levels[i])
            ++j;
        runs.push_back({i, j, levels[i]});
        i = j;
    }
    // 255 stands for no odd level; the loop below then does not run, as runs of even levels only
    // are already in visual order.
    std::uint8_t highest = 0, lowest_odd = 255;
    for (const auto& r : runs) {
        highest = std::max(highest, r.level);
        if (r.level % 2 == 1) lowest_odd = std::min(lowest_odd, r.level);
    }
    // For runs A, B, C, D at levels 0, 1, 2, 1, level 2 reverses C alone and level 1 reverses B,
    // C, D, which gives A, D, C, B.
    for (int level = highest; level >= lowest_odd && level > 0; --level) {
        for (std::size_t i = 0; i < runs.size();) {
            if (runs[i].level < level) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < runs.size() && runs[j].level >= level)
                ++j;
            // Only the order of the runs changes. The bytes within each stay in logical order, and
            // an odd level marks the run as right to left.
            std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(i), runs.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }
    }
    return runs;
}

} // namespace

namespace {

// The installed fonts in fontconfig's order for one family, each with its character set; sorted once,
// so that a character costs a walk over character sets rather than a sort of every installed font.
struct SortedFonts {
    // `chars` points into a pattern of the set, so the set has to live as long as the entries;
    // system_font_for keeps both for the process.
    struct Entry {
        SystemFont font;
        FcCharSet* chars = nullptr;
        bool colour = false;
    };
    std::vector<Entry> entries;
    FcFontSet* set = nullptr; // owns the character sets
};

// Held through the whole lookup in system_font_for, so one thread at a time sorts fonts and
// touches the caches.
std::mutex system_fonts_mutex;

SortedFonts sort_fonts(std::string_view family) {
    SortedFonts out;
    if (FcInit() == FcFalse) return out;
    // The family is parsed as a fontconfig name, so "Sans:bold" carries a property as well. The
    // std::string adds the ending NUL that a string_view need not have.
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(std::string(family).c_str()));
    if (pattern == nullptr) return out;
    // Both substitutions have to precede the sort, which matches against the aliases and defaults
    // they add.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // FcFalse keeps fonts that add no characters to those before them. A trimmed list could lack
    // the plain font for a character that an earlier colour font covers.
    out.set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    if (out.set == nullptr) return out;
    for (int i = 0; i < out.set->nfont; ++i) {
        FcPattern* font = out.set->fonts[i];
        FcChar8* file = nullptr;
        FcCharSet* chars = nullptr;
        FcBool outline = FcFalse, colour = FcFalse;
        int index = 0;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || file == nullptr || file[0] != '/')
            continue;
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch || chars == nullptr) continue;
        (void)FcPatternGetBool(font, FC_OUTLINE, 0, &outline);
        (void)FcPatternGetBool(font, FC_COLOR, 0, &colour);
        (void)FcPatternGetInteger(font, FC_INDEX, 0, &index);
        // Bitmap-only fonts other than colour ones are drawn at one size only.
        if (outline == FcFalse && colour == FcFalse) continue;
        // The low 16 bits of the index choose the face and the upper ones a named instance, which
        // Face::parse refuses: 0x20001 becomes face 1.
        out.entries.push_back(
            {{reinterpret_cast<const char*>(file), static_cast<std::uint32_t>(index & 0xffff)},
             chars,
             colour != FcFalse});
    }
    return out;
}

} // namespace

// The first font in fontconfig's order that has the character wins. `colour` admits colour fonts
// but does not prefer them.
std::optional<SystemFont> system_font_for(char32_t c, std::string_view family, bool colour) {
    static std::map<std::string, SortedFonts, std::less<>> sorted;
    static std::map<std::tuple<char32_t, std::string, bool>, std::optional<SystemFont>> answers;
    std::lock_guard lock(system_fonts_mutex);
    auto key = std::tuple(c, std::string(family), colour);
    // A cached answer may be "none": a character no font covers is searched for once, and fonts
    // installed later do not change it.
    if (auto found = answers.find(key); found != answers.end()) return found->second;
    auto fonts = sorted.find(family);
    if (fonts == sorted.end()) fonts = sorted.emplace(std::string(family), sort_fonts(family)).first;
    std::optional<SystemFont> answer;
    for (const SortedFonts::Entry& entry : fonts->second.entries)
        if ((colour || !entry.colour) && FcCharSetHasChar(entry.chars, static_cast<FcChar32>(c)) != FcFalse) {
            answer = entry.font;
            break;
        }
    answers.emplace(std::move(key), answer);
    return answer;
}

// True for characters shown as emoji by default, such as U+1F600, and false for U+2764, which is
// text unless a variation selector follows.
bool is_emoji_presentation(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION) != 0 ||
           u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_REGIONAL_INDICATOR) != 0;
}

namespace {

// The line break iterator of the thread. The "normal" strictness breaks before small kana and the
// prolonged sound mark, as ordinary Japanese and Chinese text expects.
UBreakIterator* line_breaker() { return thread_break_iterator<UBRK_LINE>("@lb=normal"); }

// ICU counts positions in UTF-16 units, up to 2^31: longer text is broken a piece at a time.
constexpr std::size_t piece_limit = std::size_t{1} << 28;

// Adds the breaks of one piece to `out`, shifted by `base_offset`, the piece's place in the whole
// text.
void append_breaks(std::string_view text, std::size_t base_offset, std::vector<std::size_t>& out) {
    // The text as UTF-16, with the byte where each unit's character starts; an invalid byte is one
    // U+FFFD, so that every byte position stays reachable.
    std::vector<UChar> units;
    std::vector<std::size_t> byte_at;
    units.reserve(text.size());
    byte_at.reserve(text.size() + 1);
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const char32_t c = base::next_char(text, pos).value_or(U'\uFFFD');
        if (c > 0xFFFF) {
            units.push_back(U16_LEAD(c));
            units.push_back(U16_TRAIL(c));
            // A surrogate pair takes two units, so its start goes in twice to keep the indexes
            // aligned: "a", a four-byte emoji and "b" give 0, 1, 1, 5, and the end adds 6.
            byte_at.push_back(start);
        } else {
            units.push_back(static_cast<UChar>(c));
        }
        byte_at.push_back(start);
    }
    byte_at.push_back(text.size());
    UBreakIterator* breaker = line_breaker();
    UErrorCode status = U_ZERO_ERROR;
    if (breaker != nullptr)
        ubrk_setText(breaker, units.data(), static_cast<std::int32_t>(units.size()), &status);
    if (breaker != nullptr && U_SUCCESS(status)) {
        // Asking for the boundary after 0 leaves out the start of the piece.
        for (std::int32_t at = ubrk_following(breaker, 0); at != UBRK_DONE; at = ubrk_next(breaker)) {
            const std::size_t byte = base_offset + byte_at[static_cast<std::size_t>(at)];
            if (out.empty() || out.back() < byte) out.push_back(byte);
        }
        // The iterator keeps no pointer into the units past this call.
        ubrk_setText(breaker, nullptr, 0, &status);
    }
    // The end is an entry even when ICU cannot open the iterator or take the text; it is then the
    // only one for this piece.
    if (out.empty() || out.back() != base_offset + text.size()) out.push_back(base_offset + text.size());
}

} // namespace

// Offsets rise and finish with the size of the text; empty text gives none. Text longer than one
// piece also gets an entry where each piece ends.
std::vector<std::size_t> line_break_opportunities(std::string_view text) {
    std::vector<std::size_t> out;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = std::min(text.size(), start + piece_limit);
        // Moves the cut past continuation bytes, so that no character is split between two pieces.
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
            ++end;
        append_breaks(text.substr(start, end - start), start, out);
        start = end;
    }
    return out;
}

} // namespace fonts
