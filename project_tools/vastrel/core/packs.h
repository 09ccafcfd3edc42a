// Commits read for the history straight from the repository's pack files, and the few fields of a
// commit the history shows. Reading a commit through the reader inflates it with a new stream and
// parses every field into copies; a history of tens of thousands of commits spends most of its
// time there. Anything this does not read plainly (a commit stored as a delta, a loose object, an
// unusual header) is left to the reader, so the result is the same either way.
#pragma once

#include "base/files.h"
#include "project_tools/vastrel/core/repository.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vastrel_core::packs {

class Packs {
  public:
    // The packs of the objects folder (version 2 indexes only); none when it has none.
    explicit Packs(const std::filesystem::path& objects);
    Packs(Packs&&) noexcept;
    Packs& operator=(Packs&&) noexcept;
    ~Packs();

    // The commit's bytes when one of the packs holds it whole; valid until the next call.
    [[nodiscard]] std::optional<std::string_view> commit(const Oid& id);
    [[nodiscard]] std::size_t size() const { return packs_.size(); }

  private:
    struct Pack {
        base::MappedFile index, data;
        std::uint32_t count = 0;
    };
    [[nodiscard]] std::optional<std::uint64_t> offset_in(const Pack& pack, const Oid& id) const;
    std::vector<Pack> packs_;
    std::string buffer_;
    struct Inflater;
    std::unique_ptr<Inflater> inflater_; // one stream for every commit read
};

// What the history shows of a commit, as the reader would give it.
struct Header {
    Oid tree;
    std::vector<Oid> parents;
    std::int64_t time = 0; // the committer's
    std::string author; // the name, trimmed, as stored
    std::int64_t author_time = 0;
    int author_offset = 0; // minutes east of UTC
    std::string summary;   // as stored: not yet checked as UTF-8
};
// None when the commit is not in the plain form: tree and parents, one author, a committer, each
// signature "name <mail> seconds +hhmm".
[[nodiscard]] std::optional<Header> parse(std::string_view commit);

} // namespace vastrel_core::packs
