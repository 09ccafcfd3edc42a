// The editor's two per-user options, kept in "<config>/brennic/options.conf": whether long lines
// wrap and the tab width (1 to 16). Reading never fails; bad lines are skipped one by one.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brennic_core::options {

struct Options {
    std::size_t tab_width = 4;
    bool wrap = true;

    bool operator==(const Options&) const = default;

    // "<base>/brennic/options.conf", the base being $XDG_CONFIG_HOME when it is absolute, else
    // $HOME/.config.
    [[nodiscard]] static std::optional<std::filesystem::path> path();
    [[nodiscard]] static Options load();
    // The defaults with the lines of `text` applied in order.
    [[nodiscard]] static Options parse(std::string_view text);
    // The two-line written form.
    [[nodiscard]] std::string to_text() const;
    // Error texts: "no config directory", or the system's own.
    [[nodiscard]] std::expected<void, std::string> save() const;
};

} // namespace brennic_core::options
