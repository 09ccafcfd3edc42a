// The Particles tool's texts, looked up by key in a built-in English or German table. The language
// comes from the environment on a thread's first lookup and can be switched at any time; nothing is
// saved. Each thread has its own table; texts are views into the built-in tables and stay valid
// across switches.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace simple_particles_editor::locale {

enum class Language : std::uint8_t { English = 0, German = 1 };

using Texts = std::unordered_map<std::string_view, std::string_view>;

// The built-in table of a language: "key text" lines in groups separated by empty lines.
[[nodiscard]] std::string_view table(Language language);
// Lines "key text": the text is trimmed; a line without a space gives no entry; later lines win.
[[nodiscard]] Texts parse(std::string_view text);
// LANG, LC_ALL, LC_MESSAGES, LANGUAGE in this order: the first whose value before "." and then
// "_" is exactly "en" or "de" decides; English otherwise.
[[nodiscard]] Language detect_system_language();

// The text of `key` in the current table, "?" when it has none.
[[nodiscard]] std::string_view t(std::string_view key);
void set(Language language);
[[nodiscard]] Language current();

} // namespace simple_particles_editor::locale
