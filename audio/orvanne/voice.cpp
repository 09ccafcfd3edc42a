/*
 * Turns text into synthesis parameters in two steps: a preset name becomes a Voice and a letter
 * becomes a Phoneme, then Blend::of expands the Phoneme into noise, zero and formant targets that
 * Blend::lerp can mix. A Phoneme is a class plus the position of its letter in that class's letter
 * string, so those strings, the table rows and the numeric cut-offs in smooth, voiceless and
 * Blend::of must all keep the same order. The tables hold unshifted frequencies; Blend::of scales
 * formants and nasal zeros by the shift but leaves noise bands and bandwidths alone. Nothing here
 * keeps state between calls.
 */
#include "audio/orvanne/voice.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/unicode.h"

namespace orvanne {

namespace {

// Names must be written in lower case, because from_str compares them with input it has already
// lower-cased.
struct Preset {
    std::string_view name;
    Voice voice;
};

constexpr Preset presets[] = {
    {"male", {1.0f, 0.32f, 0.11f, 0.28f}},   {"female", {1.17f, 0.40f, 0.16f, 0.42f}},
    {"child", {1.35f, 0.44f, 0.20f, 0.50f}}, {"robot", {1.0f, 0.05f, 0.0f, 0.0f}},
    {"ghost", {0.92f, 0.70f, 0.65f, 0.90f}},
};

// max(lo, min(v, hi)) rather than std::clamp: a NaN lands on the lower bound.
float clamp_to(float v, float lo, float hi) {
    // Argument order matters: both functions return their first argument when the comparison is
    // false, so min(NaN, hi) stays NaN and max(lo, NaN) gives lo. With the arguments of max
    // swapped, the NaN would come out.
    return std::max(lo, std::min(v, hi));
}

// Held as char32_t so that each umlaut is one element and find returns a usable row number: ä is
// 6, not a byte offset.
constexpr std::u32string_view vowel_letters = U"aeiou@\u00e4\u00f6\u00fc";
constexpr std::string_view sonorant_letters = "mnlrjq";
// Voiceless letters come first (s c f x y are 0 to 4), voiced ones follow from 5. The tests on
// kind in voiceless and Blend::of rely on that split.
constexpr std::string_view fricative_letters = "scfxyzwv";
// Each voiced stop sits three places after its voiceless partner, so kind % 3 gives both the same
// row: k is 2 and g is 5, and both land on row 2.
constexpr std::string_view stop_letters = "ptkbdg";

// The index of an ASCII letter in a class, its own test lower-casing ASCII only.
int ascii_index(std::string_view letters, char32_t c) {
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    // Must come before the narrowing cast: U+0173 would otherwise be cut to 0x73 and be accepted
    // as 's'.
    if (c >= 0x80) return -1;
    auto at = letters.find(static_cast<char>(c));
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// The weight is not limited, so w outside 0 to 1 extrapolates. At w = 0 the result is a; at w = 1
// rounding may leave it a hair away from b.
Formant lerp(const Formant& a, const Formant& b, float w) {
    return {a.freq + (b.freq - a.freq) * w, a.bandwidth + (b.bandwidth - a.bandwidth) * w,
            a.gain + (b.gain - a.gain) * w};
}

float lerp(float a, float b, float w) {
    return a + (b - a) * w;
}

// Filled by position from the tables and from Blend::of, so reordering these fields silently
// changes what the numbers mean.
struct NoiseBlock {
    float low, high, peak, width, peak_gain, level;
};

void set_noise(Blend& b, const NoiseBlock& n) {
    b.noise_low = n.low;
    b.noise_high = n.high;
    b.noise_peak = n.peak;
    b.noise_peak_width = n.width;
    b.noise_peak_gain = n.peak_gain;
    b.noise_level = n.level;
}

// Shared by vowels, sonorants and h. It has the same numbers as the f and w rows of the fricative
// table.
constexpr NoiseBlock voiced_noise{600, 4500, 1800, 2500, 0.2f, 0.3f};

// Vowels: F1, F2, F3 of a e i o u @ ä ö ü.
constexpr float vowel_formants[9][3] = {
    {800, 1150, 2900}, {440, 1950, 2600}, {300, 2300, 3000}, {470, 780, 2500},  {300, 850, 2250},
    {500, 1500, 2500}, {600, 1700, 2500}, {450, 1500, 2450}, {300, 1750, 2200},
};

// Only the frequencies are scaled by the formant shift; bandwidths, gains and amplitude are used
// as they stand.
struct SonorantRow {
    Formant f1, f2, f3; // frequencies before the shift
    float zero_freq;    // 0: no nasal zero
    float amplitude;
};

constexpr SonorantRow sonorants[6] = {
    {{250, 90, 1.0f}, {650, 250, 0.18f}, {2200, 350, 0.05f}, 1000, 0.65f},   // m
    {{250, 100, 1.0f}, {1600, 250, 0.15f}, {2600, 350, 0.08f}, 1800, 0.65f}, // n
    {{360, 90, 1.0f}, {1300, 150, 0.45f}, {2800, 200, 0.2f}, 0, 1.0f},       // l
    {{350, 100, 1.0f}, {1150, 150, 0.5f}, {1600, 180, 0.45f}, 0, 1.0f},      // r
    {{300, 90, 1.0f}, {2200, 150, 0.5f}, {2900, 200, 0.25f}, 0, 1.0f},       // j
    {{250, 100, 1.0f}, {2000, 300, 0.12f}, {2600, 350, 0.08f}, 2800, 0.65f}, // q
};

// The pairs s/z, f/w and y/v have identical rows. What makes z, w and v voiced is their index, not
// anything stored here, so a change to one row of a pair does not reach the other.
struct FricativeRow {
    NoiseBlock noise;
    float f2, f3;
};

constexpr FricativeRow fricatives[8] = {
    {{4500, 9500, 6500, 1200, 1.2f, 0.7f}, 1750, 2650},   // s
    {{2000, 5500, 2400, 600, 1.4f, 0.8f}, 1950, 2650},    // c
    {{600, 4500, 1800, 2500, 0.2f, 0.3f}, 1000, 2300},    // f
    {{1200, 2600, 1800, 500, 1.0f, 0.4f}, 1400, 2400},    // x
    {{1000, 7000, 5000, 3500, 0.15f, 0.22f}, 1600, 2600}, // y
    {{4500, 9500, 6500, 1200, 1.2f, 0.7f}, 1750, 2650},   // z
    {{600, 4500, 1800, 2500, 0.2f, 0.3f}, 1000, 2300},    // w
    {{1000, 7000, 5000, 3500, 0.15f, 0.22f}, 1600, 2600}, // v
};

// Has no noise level of its own; Blend::of supplies 1.0 for every stop.
struct StopRow {
    float low, high, peak, width, peak_gain;
    float f2, f3;
};

constexpr StopRow stops[3] = {
    {300, 2500, 800, 900, 0.8f, 900, 2300},     // p b
    {3200, 7000, 4500, 1200, 0.8f, 1800, 2600}, // t d
    {1000, 4500, 1900, 800, 1.2f, 2200, 2400},  // k g
};

// F1 at the given frequency and the bandwidths and gains shared by voiceless (or voiced)
// fricatives and stops.
void obstruent_formants(Blend& b, bool voiced, float f2, float f3, float s) {
    // Only the centre frequencies scale with s. For z at a shift of 1.17, F1 becomes 180 * 1.17 =
    // 210.6 Hz and F2 1750 * 1.17 = 2047.5 Hz, while the bandwidths stay at 80 and 250.
    if (voiced) {
        b.formants = {Formant{180 * s, 80, 1.0f}, Formant{f2 * s, 250, 0.2f}, Formant{f3 * s, 400, 0.1f}};
    } else {
        b.formants = {Formant{250 * s, 120, 0.8f}, Formant{f2 * s, 150, 0.4f}, Formant{f3 * s, 250, 0.15f}};
    }
}

} // namespace

std::expected<Voice, ParseVoiceError> Voice::from_str(std::string_view text) {
    std::string name = base::ascii_lowercase(base::trim(text));
    for (const auto& p : presets) {
        if (p.name == name) return p.voice;
    }
    // The name is moved only after the loop has finished comparing it. An empty name matches no
    // preset, so it ends here as well.
    return std::unexpected(ParseVoiceError{std::move(name)});
}

// Returns a corrected copy and leaves this voice unchanged. A NaN formant shift becomes 0.25, not
// the default of 1.0.
Voice Voice::clamped() const {
    return {clamp_to(formant_shift, 0.25f, 4.0f), clamp_to(tilt, 0.0f, 1.0f),
            clamp_to(breathiness, 0.0f, 1.0f), clamp_to(vibrato, 0.0f, 1.0f)};
}

std::string ParsePhonemeError::message() const {
    return fmt::format(
        "unknown phoneme '{}' (vowels a e i o u @ ä ö ü, sonorants m n l r j q, fricatives s c f x y + "
        "voiced z w v, stops p t k b d g, aspiration h)",
        letter);
}

// Lower-cases through UTF-8 so that non-ASCII capitals work too: Ä becomes ä and parses as vowel
// 6. Only the first code point of the lowered text is looked up, and the original letter stands in
// if none can be decoded. The error therefore carries the lowered letter, not necessarily the one
// passed in.
std::expected<Phoneme, ParsePhonemeError> Phoneme::parse(char32_t letter) {
    std::string lowered = base::to_lowercase(base::to_utf8(letter));
    std::size_t pos = 0;
    char32_t c = base::next_char(lowered, pos).value_or(letter);
    if (c == U'h') return Phoneme::Aspiration;
    if (auto at = vowel_letters.find(c); at != std::u32string_view::npos) {
        return Phoneme{PhonemeClass::Vowel, static_cast<std::uint8_t>(at)};
    }
    const std::pair<PhonemeClass, std::string_view> classes[] = {
        {PhonemeClass::Sonorant, sonorant_letters},
        {PhonemeClass::Fricative, fricative_letters},
        {PhonemeClass::Stop, stop_letters},
    };
    for (const auto& [cls, letters] : classes) {
        if (int i = ascii_index(letters, c); i >= 0) return Phoneme{cls, static_cast<std::uint8_t>(i)};
    }
    return std::unexpected(ParsePhonemeError{base::to_utf8(c)});
}

// Reverses parse for kinds within range. The modulo keeps a hand-built Phoneme from indexing past
// the string: vowel kind 10 wraps to 1 and reads as 'e'.
char32_t Phoneme::letter() const {
    switch (cls) {
    case PhonemeClass::Vowel:
        return vowel_letters[kind % vowel_letters.size()];
    case PhonemeClass::Sonorant:
        return static_cast<char32_t>(sonorant_letters[kind % sonorant_letters.size()]);
    case PhonemeClass::Fricative:
        return static_cast<char32_t>(fricative_letters[kind % fricative_letters.size()]);
    case PhonemeClass::Stop:
        return static_cast<char32_t>(stop_letters[kind % stop_letters.size()]);
    case PhonemeClass::Aspiration:
        return U'h';
    }
    // Reached only when cls holds a value outside the enumerators.
    return U'h';
}

bool Phoneme::smooth() const {
    switch (cls) {
    case PhonemeClass::Vowel:
    case PhonemeClass::Aspiration:
        return true;
    case PhonemeClass::Sonorant:
        return kind >= 2 && kind <= 4; // l r j
    default:
        return false;
    }
}

bool Phoneme::voiceless() const {
    switch (cls) {
    case PhonemeClass::Fricative:
        // The same boundary as the voiced test in Blend::of (kind >= 5, and kind >= 3 for stops);
        // change them together.
        return kind < 5;
    case PhonemeClass::Stop:
        return kind < 3;
    case PhonemeClass::Aspiration:
        return true;
    default:
        return false;
    }
}

Blend Blend::of(Phoneme phoneme, float s) {
    Blend b;
    // With depth 0 this frequency has no weight of its own, but lerp still mixes it. Halfway from
    // a vowel to an unshifted m, the zero is at 1250 Hz with depth 0.5.
    b.zero_freq = 1500;
    b.zero_depth = 0;
    b.amplitude = 1.0f;
    switch (phoneme.cls) {
    case PhonemeClass::Vowel: {
        const auto& f = vowel_formants[phoneme.kind % 9];
        set_noise(b, voiced_noise);
        b.formants = {Formant{f[0] * s, 80, 1.0f}, Formant{f[1] * s, 90, 0.9f}, Formant{f[2] * s, 120, 0.5f}};
        b.voicing = 1.0f;
        break;
    }
    // Has the formants and noise of the vowel a. Only aspiration and the lower amplitude set it
    // apart, and voicing stays 1 even though voiceless() returns true for h.
    case PhonemeClass::Aspiration:
        set_noise(b, voiced_noise);
        b.formants = {Formant{800 * s, 80, 1.0f}, Formant{1150 * s, 90, 0.9f}, Formant{2900 * s, 120, 0.5f}};
        b.voicing = 1.0f;
        b.aspiration = 1.0f;
        b.amplitude = 0.8f;
        break;
    case PhonemeClass::Sonorant: {
        const auto& row = sonorants[phoneme.kind % 6];
        set_noise(b, voiced_noise);
        b.formants = {Formant{row.f1.freq * s, row.f1.bandwidth, row.f1.gain},
                      Formant{row.f2.freq * s, row.f2.bandwidth, row.f2.gain},
                      Formant{row.f3.freq * s, row.f3.bandwidth, row.f3.gain}};
        // Rows with 0 keep the neutral zero set at the top. For m at a shift of 1.35 the zero
        // moves to 1350 Hz.
        if (row.zero_freq > 0) {
            b.zero_freq = row.zero_freq * s;
            b.zero_depth = 1.0f;
        }
        b.voicing = 1.0f;
        b.amplitude = row.amplitude;
        break;
    }
    case PhonemeClass::Fricative: {
        const auto& row = fricatives[phoneme.kind % 8];
        bool voiced = phoneme.kind >= 5;
        set_noise(b, row.noise);
        obstruent_formants(b, voiced, row.f2, row.f3, s);
        b.voicing = voiced ? 0.3f : 0.0f;
        b.buzz = voiced ? 1.0f : 0.0f;
        break;
    }
    case PhonemeClass::Stop: {
        const auto& row = stops[phoneme.kind % 3];
        bool voiced = phoneme.kind >= 3;
        set_noise(b, {row.low, row.high, row.peak, row.width, row.peak_gain, 1.0f});
        obstruent_formants(b, voiced, row.f2, row.f3, s);
        b.voicing = voiced ? 1.0f : 0.0f;
        // p, t and k get no voicing and no amplitude, yet their noise block and formants are still
        // filled in, so a mix with a neighbour moves between real frequencies and not towards 0
        // Hz.
        b.amplitude = voiced ? 0.3f : 0.0f;
        break;
    }
    }
    return b;
}

// The orvanne:: prefix is required, since inside this member a plain lerp would find only
// Blend::lerp. A field added to Blend must be added here too, or it stays 0 in every mixed result.
Blend Blend::lerp(const Blend& a, const Blend& b, float w) {
    Blend r;
    r.noise_low = orvanne::lerp(a.noise_low, b.noise_low, w);
    r.noise_high = orvanne::lerp(a.noise_high, b.noise_high, w);
    r.noise_peak = orvanne::lerp(a.noise_peak, b.noise_peak, w);
    r.noise_peak_width = orvanne::lerp(a.noise_peak_width, b.noise_peak_width, w);
    r.noise_peak_gain = orvanne::lerp(a.noise_peak_gain, b.noise_peak_gain, w);
    r.noise_level = orvanne::lerp(a.noise_level, b.noise_level, w);
    r.zero_freq = orvanne::lerp(a.zero_freq, b.zero_freq, w);
    r.zero_depth = orvanne::lerp(a.zero_depth, b.zero_depth, w);
    for (std::size_t i = 0; i < 3; ++i)
        r.formants[i] = orvanne::lerp(a.formants[i], b.formants[i], w);
    r.voicing = orvanne::lerp(a.voicing, b.voicing, w);
    r.aspiration = orvanne::lerp(a.aspiration, b.aspiration, w);
    r.amplitude = orvanne::lerp(a.amplitude, b.amplitude, w);
    r.buzz = orvanne::lerp(a.buzz, b.buzz, w);
    return r;
}

// Replaces the six noise fields and leaves formants, zero, voicing and the rest as they were. The
// values are gathered in a temporary first, so passing the object itself is harmless.
void Blend::take_noise_block(const Blend& from) {
    set_noise(*this, {from.noise_low, from.noise_high, from.noise_peak, from.noise_peak_width,
                      from.noise_peak_gain, from.noise_level});
}

} // namespace orvanne
