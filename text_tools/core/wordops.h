// Word swap: the word at the caret, or the selected text, trades places with the next or the
// previous word; the gap between them stays where it is.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace brennic_core::wordops {

// (new text, new selection start, new selection end); both positions are the caret without a selection.
[[nodiscard]] std::optional<std::tuple<std::string, std::size_t, std::size_t>> swap(std::string_view text,
                                                                                    std::size_t end_a,
                                                                                    std::size_t end_b, bool forward);

} // namespace brennic_core::wordops
