// The Character tool's file readers. Modules, geometry, textures and face sets are read from the
// path asked for, falling back to the asset folders "assets/library", "assets/textures" and
// "assets/faces" of the open project (of the working folder while none is open). A recipe staged from a character card came from
// elsewhere: what it names is looked up by file name in the asset folders only, never at the path
// it wrote. Every reader takes regular files below a size cap, so a device, a pipe or a huge file
// can neither stall the UI thread nor exhaust memory. Failures give nothing; none is reported.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/images/images.h"

namespace character_editor {

inline constexpr std::size_t asset_read_cap = std::size_t{256} << 20;

// Where a recipe came from: the user's files, or a character card staged in the temporary folder.
enum class Source { Files, Card };

// Where the asset folders lie: the open project's folder, set when a project opens.
void set_asset_base(const std::filesystem::path& folder);
// "assets/<name>" in that folder.
[[nodiscard]] std::filesystem::path asset_folder(const std::string& name);

// The whole file when it is a regular file of at most `cap` bytes; else the reason.
[[nodiscard]] std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path,
                                                                        std::size_t cap = asset_read_cap);

// The folder cards are staged in: TMPDIR when set (and not empty), else "/tmp".
[[nodiscard]] std::filesystem::path temporary_folder();
// "character_editor_card.mesh" in the temporary folder.
[[nodiscard]] std::filesystem::path staged_card_path();
// Card when `recipe_path` is the staged card recipe.
[[nodiscard]] Source source_of(const std::filesystem::path& recipe_path);

// The file; failing that, for a mesh import (extension "mesh" or none) the file of that name with
// the extension "mesh" in "assets/library". For a card's recipe only the "assets/library" lookup,
// which also serves geometry files under their own name.
[[nodiscard]] std::optional<std::string> load_bytes(const std::filesystem::path& path,
                                                    Source source = Source::Files);

// A PNG texture decoded to RGBA8: the file, else the file of that name in "assets/textures" (a
// card's recipe: only the latter).
[[nodiscard]] std::optional<images::Image> load_texture(const std::filesystem::path& path,
                                                        Source source = Source::Files);

// The text of face set `name` ("assets/faces/<name>.shape", its last dot-suffix replaced). A name
// holding "/" or ".." names nothing.
[[nodiscard]] std::optional<std::string> face_text(const std::string& name);

// The UTF-8 stems of the folder's entries with exactly this extension, sorted by bytes.
[[nodiscard]] std::vector<std::string> stems_in(const std::filesystem::path& folder,
                                                const std::string& extension);

// stems_in of one asset folder ("library", "faces"), kept and listed again when the folder
// changes (an entry added, removed or renamed moves its modification time) or the asset base
// moves to another project, so a file put there while the program runs shows.
class StemListing {
  public:
    StemListing(std::string asset, std::string extension);
    // Lists the folder again when it changed since the last listing; true when the stems differ.
    bool refresh();
    [[nodiscard]] const std::vector<std::string>& stems() const { return stems_; }

  private:
    std::string asset_, extension_;
    std::filesystem::path folder_;
    std::optional<std::filesystem::file_time_type> listed_at_;
    bool young_ = false;
    std::vector<std::string> stems_;
};

} // namespace character_editor
