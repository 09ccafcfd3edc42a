/*
 * Takes the recipe out of a PNG card and stages it as a file the tool can open, then keeps that
 * file in step with the card. Opening goes through `staged_path`, which reads the card, finds the
 * chunk and writes it out. From then on a `CardWatch` holds the last staged text and compares the
 * card against it, so only a different recipe is written again.
 */
#include "characters/character_tool/card.h"

#include <cstdint>
#include <fmt/format.h>

#include "base/paths.h"
#include "characters/character_tool/asset_files.h"
#include "documents/atomic_file.h"

namespace character_editor {

namespace {

constexpr std::string_view png_signature{"\x89PNG\r\n\x1a\n", 8};

std::uint64_t big_endian_u32(std::string_view bytes, std::uint64_t at) {
    std::uint64_t value = 0;
    // Without the cast a byte of 0x80 or more could be negative where char is signed, and would
    // set the upper bits of the value.
    for (std::uint64_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Replaces the staged recipe with `recipe`.
bool stage(std::string_view recipe) {
    std::filesystem::path target = staged_card_path();
    const std::string name = target.filename().native();
    return pellock::detail::replace_file(target, recipe, 0600, [&](unsigned) {
               return pellock::detail::random_temp_name(name);
           }).has_value();
}

} // namespace

bool handles(const std::filesystem::path& path) {
    return base::extension(path) == "mesh";
}

// Walks from chunk to chunk after the signature. The result is a view into `png`, so those bytes
// must outlive it.
std::optional<std::string_view> recipe_chunk(std::string_view png) {
    if (!png.starts_with(png_signature)) return std::nullopt;
    const std::uint64_t size = png.size();
    std::uint64_t at = png_signature.size();
    // 64-bit arithmetic: a length near 2^32 cannot wrap the end of the chunk below the file size.
    while (size - at >= 8) {
        const std::uint64_t length = big_endian_u32(png, at);
        // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC: 13 data bytes at
        // offset 8 end at 33, where the next chunk starts.
        const std::uint64_t end = at + 8 + length + 4;
        // This also keeps `at` from passing `size`, so the unsigned subtraction in the loop
        // condition cannot wrap.
        if (end > size) return std::nullopt;
        if (png.substr(at + 4, 4) == "chEd") return png.substr(at + 8, length);
        at = end;
    }
    return std::nullopt;
}

std::expected<std::filesystem::path, std::string> staged_path(const std::filesystem::path& path) {
    if (base::extension(path) != "png") return path;
    auto not_a_card = [&] {
        return std::unexpected(
            fmt::format("{} is not a character card (no recipe chunk)", base::display(path)));
    };
    auto bytes = load_bytes(path);
    if (!bytes) return not_a_card();
    // The chunk points into `bytes`, which has to stay alive until `stage` has written it.
    auto chunk = recipe_chunk(*bytes);
    if (!chunk) return not_a_card();
    if (!stage(*chunk)) return not_a_card();
    return staged_card_path();
}

// `staged` must be the text already written, as the first change is compared with it.
std::optional<CardWatch> CardWatch::create(std::filesystem::path card, std::string staged) {
    auto watcher = pellock::watch::Watcher::create(card);
    if (!watcher) return std::nullopt;
    return CardWatch(std::move(card), std::move(staged), std::move(*watcher));
}

bool CardWatch::follow(const pellock::store::Relocation& change) {
    if (auto moved = pellock::store::relocated_path(card_, change)) {
        // The new watcher is made before either member changes, so a failure leaves the old path
        // and watcher paired.
        auto watcher = pellock::watch::Watcher::create(*moved);
        if (!watcher) return false;
        card_ = std::move(*moved);
        watcher_ = std::move(*watcher);
        return true;
    }
    // At or under what was removed: "moved to where it was" names exactly those paths.
    return change.to || !pellock::store::relocated_path(card_, {change.from, change.from});
}

// A notice alone is not enough: a card rewritten with the same recipe gives false, because
// `restage` compares the text.
bool CardWatch::poll() {
    if (!watcher_.take_changed()) return false;
    return restage();
}

bool CardWatch::restage() {
    const auto bytes = read_regular_file(card_);
    if (!bytes) return false;
    const auto chunk = recipe_chunk(*bytes);
    if (!chunk || *chunk == staged_) return false;
    // A failed write is tried again on the card's next change, as nothing was staged.
    if (!stage(*chunk)) return false;
    // Copied, since the chunk is a view into the local `bytes`, and only after the write
    // succeeded, so that `staged_` matches what was written.
    staged_ = std::string(*chunk);
    return true;
}

} // namespace character_editor
