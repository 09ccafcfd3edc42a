// Text as ImGui 1.86 can draw it.
//
// Debian's ImGui has 16-bit characters, so code points above U+FFFF (the icons 🎬 🔨 💬 …) cannot
// reach its font atlas. Text keeps its exact UTF-8 everywhere else; just before drawing,
// `display_text` maps each astral code point to a fixed Private Use Area code point whose glyph the
// context rasterised from a symbol font (fonts.cpp). The mapping is fixed, so it needs no context.
// ImGui draws no shaped text: each character is one glyph, left to right.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gui {

// Astral code points with a glyph slot: U+1F000..U+1FAFF (pictographs, emoji, symbols) to
// U+E000..U+EAFF, and U+1D400..U+1D7FF (mathematical letters) to U+EB00..U+EEFF.
[[nodiscard]] std::optional<char32_t> private_use_for(char32_t astral);
[[nodiscard]] std::optional<char32_t> astral_for(char32_t private_use);

// `utf8` with astral code points mapped to their Private Use Area slot; others without a slot and
// invalid bytes become U+FFFD. Text with nothing above U+FFFF comes back unchanged. The current
// context is asked for the glyphs of every character it lacks, so that they show from the next frame.
[[nodiscard]] std::string display_text(std::string_view utf8);

// The most characters one line of a label draws: more never fit on a screen, and ImGui 1.86 indexes
// one text's vertices (four a character) in 16 bits, aborting past 65,536 of them.
inline constexpr std::size_t max_line_chars = 4096;

// `display_text` with every line cut to `max_line_chars` characters and "…" in place of the rest.
[[nodiscard]] std::string bounded_text(std::string_view utf8);

} // namespace gui
