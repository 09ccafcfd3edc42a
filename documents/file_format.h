// What a document's content type must offer, and the errors and reports of a document.
//
// A FileFormat type T is copyable (every undo snapshot is a full copy) and has
//   using Error = ...;                                  its own load error
//   static std::expected<T, Error> load(std::string_view bytes, const std::optional<path>& path);
//   std::string store() const;                          equal values give equal bytes
// and may have
//   static std::optional<T> merge(std::string_view base, std::string_view ours,
//                                 std::string_view theirs, const std::optional<path>& path);
//   std::vector<pellock::ExtraFile> extra_files(const path& main_file) const;
//   bool same_stored(const T& other) const;             store() == other.store(), found cheaper
//   std::string_view stored_view() const;               store()'s bytes, held whole by the value
//   static constexpr bool stores_saved_on_demand = true; store() is pure and worth putting off:
//                                                       the saved bytes are built when first needed
// Without merge every merge fails; without extra_files there are no companion files.
#pragma once

#include <concepts>
#include <expected>
#include <filesystem>
#include <fmt/format.h>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

namespace pellock {

// A companion file written beside the main file on every write of the document.
struct ExtraFile {
    std::filesystem::path path;
    std::string bytes;
};

template <class T>
concept FileFormat = std::copyable<T> &&
    requires(const T& value, std::string_view bytes, const std::optional<std::filesystem::path>& path) {
    typename T::Error;
    { T::load(bytes, path) } -> std::same_as<std::expected<T, typename T::Error>>;
    { value.store() } -> std::convertible_to<std::string>;
};

template <class T>
concept MergingFormat = requires(std::string_view bytes, const std::optional<std::filesystem::path>& path) {
    { T::merge(bytes, bytes, bytes, path) } -> std::same_as<std::optional<T>>;
};

template <class T>
concept ComparesStored = requires(const T& a, const T& b) {
    { a.same_stored(b) } -> std::same_as<bool>;
};

// A type that holds its stored form whole lends it, so compares and publishing copy nothing.
template <class T>
concept LendsStored = requires(const T& value) {
    { value.stored_view() } -> std::same_as<std::string_view>;
};

// A type that holds no stored form whole may still have its saved bytes built from the history's
// saved snapshot (or from the value itself while it is that snapshot) when a disk check or a merge
// needs them, instead of kept beside it (`static constexpr bool saved_from_history = true;`): for a
// large value whose stored form is cheap to build and rarely asked for.
template <class T>
concept SavedFromHistory = requires {
    requires T::saved_from_history;
};

// A type whose file may say a value in other words than its writer prints it (a number in another
// form) keeps the file's words where the user changed nothing (`static constexpr bool
// keeps_read_text = true;`): a save merges the lines the edits changed into the file as it was,
// provided what that reads back prints as the value does.
template <class T>
concept KeepsReadText = requires {
    requires T::keeps_read_text;
};

// A type that tells whether it stores `bytes` without keeping what it printed for that
// (`bool stores(std::string_view) const`): a disk check of a value that is rarely printed then
// leaves no second copy of the text behind.
template <class T>
concept ChecksStored = requires(const T& value, std::string_view bytes) {
    { value.stores(bytes) } -> std::same_as<bool>;
};

// A type whose opened value can be made again, without a word to the user, from what its load
// read (`Source`): a document opened from a file then rebuilds its first undo snapshot when it is
// first needed instead of copying the value at open. `load_keeping` is `load` that also hands out
// what it read, taking the bytes over; `rebuild` gives a value equal to the one it loaded.
template <class T>
concept RebuildsOpened = requires(std::string bytes, const std::optional<std::filesystem::path>& path,
                                  const typename T::Source& source) {
    { T::load_keeping(std::move(bytes), path) } -> std::same_as<std::expected<std::pair<T, typename T::Source>, typename T::Error>>;
    { T::rebuild(source) } -> std::same_as<T>;
};

// A type whose stored form is costly to build and is a pure function of the value: an opened
// document builds its saved bytes when a disk check or a merge first needs them, not at open.
template <class T>
concept StoresSavedOnDemand = requires { requires T::stores_saved_on_demand; };

template <class T>
concept FormatWithCompanions = requires(const T& value, const std::filesystem::path& path) {
    { value.extra_files(path) } -> std::convertible_to<std::vector<ExtraFile>>;
};

// The type's merge, or none for a type that has no merge.
template <FileFormat T>
[[nodiscard]] std::optional<T> merge(std::string_view base, std::string_view ours, std::string_view theirs,
                                     const std::optional<std::filesystem::path>& path) {
    static_assert(
        MergingFormat<T> || !requires { &T::merge; }, "merge has the wrong signature");
    if constexpr (MergingFormat<T>) {
        return T::merge(base, ours, theirs, path);
    } else {
        return std::nullopt;
    }
}

// The type's companion files for a main file at `path`, in writing order.
template <FileFormat T>
[[nodiscard]] std::vector<ExtraFile> extra_files(const T& value, const std::filesystem::path& path) {
    static_assert(
        FormatWithCompanions<T> || !requires { &T::extra_files; }, "extra_files has the wrong signature");
    if constexpr (FormatWithCompanions<T>) {
        return value.extra_files(path);
    } else {
        return {};
    }
}

// What a document's poll reports.
enum class DiskChange {
    Reloaded,   // the file changed while the document was clean; its content has been taken
    Conflict,   // the file changed while the document is modified; nothing was taken
    Unreadable, // the file changed into content the reader refuses; nothing was taken, and the
                // document's `refusal` says why (reported once per such content)
    Removed,    // the file is gone (deleted or moved away by another program); reported once
};

// Whether a poll's report waits for the user (conflict, unreadable content, a removed file): then
// no save may write over the file until they answer.
[[nodiscard]] constexpr bool asks_user(std::optional<DiskChange> change) {
    return change && *change != DiskChange::Reloaded;
}

// The reader's own words for a load error: its message, else its formatted form.
template <class E> [[nodiscard]] std::string load_error_text(const E& error) {
    if constexpr (requires { std::string(error.message); }) {
        return std::string(error.message);
    } else if constexpr (requires { std::string(error.message()); }) {
        return std::string(error.message());
    } else if constexpr (std::convertible_to<const E&, std::string_view>) {
        return std::string(std::string_view(error));
    } else if constexpr (fmt::is_formattable<E>::value) {
        return fmt::format("{}", error);
    } else {
        return "could not parse file";
    }
}

// A file that could not be read; the system's text.
struct ReadError {
    std::string message;
};

// The error of open and reload: the file could not be read, or the type rejected its content.
template <class E> struct OpenError {
    std::variant<ReadError, E> cause;

    [[nodiscard]] bool is_read() const { return cause.index() == 0; }
    [[nodiscard]] const E* parse_error() const { return std::get_if<1>(&cause); }
    [[nodiscard]] std::string_view text() const {
        return is_read() ? "could not read file" : "could not parse file";
    }
    // The variant's name with what it carries, for logs.
    [[nodiscard]] std::string debug() const {
        if (is_read()) return fmt::format("Read({})", std::get<0>(cause).message);
        if constexpr (fmt::is_formattable<E>::value) {
            return fmt::format("Parse({})", std::get<1>(cause));
        } else {
            return "Parse";
        }
    }
};

// The error of the writing operations.
struct SaveError {
    // Conflict: the file changed on disk (or cannot be read) and the user has not chosen yet.
    enum class Kind { NoPath, Write, Conflict };
    Kind kind = Kind::NoPath;
    std::error_code io; // the failed write's error (Write only)

    [[nodiscard]] std::string_view text() const {
        switch (kind) {
        case Kind::NoPath:
            return "document has no path";
        case Kind::Write:
            return "could not write file";
        case Kind::Conflict:
            return "file changed on disk";
        }
        return "could not write file";
    }
};

} // namespace pellock

template <class E> struct fmt::formatter<pellock::OpenError<E>> : fmt::formatter<std::string_view> {
    template <class Context> auto format(const pellock::OpenError<E>& e, Context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.text(), ctx);
    }
};

template <> struct fmt::formatter<pellock::SaveError> : fmt::formatter<std::string_view> {
    template <class Context> auto format(const pellock::SaveError& e, Context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.text(), ctx);
    }
};
