// The files this process replaced with `write_atomic`, for views of the disk that should show the
// program's own saves without watching the disk.
#pragma once

#include <filesystem>
#include <vector>

namespace pellock {

// Since the last call, oldest first, normalised absolute. Only the latest 256 are kept between
// calls; `dropped` says older ones were let go.
struct Written {
    std::vector<std::filesystem::path> paths;
    bool dropped = false;
};
[[nodiscard]] Written take_written();

} // namespace pellock
