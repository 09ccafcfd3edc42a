// Small GL textures of the images that Path values name, decoded with a size cap, cached by path
// and modification time and kept to a bounded number. Only used where a GL context is current (the
// program's frames); elsewhere nothing is decoded and no preview is shown.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>

namespace gui {
class Context;
}

namespace header_editor::value {

struct Preview {
    std::uint32_t texture = 0; // 0: the file is no image we can read
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

class PreviewCache {
  public:
    PreviewCache() = default;
    ~PreviewCache();
    PreviewCache(const PreviewCache&) = delete;
    PreviewCache& operator=(const PreviewCache&) = delete;

    // The context's one cache.
    [[nodiscard]] static PreviewCache& of(gui::Context& context);

    // The preview of an existing regular file; none without a GL context.
    [[nodiscard]] const Preview* get(const std::filesystem::path& file);
    [[nodiscard]] std::size_t size() const { return slots_.size(); }
    static constexpr std::size_t max_slots = 64;

  private:
    struct Slot {
        std::filesystem::file_time_type modified;
        std::uintmax_t size = 0;
        Preview preview;
        std::uint64_t used = 0;
    };
    void drop(Slot& slot);
    void evict();

    std::unordered_map<std::string, Slot> slots_;
    std::uint64_t clock_ = 0;
};

} // namespace header_editor::value
