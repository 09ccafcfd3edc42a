// The Viewer's folder listing: which files are images, and the images of a file's folder in name
// order, each file once however many names it has.
#pragma once

#include <array>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace viewer::paths {

// The extensions of the image files, lower case.
inline constexpr std::array<const char*, 10> image_extensions{"jpg", "jpeg", "png", "gif", "bmp",
                                                              "tif", "tiff", "webp", "qoi", "svg"};
// jpg, jpeg, png, gif, bmp, tif, tiff, webp, qoi or svg, in any ASCII case.
[[nodiscard]] bool is_image_file(const std::filesystem::path& path);

// The image files of the folder of `path` ("." for a bare name), sorted by file name bytes.
[[nodiscard]] std::vector<std::string> siblings(const std::filesystem::path& path);

// Appends the folder's image files to `list` (regular files, links followed; folders not entered).
void collect_directory(const std::filesystem::path& folder, std::vector<std::string>& list,
                       std::set<std::filesystem::path>& seen);

// Appends `path` as found unless its canonical form was seen already.
void add_path(const std::filesystem::path& path, std::vector<std::string>& list, std::set<std::filesystem::path>& seen);

// The path's canonical absolute form, or the path unchanged when that fails.
[[nodiscard]] std::filesystem::path canonical_or_same(const std::filesystem::path& path);

} // namespace viewer::paths
