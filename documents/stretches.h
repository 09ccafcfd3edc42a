// Where a file's bytes differ from a text they were read as (the text the writer prints): the
// short stretches that differ, in order, so that a file with many small differences from it (a
// blank line after every block, spacing of its own) is held as those stretches beside the printed
// text rather than whole.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellock {

class Stretches {
  public:
    // The stretches that make `to` of `from`, or none when they would take more than `limit` bytes
    // or the two do not meet again within a short distance after a difference.
    [[nodiscard]] static std::optional<Stretches> make(std::string_view from, std::string_view to,
                                                       std::size_t limit) {
        Stretches out;
        std::size_t i = 0, j = 0, end = 0;
        while (true) {
            const std::size_t same = common_prefix(from.substr(i), to.substr(j));
            i += same;
            j += same;
            if (i == from.size() && j == to.size()) break;
            const auto resumed = meeting(from, to, i, j);
            if (!resumed) return std::nullopt;
            const auto [a, b] = *resumed;
            if (i - end > UINT32_MAX || a > UINT16_MAX || b > UINT16_MAX) return std::nullopt;
            out.list_.push_back({std::uint32_t(i - end), std::uint16_t(a), std::uint16_t(b)});
            out.inserted_.append(to.substr(j, b));
            if (out.held() > limit) return std::nullopt;
            i += a;
            j += b;
            end = i;
        }
        out.list_.shrink_to_fit();
        out.inserted_.shrink_to_fit();
        return out;
    }

    [[nodiscard]] bool empty() const { return list_.empty(); }
    // The bytes held for the stretches.
    [[nodiscard]] std::size_t held() const { return list_.size() * sizeof(Stretch) + inserted_.size(); }

    // `from` with the stretches in place.
    [[nodiscard]] std::string applied(std::string_view from) const {
        std::string out;
        out.reserve(from.size() + inserted_.size());
        std::size_t i = 0, k = 0;
        for (const Stretch& s : list_) {
            out.append(from.substr(i, s.kept));
            out.append(inserted_, k, s.inserted);
            k += s.inserted;
            i += s.kept + s.removed;
        }
        out.append(from.substr(std::min(i, from.size())));
        return out;
    }
    template <class Text> void forward(Text& text) const { text = applied(text); }

    // Whether `bytes` is `from` with the stretches in place.
    [[nodiscard]] bool gives(std::string_view from, std::string_view bytes) const {
        std::size_t removed = 0;
        for (const Stretch& s : list_) removed += s.removed;
        if (removed > from.size() || bytes.size() != from.size() - removed + inserted_.size()) return false;
        std::size_t i = 0, j = 0, k = 0;
        for (const Stretch& s : list_) {
            if (i + s.kept + s.removed > from.size()) return false;
            if (bytes.substr(j, s.kept) != from.substr(i, s.kept)) return false;
            j += s.kept;
            if (bytes.substr(j, s.inserted) != std::string_view(inserted_).substr(k, s.inserted)) return false;
            j += s.inserted;
            k += s.inserted;
            i += s.kept + s.removed;
        }
        return bytes.substr(j) == from.substr(i);
    }

  private:
    // After `kept` bytes alike (from the end of the stretch before), `removed` bytes of the text
    // read are `inserted` bytes of the file instead.
    struct Stretch {
        std::uint32_t kept;
        std::uint16_t removed, inserted;
    };
    // How far the two texts differ before they run alike again, tried up to this many bytes on
    // both sides together; an alike run must be this long, or reach the end of both.
    static constexpr std::size_t reach = 64, alike = 16;

    static std::size_t common_prefix(std::string_view a, std::string_view b) {
        const std::size_t n = std::min(a.size(), b.size());
        constexpr std::size_t block = 64;
        std::size_t k = 0;
        while (k + block <= n && std::memcmp(a.data() + k, b.data() + k, block) == 0) k += block;
        while (k < n && a[k] == b[k]) ++k;
        return k;
    }

    // The lengths (of `from` from `i`, of `to` from `j`) after which the two run alike again,
    // shortest first; the rest of both when one of them ends within reach.
    static std::optional<std::pair<std::size_t, std::size_t>> meeting(std::string_view from, std::string_view to,
                                                                      std::size_t i, std::size_t j) {
        const std::size_t left_from = from.size() - i, left_to = to.size() - j;
        for (std::size_t total = 1; total <= reach; ++total) {
            for (std::size_t a = 0; a <= total; ++a) {
                const std::size_t b = total - a;
                if (a > left_from || b > left_to) continue;
                const std::size_t rest_from = left_from - a, rest_to = left_to - b;
                const std::size_t n = std::min({alike, rest_from, rest_to});
                if (n < alike && rest_from != rest_to) continue;
                if (std::memcmp(from.data() + i + a, to.data() + j + b, n) == 0) return std::pair{a, b};
            }
        }
        if (left_from <= reach || left_to <= reach) return std::pair{left_from, left_to};
        return std::nullopt;
    }

    std::vector<Stretch> list_;
    // Every stretch's bytes of the file, in order.
    std::string inserted_;
};

} // namespace pellock
