/*
 * Opens libgit2 once per process and wraps a repository handle over it. The calls below go through
 * that library, so discover checks that it loaded before anything else. The other Repository
 * methods rely on the handle discover opened and do not check again.
 */
#include "project_tools/vastrel/core/repository.h"

#include "project_tools/vastrel/core/libgit2.h"
#include "platform/watch/git_library.h"

#include <cstring>

namespace vastrel_core {

namespace {

struct Loaded {
    void* library = nullptr;
    std::string why_not;
};

const Loaded& loaded() {
    // Initialised once even when several threads arrive together; a failed open is kept too, so it
    // is not retried.
    static const Loaded once = [] {
        const auto& library = pellock::git_library();
        if (!library) return Loaded{nullptr, library.error()};
        // Hashing every object read again costs a tenth of a history walk; git itself does not on
        // reads, and zlib's checksum still catches damaged bytes.
        (void)base::required_function<decltype(git_libgit2_opts)>(*library, "git_libgit2_opts")(
            GIT_OPT_ENABLE_STRICT_HASH_VERIFICATION, 0);
        return Loaded{*library, {}};
    }();
    return once;
}

} // namespace

void* lg2::library() { return loaded().library; }
const std::string& lg2::why_not() { return loaded().why_not; }

std::string lg2::error_text() {
    const git_error* e = LG2(git_error_last)();
    return e && e->message ? std::string(e->message) : std::string("unknown git error");
}

std::string Oid::hex(std::size_t digits) const {
    static constexpr char digit[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digit[b >> 4];
        out += digit[b & 15];
    }
    // Two digits per byte make 40 for a 20-byte id: hex(8) keeps the first 8, and asking for more
    // than 40 still gives 40.
    out.resize(std::min(digits, out.size()));
    return out;
}

std::size_t OidHash::operator()(const Oid& id) const noexcept {
    std::size_t h;
    std::memcpy(&h, id.bytes.data(), sizeof h); // object ids are already uniformly spread
    return h;
}

Repository::Repository(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here because destroying impl_ needs the complete Impl, which libgit2.h defines.
Repository::Repository(Repository&&) noexcept = default;
Repository& Repository::operator=(Repository&&) noexcept = default;
Repository::~Repository() = default;

std::expected<Repository, std::string> Repository::discover(const std::filesystem::path& folder) {
    if (!lg2::library()) return std::unexpected(lg2::why_not());
    auto impl = std::make_unique<Impl>();
    // With flags 0 the search climbs from folder through its parents. On failure repo stays null,
    // so Impl's destructor frees nothing.
    if (LG2(git_repository_open_ext)(&impl->repo, folder.c_str(), 0, nullptr) != 0) return std::unexpected(lg2::error_text());
    return Repository(std::move(impl));
}

std::optional<std::filesystem::path> Repository::workdir() const {
    const char* w = LG2(git_repository_workdir)(impl_->repo);
    if (!w) return std::nullopt;
    std::filesystem::path p(w);
    // A trailing slash leaves no filename, so /a/b/ becomes /a/b.
    return p.has_filename() ? p : p.parent_path(); // libgit2 ends it with a slash
}

std::filesystem::path Repository::git_dir() const {
    std::filesystem::path p(LG2(git_repository_path)(impl_->repo));
    return p.has_filename() ? p : p.parent_path();
}

std::optional<Oid> Repository::head() const {
    git_oid id;
    // Also fails on a branch without commits, where HEAD names a reference that does not exist
    // yet.
    if (LG2(git_reference_name_to_id)(&id, impl_->repo, "HEAD") != 0) return std::nullopt;
    return lg2::to_oid(id);
}

} // namespace vastrel_core
