// Small writers for the geometry files the tests (and the benchmark) read: a binary glTF
// container around a JSON text and a binary chunk, little-endian values, temporary files, and what reading a document gives.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

#include "mesh/document.h"

namespace mesh_test {

template <class T> void put(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

// A .glb file: header, the JSON chunk (padded with spaces) and, when given, the BIN chunk.
inline std::string make_glb(std::string json, std::string bin) {
    while (json.size() % 4)
        json += ' ';
    while (bin.size() % 4)
        bin += '\0';
    std::string out = "glTF";
    put<std::uint32_t>(out, 2);
    std::uint32_t total = 12 + 8 + static_cast<std::uint32_t>(json.size()) +
                          (bin.empty() ? 0 : 8 + static_cast<std::uint32_t>(bin.size()));
    put<std::uint32_t>(out, total);
    put<std::uint32_t>(out, static_cast<std::uint32_t>(json.size()));
    put<std::uint32_t>(out, 0x4E4F534A);
    out += json;
    if (!bin.empty()) {
        put<std::uint32_t>(out, static_cast<std::uint32_t>(bin.size()));
        put<std::uint32_t>(out, 0x004E4942);
        out += bin;
    }
    return out;
}

// Writes the bytes to a fresh file under the temporary folder and returns its path.
inline std::filesystem::path write_temp(std::string_view name, std::string_view bytes) {
    auto dir = std::filesystem::temp_directory_path() / ("quorlin-mesh-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto path = dir / name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

inline void remove_temp(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    std::filesystem::remove(path.parent_path(), ignored); // only once it is empty
}

// What reading a mesh document's text gives: "parsed", or its error.
inline std::string error_of(const std::string& text) {
    auto doc = game_mesh::Document::parse(text);
    return doc ? std::string("parsed") : doc.error().to_string();
}

} // namespace mesh_test
