// The repository reader's handle: one opened git repository, found from a folder inside it the way
// git finds it. History, commits, trees and references are read through it (libgit2, kept private to
// this library); the working tree and the index change only through the git program.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vastrel_core {

// A 20-byte object id, compared byte for byte.
struct Oid {
    std::array<unsigned char, 20> bytes{};
    // The first `digits` hexadecimal digits, lower case.
    [[nodiscard]] std::string hex(std::size_t digits = 40) const;
    auto operator<=>(const Oid&) const = default;
};
struct OidHash {
    std::size_t operator()(const Oid& id) const noexcept;
};

class Repository {
  public:
    // The repository holding `folder` (the folder itself or the nearest enclosing one), or the
    // reader's error text. The reader's check that the repository belongs to the user stays on.
    [[nodiscard]] static std::expected<Repository, std::string> discover(const std::filesystem::path& folder);

    Repository(Repository&&) noexcept;
    Repository& operator=(Repository&&) noexcept;
    ~Repository();

    // None for a bare repository.
    [[nodiscard]] std::optional<std::filesystem::path> workdir() const;
    // The repository's own folder (.git, or the bare repository itself).
    [[nodiscard]] std::filesystem::path git_dir() const;
    // The commit HEAD resolves to; none on an unborn branch or when it cannot be read.
    [[nodiscard]] std::optional<Oid> head() const;

    struct Impl;
    [[nodiscard]] Impl& impl() const { return *impl_; }

  private:
    explicit Repository(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace vastrel_core
