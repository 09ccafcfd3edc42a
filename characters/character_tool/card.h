// Character cards: PNG pictures that carry a recipe in a private "chEd" chunk (the recipe's text,
// uncompressed, without header or terminator). Cards are read, never written: opening one stages
// its recipe as "character_editor_card.mesh" in the temporary folder, and the tool works on that
// file. The staged file is written like every save (private mode, no link followed, renamed into
// place), so a name planted by someone else is never written through.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace character_editor {

// Whether the Character tool opens this path: its extension is exactly "mesh".
[[nodiscard]] bool handles(const std::filesystem::path& path);

// The data of the first "chEd" chunk of PNG bytes, wherever it stands; CRCs are not checked.
// None without the signature, without such a chunk, or when a chunk runs past the end.
[[nodiscard]] std::optional<std::string_view> recipe_chunk(std::string_view png);

// The path to open: unchanged unless its extension is exactly "png"; for a card, the staged
// recipe. The error is "{} is not a character card (no recipe chunk)".
[[nodiscard]] std::expected<std::filesystem::path, std::string>
staged_path(const std::filesystem::path& path);

} // namespace character_editor
