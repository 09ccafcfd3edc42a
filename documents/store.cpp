/*
 * Holds one in-memory text per file path and carries out reads, edits and path changes on it. A
 * read, write or offer first settles, so a pane that still owes its value offers it; reads and
 * offers also print a dropped text back before using it. Edits happen under the exclusive lock,
 * and the version rises after that lock is released. The store maps normalised paths to handles
 * and uses an entry's reference count to tell whether anyone else still refers to it.
 */
#include "documents/store.h"

#include "documents/history.h"
#include "documents/write_atomic.h"

#include "base/unicode.h"

#include <cassert>
#include <iterator>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace pellock::store {

// A pane that owes already is not settled here, so a run of its changes costs one offer when the
// text is next needed.
void DocHandle::owe(const std::shared_ptr<Owing>& pane) const {
    if (!owed_by(pane.get())) settle();
    data_->owed = pane;
}

// Runs without the entry's lock held, because the offer takes that lock itself and it is not
// recursive. The locked pointer keeps the pane alive during the offer; a pane already destroyed
// gives null and offers nothing.
void DocHandle::settle() const {
    // Cleared before the offer, which reads and writes this entry itself.
    if (std::shared_ptr<Owing> pane = std::exchange(data_->owed, {}).lock()) pane->offer(*this);
}

void DocHandle::reprint_locked() const {
    if (data_->printer) data_->text = std::make_shared<std::string>(std::exchange(data_->printer, {})->print());
}

void DocHandle::reprint() const {
    std::unique_lock lock(data_->lock);
    reprint_locked();
}

bool DocHandle::drop_text(std::shared_ptr<const TextPrinter> printer) const {
    // What a pane owed would change the text the caller compared.
    if (data_->owed.lock()) return false;
    std::unique_lock lock(data_->lock);
    if (data_->printer) return false;
    assert(printer->print() == *data_->text);
    // A document that shares the text keeps its own reference to it.
    data_->text = std::make_shared<std::string>();
    data_->printer = std::move(printer);
    return true;
}

std::string DocHandle::read() const {
    settle();
    reprint();
    std::shared_lock lock(data_->lock);
    return *data_->text;
}

bool DocHandle::holds(std::string_view text) const {
    settle();
    reprint();
    std::shared_lock lock(data_->lock);
    return *data_->text == text;
}

void DocHandle::write(std::string text) const { write(std::make_shared<std::string>(std::move(text))); }

void DocHandle::write(SharedText text) const {
    // An owed change is older than this text. Taken now, it is overwritten below; left owed, it
    // would later be offered over the new text.
    settle();
    {
        std::unique_lock lock(data_->lock);
        data_->text = std::move(text);
        // A printer left in place would print the old text over this one at the next read.
        data_->printer.reset();
        // The new text is unchecked: offer_change answers Mismatch until an offer_utf8 that writes
        // has checked a whole text.
        data_->known_utf8 = false;
    }
    data_->author.reset();
    data_->version.fetch_add(1);
}

namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Whether `held` (valid UTF-8) stays valid with its `removed` bytes after `prefix` replaced by
// `inserted`: the cuts are widened to whole characters of the held text, and only that span is read.
bool valid_after_replace(const std::string& held, std::size_t prefix, std::size_t removed, std::string_view inserted) {
    // Example: held is 61 C3 A9 62 and the byte A9 (prefix 2, removed 1) becomes A8. start steps
    // back to the lead byte C3 at 1, end stays 3, and the span checked is C3 A8, a whole
    // character. The bytes outside the span are whole characters already known to be valid.
    std::size_t start = prefix, end = prefix + removed;
    while (start > 0 && start < held.size() && continuation(held[start]))
        --start;
    while (end < held.size() && continuation(held[end]))
        ++end;
    std::string span(held, start, prefix - start);
    span += inserted;
    span.append(held, prefix + removed, end - prefix - removed);
    return base::is_valid_utf8(span);
}

// Replaces the span of `held`, giving a text that outgrows it a little room, not the doubling of a
// plain replace: the entry of a large document would otherwise keep about its size again unused.
void replace_span(std::string& held, std::size_t prefix, std::size_t removed, std::string_view inserted) {
    const std::size_t size = held.size() - removed + inserted.size();
    if (size > held.capacity()) held.reserve(size + size / 16);
    held.replace(prefix, removed, inserted);
}

} // namespace

Offered DocHandle::offer_utf8(std::string_view text) const {
    settle();
    {
        std::unique_lock lock(data_->lock);
        reprint_locked();
        const std::string& held = *data_->text;
        const history::TextStep::Span span = history::TextStep::span(held, text);
        if (held.size() == text.size() && span.prefix == held.size()) return Offered::Unchanged;
        const std::size_t removed = held.size() - span.prefix - span.suffix;
        const std::string_view inserted = text.substr(span.prefix, text.size() - span.prefix - span.suffix);
        // Both checks run before the buffer is touched, so a refused text leaves the held one
        // whole.
        if (data_->known_utf8) {
            if (!valid_after_replace(held, span.prefix, removed, inserted)) return Offered::NotUtf8;
        } else if (!base::is_valid_utf8(text)) {
            return Offered::NotUtf8;
        }
        // own_text may move the entry to a copy, after which held names the string left behind;
        // nothing reads held from here on.
        replace_span(data_->own_text(), span.prefix, removed, inserted);
        data_->known_utf8 = true;
    }
    data_->version.fetch_add(1);
    return Offered::Written;
}

Offered DocHandle::offer_change(const StoredChange& change) const {
    settle();
    {
        std::unique_lock lock(data_->lock);
        reprint_locked();
        const std::string& held = *data_->text;
        // The prefix is tested first so that the subtraction cannot wrap; adding prefix and
        // removed could overflow instead.
        if (!data_->known_utf8 || held.size() != change.before_size || change.prefix > held.size() ||
            change.removed > held.size() - change.prefix)
            return Offered::Mismatch;
        if (std::string_view(held).substr(change.prefix, change.removed) == change.inserted) return Offered::Unchanged;
        if (!valid_after_replace(held, change.prefix, change.removed, change.inserted)) return Offered::NotUtf8;
        replace_span(data_->own_text(), change.prefix, change.removed, change.inserted);
    }
    data_->version.fetch_add(1);
    return Offered::Written;
}

std::expected<void, std::error_code> DocHandle::save() const {
    settle();
    reprint();
    // Held while the file is written: other readers go on, while writers and a move of the path
    // wait.
    std::shared_lock lock(data_->lock);
    return write_atomic(data_->path, *data_->text);
}

DocHandle DocumentStore::open(const std::filesystem::path& path, std::string text) {
    return open(path, std::make_shared<std::string>(std::move(text)));
}

DocHandle DocumentStore::open(const std::filesystem::path& path, SharedText text) {
    std::filesystem::path key = normalised_absolute(path);
    if (auto it = entries_.find(key); it != entries_.end()) {
        // Bound by reference, since a copy would raise the use count and the test for 1 would
        // fail. Equal text is not written again, so the version stays.
        const DocHandle& handle = it->second;
        // Only the store refers to it: no pane shows it, so the caller's fresh text is the truth.
        if (handle.data_.use_count() == 1 && !handle.holds(*text)) handle.write(std::move(text));
        return handle;
    }
    DocHandle handle(std::make_shared<FileData>(key, std::move(text)));
    entries_.emplace(std::move(key), handle);
    return handle;
}

bool DocumentStore::keeps_own_text(const std::filesystem::path& path) const {
    const auto it = entries_.find(normalised_absolute(path));
    return it != entries_.end() && it->second.data_.use_count() > 1;
}

void DocumentStore::release(const std::filesystem::path& path) {
    const auto it = entries_.find(normalised_absolute(path));
    if (it != entries_.end() && it->second.data_.use_count() == 1) entries_.erase(it);
}

DocHandle DocumentStore::write(const std::filesystem::path& path, const std::string& text) {
    DocHandle handle = open(path, text);
    if (!handle.holds(text)) handle.write(text);
    return handle;
}

DocHandle DocumentStore::write(const std::filesystem::path& path, const SharedText& text) {
    DocHandle handle = open(path, text);
    if (!handle.holds(*text)) handle.write(text);
    return handle;
}

namespace {

// `path` relative to `root` when it is `root` or lies under it ("" for `root` itself).
std::optional<std::filesystem::path> under(const std::filesystem::path& path,
                                           const std::filesystem::path& root) {
    // Whole components are compared: /a/b/c under /a/b leaves c, while /a/bc does not match
    // because bc differs from b.
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty() && std::next(r) == root.end()) break; // a trailing separator
        if (p == path.end() || *p != *r) return std::nullopt;
    }
    std::filesystem::path rest;
    for (; p != path.end(); ++p)
        rest /= *p;
    return rest;
}

} // namespace

std::optional<std::filesystem::path> relocated_path(const std::filesystem::path& path,
                                                    const Relocation& change) {
    if (!change.to) return std::nullopt;
    auto rest = under(normalised_absolute(path), normalised_absolute(change.from));
    if (!rest) return std::nullopt;
    const std::filesystem::path target = normalised_absolute(*change.to);
    // Joining an empty rest would append a separator, giving /b/ instead of /b.
    return rest->empty() ? target : target / *rest;
}

void DocumentStore::moved(const std::filesystem::path& from, const std::filesystem::path& to) {
    const std::filesystem::path source = normalised_absolute(from);
    const std::filesystem::path target = normalised_absolute(to);
    // Matches are taken out before any goes back in: an insertion can rehash the map and
    // invalidate the iterator, and a target below the source could be matched again.
    std::vector<std::pair<std::filesystem::path, DocHandle>> taken;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (auto rest = under(it->first, source)) {
            taken.emplace_back(rest->empty() ? target : target / *rest, std::move(it->second));
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [path, handle] : taken) {
        {
            // save reads the path under the shared lock, so it sees the old path or the new one
            // whole.
            std::unique_lock lock(handle.data_->lock);
            handle.data_->path = path;
        }
        // An entry already at the target (a file moved over another) gives way to the moved one.
        entries_.insert_or_assign(path, std::move(handle));
    }
}

void DocumentStore::removed(const std::filesystem::path& path) {
    const std::filesystem::path gone = normalised_absolute(path);
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (under(it->first, gone)) {
            // Marked while the map still refers to the entry; handles outside keep the data, with
            // its text, and learn from the flag.
            it->second.data_->gone.store(true);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace pellock::store
