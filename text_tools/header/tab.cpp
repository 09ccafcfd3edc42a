#include "text_tools/header/tab.h"

#include "base/files.h"
#include "base/paths.h"
#include "base/unicode.h"

#include <cstdio>
#include <system_error>

#include <fmt/format.h>

namespace header_editor::editor {

namespace {

// Header documents are hand-written configuration; a file this large is no such document.
constexpr std::size_t read_cap = std::size_t{256} << 20;

bool missing(const std::filesystem::path& path) {
    std::error_code ec;
    (void)std::filesystem::symlink_status(path, ec);
    return ec == std::errc::no_such_file_or_directory;
}

// The file's text, none when it is not there, or the refusal to report.
std::expected<std::optional<std::string>, std::string> read_text(const std::filesystem::path& path) {
    // Only a file that is not there starts empty: a file that exists but cannot be read must
    // never be bound, or its first save would replace it with an empty document.
    if (auto bytes = base::read_file(path, read_cap)) {
        if (!base::is_valid_utf8(*bytes)) {
            return std::unexpected(fmt::format("failed to open {}: could not parse file", base::display(path)));
        }
        return std::optional<std::string>(std::move(*bytes));
    }
    if (!missing(path)) return std::unexpected(fmt::format("failed to open {}: could not read file", base::display(path)));
    return std::optional<std::string>();
}

} // namespace

std::uint64_t Tab::next_view() {
    static std::uint64_t last = 0; // tabs are made on the window's thread only
    return ++last;
}

Tab::Tab() : doc(pellock::Document<document::Document>(document::Document{})) {}

std::expected<ReadHeader, std::string> read_header(const std::filesystem::path& path) {
    auto text = read_text(path);
    if (!text) return std::unexpected(std::move(text.error()));
    auto bytes = std::make_shared<std::string>(text->value_or(std::string()));
    auto doc = pellock::Document<document::Document>::loaded_from(*bytes, path);
    if (!doc) return std::unexpected(fmt::format("failed to open {}: could not parse file", base::display(path)));
    doc->rest_on(std::shared_ptr<const std::string>(bytes));
    return ReadHeader{std::move(bytes), std::move(*doc)};
}

Tab Tab::open_read(const std::filesystem::path& path, ReadHeader read, pellock::store::DocumentStore& store) {
    Tab tab;
    pellock::store::DocHandle entry = store.open(path, read.bytes);
    tab.schema = schema::Schema::for_file(entry.path());
    if (entry.holds(*read.bytes)) {
        const std::uint64_t version = entry.version();
        tab.doc = HeaderSession::opened_resting(std::move(entry), version, std::move(read.document));
    } else if (auto opened = HeaderSession::open_entry(std::move(entry), std::move(*read.bytes))) {
        // Another tab's unsaved text of the file: shown as that tab shows it.
        tab.doc = std::move(*opened);
    }
    return tab;
}

std::expected<Tab, std::string> Tab::open_with(const std::filesystem::path& path, pellock::store::DocumentStore& store) {
    auto text = read_text(path);
    if (!text) return std::unexpected(std::move(text.error()));
    std::optional<std::string> on_disk = std::move(*text);
    Tab tab;
    if (on_disk) {
        // The disk checks compare with the file's own bytes, in whatever form it has them (its line
        // ending, its spacing), never with how this editor would print them; the store's entry
        // shares those bytes, so a file just opened is held once.
        if (auto opened = HeaderSession::open(store, path, std::move(*on_disk))) tab.doc = std::move(*opened);
        tab.schema = schema::Schema::for_file(tab.doc.handle() ? tab.doc.handle()->path() : path);
        return tab;
    }
    pellock::store::DocHandle entry = store.open(path, std::string());
    tab.schema = schema::Schema::for_file(entry.path());
    if (auto opened = HeaderSession::open_entry(entry)) tab.doc = std::move(*opened);
    return tab;
}

bool Tab::save_to(const std::filesystem::path& path, pellock::store::DocumentStore& store) {
    if (!doc.save_as(path, &store)) return false;
    schema = schema::Schema::for_file(doc.handle() ? doc.handle()->path() : path);
    return true;
}

void Tab::reload() {
    if (!doc.take_outside()) {
        fmt::print(stderr, "reload failed: {}\n",
                   doc.refusal().value_or(doc.taking_entry() ? "the other tab's text does not read" : "could not read file"));
    }
}

bool Tab::weigh_conflict() {
    return doc.with_document([](pellock::Document<document::Document>& d) {
        document::Document kept = d.value;
        bool merged = d.merge_disk();
        d.value = std::move(kept);
        return merged;
    });
}

void Tab::poll() {
    using pellock::session::Polled;
    // The store's changes ask every frame while they wait; the file's only once per change.
    if (doc.poll() == Polled::Asked && doc.question() == pellock::session::Question::Conflict && !doc.taking_entry())
        mergeable = weigh_conflict();
}

void Tab::take_theirs() {
    if (doc.taking_entry()) {
        (void)doc.take_outside();
        return;
    }
    // The file changed too: theirs becomes an edit over what the file held, still asked about.
    doc.adopt_entry();
}

bool Tab::changed_elsewhere() const {
    return doc.question() == pellock::session::Question::Conflict && doc.changed_elsewhere();
}

std::optional<bool> Tab::disk_conflict() const {
    using pellock::session::Question;
    if (doc.question() == Question::Unreadable) return false;
    if (doc.question() == Question::Conflict && !doc.taking_entry()) return mergeable;
    return std::nullopt;
}

std::string Tab::title() const {
    if (!path()) return "untitled";
    std::optional<std::string> name = base::file_name(*path());
    if (!name || !base::is_valid_utf8(*name)) return "untitled";
    return *name;
}

} // namespace header_editor::editor
