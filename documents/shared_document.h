// A Document bound to one store entry, so that several panes share its unsaved text. It
// publishes its value's text to the entry after each change, but only while nobody else has
// written a newer version; a pane that sees a newer version either takes it (when clean) or
// lets the user choose between taking it and overwriting it.
//
// Only a document session (documents/session.h) makes and holds one: a tool holding the raw
// document could change it without the modified mark, or save it without the session's check of
// the disk. Its makers are private, so code outside documents/ that tries fails to build.
#pragma once

#include "documents/document.h"
#include "documents/store.h"

#include "base/unicode.h"

#include <memory>
#include <type_traits>

namespace pellock::session {
template <FileFormat T> class Session;
} // namespace pellock::session

namespace pellock::shared {

// The document machinery's own tests reach the raw document through it.
struct Testing;

// A type whose file is not its stored form (an image edited as layers, stored for its history in a
// form of its own): its store entry holds the file's bytes, which other panes open, and the value's
// stored form is never offered to it.
template <class T>
concept EntryHoldsFile = requires {
    requires T::entry_holds_file;
};

// A type that knows how its stored form changed since it was last given to its entry:
// `std::optional<store::StoredChange> change_since_published() const` (none when it does not know,
// as for a value just loaded or copied) and `void published(std::size_t stored_size)`, told when
// the entry holds its stored form of that size. A small edit of a large value is then offered as
// its change, without printing the value.
template <class T>
concept PublishesChanges = requires(const T& value, T& changing, std::size_t size) {
    { value.change_since_published() } -> std::same_as<std::optional<store::StoredChange>>;
    changing.published(size);
};

template <FileFormat T> class SharedDocument {
    template <FileFormat U> friend class session::Session;
    // The document machinery's own tests and measurements.
    friend struct Testing;

    // Wraps a document without binding it (an untitled document, or one opened without a store).
    explicit SharedDocument(Document<T> document) : doc(std::move(document)) {}

    // Loads the entry's text; the document's path is the entry's (normalised) path, watched.
    [[nodiscard]] static std::expected<SharedDocument, typename T::Error> open(store::DocHandle entry) {
        std::uint64_t version = entry.version();
        auto document = Document<T>::loaded_from(entry.read(), entry.path());
        if (!document) return std::unexpected(std::move(document.error()));
        return bound(std::move(entry), version, std::move(*document));
    }
    // As `open`, for a document loaded elsewhere (on a worker) from the text the entry held at
    // `version`: a newer text of the entry is another pane's change.
    [[nodiscard]] static SharedDocument bound(store::DocHandle entry, std::uint64_t version, Document<T> document) {
        document.path = entry.path();
        document.rewatch();
        SharedDocument shared(std::move(document));
        shared.handle = std::move(entry);
        shared.seen_version = version;
        return shared;
    }

  public:
    // A move takes over what the moved document owes.
    SharedDocument(SharedDocument&& other)
        : doc(std::move(other.doc)), handle(std::move(other.handle)), seen_version(other.seen_version),
          publisher_(std::move(other.publisher_)), published_version_(other.published_version_) {
        if (publisher_) publisher_->shared = this;
    }
    SharedDocument& operator=(SharedDocument&& other) {
        if (this == &other) return *this;
        settle_owed();
        doc = std::move(other.doc);
        handle = std::move(other.handle);
        seen_version = other.seen_version;
        publisher_ = std::move(other.publisher_);
        published_version_ = other.published_version_;
        if (publisher_) publisher_->shared = this;
        return *this;
    }
    // What it still owes reaches the entry, as if it had been published with the change.
    ~SharedDocument() { settle_owed(); }

    // Binds to another entry (after saving under a new path), then publishes.
    void attach(store::DocHandle entry) {
        settle_owed();
        doc.path = entry.path();
        doc.rewatch();
        seen_version = entry.version();
        handle = std::move(entry);
        published_version_ = 0;
        publish_changes();
    }

    // Offers the live value's text to the entry, unless another pane wrote a newer version. Text
    // that is not UTF-8 is not offered.
    void publish_changes() {
        if constexpr (EntryHoldsFile<T>) return;
        if (!handle) return;
        if (publisher_) handle->forgive(publisher_.get());
        if (handle->version() != seen_version) return;
        store::Offered offered = store::Offered::Mismatch;
        [[maybe_unused]] std::size_t stored_size = 0;
        if constexpr (PublishesChanges<T>) {
            // Only as a change from the text this document itself gave the entry.
            if (published_version_ == seen_version) {
                if (auto change = doc.value.change_since_published()) {
                    stored_size = change->before_size - change->removed + change->inserted.size();
                    offered = handle->offer_change(*change);
                }
            }
        }
        if (offered == store::Offered::Mismatch) {
            if constexpr (LendsStored<T>) {
                const std::string_view text = doc.value.stored_view();
                stored_size = text.size();
                offered = handle->offer_utf8(text);
            } else {
                const std::string text = doc.value.store();
                stored_size = text.size();
                offered = handle->offer_utf8(text);
            }
        }
        if (offered == store::Offered::NotUtf8) return;
        if (offered == store::Offered::Written) {
            if (!publisher_) publisher_ = std::make_shared<Publisher>(this);
            handle->set_author(publisher_);
        }
        seen_version = handle->version();
        if constexpr (PublishesChanges<T>) {
            doc.value.published(stored_size);
            published_version_ = seen_version;
        }
    }
    // Whether the entry holds the unsaved text of a pane that still lives (this one or another).
    [[nodiscard]] bool text_of_a_live_pane() const { return handle && handle->author(); }
    // Whether the entry holds the text of another pane that still lives.
    [[nodiscard]] bool text_of_other_pane() const {
        if (!handle) return false;
        const std::shared_ptr<store::Owing> author = handle->author();
        return author && author.get() != publisher_.get();
    }

    // The value changed, and the entry is offered its text only when someone needs it (another
    // pane checks the version or reads, a save or backup reads, a writer writes): a drag of many
    // changes prints the value once, not once per change. Other panes see the same as with
    // `publish_changes`; a document that is not current owes nothing.
    void owe_publish() {
        if constexpr (EntryHoldsFile<T>) return;
        if (!handle || !current()) return;
        if (!publisher_) publisher_ = std::make_shared<Publisher>(this);
        handle->owe(publisher_);
        // Owing settled another pane's change, which makes this one stale: it is not published.
        if (handle->written_version() != seen_version) handle->forgive(publisher_.get());
    }
    // Whether it holds changes the entry's text does not have yet.
    [[nodiscard]] bool owes() const { return handle && publisher_ && handle->owed_by(publisher_.get()); }
    // Offers now what it owes.
    void settle_owed() {
        if (owes()) publish_changes();
    }

    // Replaces the value by the entry's text (history reset, clean); false when unbound or when
    // the text does not load, and then nothing changes.
    [[nodiscard]] bool take_handle_version() {
        if (!handle) return false;
        std::uint64_t version = handle->version();
        std::string text = handle->read();
        auto loaded = T::load(text, handle->path());
        if (!loaded) return false;
        seen_version = version;
        doc.adopt(std::move(*loaded));
        return true;
    }

    // Runs `f` on the inner document, then publishes.
    template <class F> decltype(auto) edit(F&& f) {
        if constexpr (std::is_void_v<std::invoke_result_t<F, Document<T>&>>) {
            std::forward<F>(f)(doc);
            publish_changes();
        } else {
            decltype(auto) result = std::forward<F>(f)(doc);
            publish_changes();
            return result;
        }
    }

    // What this document owes moves its own version with the entry's, so it is not taken to see.
    [[nodiscard]] bool changed_elsewhere() const { return handle && !current(); }

    // Accepts the entry's version as seen and publishes this document's text over it.
    void overwrite_handle() {
        if (handle) seen_version = handle->version();
        publish_changes();
    }

    Document<T> doc;
    std::optional<store::DocHandle> handle;
    std::uint64_t seen_version = 0;

  private:
    struct Publisher final : store::Owing {
        explicit Publisher(SharedDocument* s) : shared(s) {}
        void offer(const store::DocHandle& entry) override {
            if (shared->handle && shared->handle->same_entry(entry)) shared->publish_changes();
        }
        SharedDocument* shared;
    };
    [[nodiscard]] bool current() const {
        return (owes() ? handle->written_version() : handle->version()) == seen_version;
    }
    // Kept where moves do not take it, so the entry can reach the document wherever it lives now.
    std::shared_ptr<Publisher> publisher_;
    // The entry's version that holds the text this document last gave it; 0 for none.
    std::uint64_t published_version_ = 0;
};

} // namespace pellock::shared
