// Readers that take a path: the input is written to a file of this process's own folder first.
#pragma once

#include <fstream>
#include <unistd.h>

#include "fuzz/fuzz.h"

namespace fuzz {

// A folder of this process, made once and left for the next run's inputs.
inline const std::filesystem::path& own_folder() {
    static const std::filesystem::path folder = [] {
        auto f = std::filesystem::temp_directory_path() / ("quorlin-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(f);
        return f;
    }();
    return folder;
}

inline std::filesystem::path put(std::string_view name, std::string_view content) {
    const auto path = own_folder() / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(content.data(), static_cast<std::streamsize>(content.size()));
    return path;
}

} // namespace fuzz
