// How the Shape tool asks for files and tells of failures. `NoDialogs` picks nothing and reports
// on standard error (tests and hosts without dialogs); the workspace gives the tool native dialogs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace shape_editor::dialog_provider {

class DialogProvider {
  public:
    virtual ~DialogProvider() = default;
    [[nodiscard]] virtual std::optional<std::filesystem::path> pick_open(const std::filesystem::path& start_folder) = 0;
    // `file_name`: the name the dialog starts with (the open file's, or a new one's).
    [[nodiscard]] virtual std::optional<std::filesystem::path>
    pick_save(const std::filesystem::path& start_folder, const std::string& file_name) = 0;
    virtual void report_failure(const std::filesystem::path& path, bool loading) = 0;
};

// "The file \"…\" could not be saved\n" (or "loaded").
[[nodiscard]] std::string failure_line(const std::filesystem::path& path, bool loading);

class NoDialogs final : public DialogProvider {
  public:
    std::optional<std::filesystem::path> pick_open(const std::filesystem::path&) override { return std::nullopt; }
    std::optional<std::filesystem::path> pick_save(const std::filesystem::path&,
                                                   const std::string&) override {
        return std::nullopt;
    }
    void report_failure(const std::filesystem::path& path, bool loading) override;
};

} // namespace shape_editor::dialog_provider
