#include "documents/store.h"

#include "documents/write_atomic.h"

#include <mutex>

namespace pellock::store {

std::string DocHandle::read() const {
    std::shared_lock lock(data_->lock);
    return data_->text;
}

void DocHandle::write(std::string text) const {
    {
        std::unique_lock lock(data_->lock);
        data_->text = std::move(text);
    }
    data_->version.fetch_add(1);
}

std::expected<void, std::error_code> DocHandle::save() const {
    std::shared_lock lock(data_->lock);
    return write_atomic(data_->path, data_->text);
}

DocHandle DocumentStore::open(const std::filesystem::path& path, std::string text) {
    std::filesystem::path key = normalised_absolute(path);
    if (auto it = entries_.find(key); it != entries_.end()) {
        const DocHandle& handle = it->second;
        // Only the store refers to it: no pane shows it, so the caller's fresh text is the truth.
        if (handle.data_.use_count() == 1 && handle.read() != text) handle.write(std::move(text));
        return handle;
    }
    DocHandle handle(std::make_shared<FileData>(key, std::move(text)));
    entries_.emplace(std::move(key), handle);
    return handle;
}

DocHandle DocumentStore::write(const std::filesystem::path& path, const std::string& text) {
    DocHandle handle = open(path, text);
    if (handle.read() != text) handle.write(text);
    return handle;
}

} // namespace pellock::store
