// Character cards: PNG pictures that carry a recipe in a private "chEd" chunk (the recipe's text,
// uncompressed, without header or terminator). Cards are read, never written: opening one stages
// its recipe as "character_editor_card.mesh" in the temporary folder, and the tool works on that
// file. The staged file is written like every save (private mode, no link followed, renamed into
// place), so a name planted by someone else is never written through. While the card is open, a
// change of its recipe by another program is staged again (`CardWatch`), so that the staged
// document's own disk check takes it or asks.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "documents/store.h"
#include "platform/watch/watch.h"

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

// The card a staged recipe came from, watched.
class CardWatch {
  public:
    // Watches `card`, whose recipe `staged` was just staged; none when the folder cannot be watched.
    [[nodiscard]] static std::optional<CardWatch> create(std::filesystem::path card, std::string staged);

    // Once per frame: true when the card now carries another recipe and it was staged. A card that
    // cannot be read or carries no recipe (another program halfway through writing it) is looked
    // at again on its next change.
    [[nodiscard]] bool poll();
    // As `poll`, whether or not the card's watch fired yet (a save right after another program
    // wrote the card, before the notice arrived).
    [[nodiscard]] bool restage();

    [[nodiscard]] const std::filesystem::path& card() const { return card_; }
    // A file or folder renamed, moved or trashed in the Files tool: a moved card is watched at its
    // new place. False when the card is gone (trashed, deleted, or its new folder cannot be
    // watched): a file made later under its old name is no card of this document.
    [[nodiscard]] bool follow(const pellock::store::Relocation& change);

  private:
    CardWatch(std::filesystem::path card, std::string staged, pellock::watch::Watcher watcher)
        : card_(std::move(card)), staged_(std::move(staged)), watcher_(std::move(watcher)) {}

    std::filesystem::path card_;
    std::string staged_;
    pellock::watch::Watcher watcher_;
};

} // namespace character_editor
