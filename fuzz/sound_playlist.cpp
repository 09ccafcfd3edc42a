// The Sound tool's readers: a `.track` file's text (any bytes load, invalid ones replaced, and the
// stored text loads as itself), and the playlist's order: natural order of the input's lines is a
// consistent order (antisymmetric, transitive over the sorted list, equal keys both ways), and every
// play order, shuffled or not, is a permutation that starts with the kept entry.
#include <algorithm>

#include "base/unicode.h"
#include "fuzz/fuzz.h"
#include "sound_tool/sondrel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sondrel;
    const std::string_view input = fuzz::text(data, size);
    auto track = TrackFile::load(input, std::nullopt);
    if (!track) fuzz::fail("a track file did not load", input, "");
    if (!base::is_valid_utf8(track->store())) fuzz::fail("the stored track text is not UTF-8", input, track->store());
    auto again = TrackFile::load(track->store(), std::nullopt);
    if (!again || again->store() != track->store()) fuzz::fail("a stored track text loads as another", track->store(), "");

    std::vector<std::u32string> names;
    std::size_t start = 0;
    while (start <= track->text.size() && names.size() < 64) {
        const std::size_t end = std::min(track->text.find('\n', start), track->text.size());
        names.push_back(base::decode_utf8(std::string_view(track->text).substr(start, end - start)));
        start = end + 1;
    }
    for (const auto& a : names)
        for (const auto& b : names) {
            const auto ab = natural_compare(a, b), ba = natural_compare(b, a);
            if ((ab < 0) != (ba > 0) || (ab == 0) != (ba == 0))
                fuzz::fail("natural order is not antisymmetric", base::encode_utf8(a), base::encode_utf8(b));
        }
    std::vector<std::u32string> sorted = names;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return natural_compare(a, b) < 0; });
    for (std::size_t i = 0; i + 1 < sorted.size(); ++i)
        for (std::size_t j = i + 1; j < sorted.size(); ++j)
            if (natural_compare(sorted[i], sorted[j]) > 0)
                fuzz::fail("natural order is not transitive", base::encode_utf8(sorted[i]), base::encode_utf8(sorted[j]));

    App app(std::make_unique<sulvane::SoundSystem>(std::nullopt));
    for (const auto& n : names) app.playlist.emplace_back(base::encode_utf8(n));
    const std::size_t current = size == 0 ? 0 : data[0] % (names.size() + 2);
    for (const bool shuffle : {false, true}) {
        app.shuffle = shuffle;
        app.shuffle_state = size > 1 ? data[1] + 1u : 1u;
        app.regenerate_order(true, current);
        std::vector<std::size_t> seen = app.order;
        std::sort(seen.begin(), seen.end());
        for (std::size_t i = 0; i < seen.size(); ++i)
            if (seen[i] != i || seen.size() != app.playlist.size()) fuzz::fail("the play order is no permutation", input, "");
        const std::size_t kept = std::min(current, app.playlist.size() - 1);
        if (shuffle && current < app.playlist.size() && (app.order_pos != 0 || app.order[0] != current))
            fuzz::fail("a shuffle does not start with the kept entry", input, "");
        if (!shuffle && app.order[app.order_pos] != kept) fuzz::fail("the kept entry is not the current one", input, "");
    }
    return 0;
}
