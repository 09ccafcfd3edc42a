// How the Viewer picks files and reports failures. `NoDialogs` picks nothing and reports a failure
// as one line on standard error; `OpenDialog` also asks the user for an image to open.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace viewer::dialog_provider {

class DialogProvider {
  public:
    virtual ~DialogProvider() = default;
    [[nodiscard]] virtual std::optional<std::filesystem::path> pick_open() = 0;
    [[nodiscard]] virtual std::optional<std::filesystem::path> pick_save(const std::filesystem::path& folder,
                                                                         std::string_view file_name) = 0;
    // `loading`: the failure happened while reading the file, else while writing it.
    virtual void report_failure(bool loading, const std::filesystem::path& path) = 0;
};

class NoDialogs : public DialogProvider {
  public:
    std::optional<std::filesystem::path> pick_open() override { return std::nullopt; }
    std::optional<std::filesystem::path> pick_save(const std::filesystem::path&, std::string_view) override {
        return std::nullopt;
    }
    void report_failure(bool loading, const std::filesystem::path& path) override;
};

// The system's file dialog for opening, filtered to the image files; saving still picks nothing, as
// the workspace's own Save As reaches the Viewer's save directly.
class OpenDialog final : public NoDialogs {
  public:
    std::optional<std::filesystem::path> pick_open() override;
};

} // namespace viewer::dialog_provider
