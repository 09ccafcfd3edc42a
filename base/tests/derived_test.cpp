#include "base/derived.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct Wrap {
    float width = 0.0f;
    bool bidi = false;
    friend bool operator==(const Wrap&, const Wrap&) = default;
};
using Key = base::DerivedKey<Wrap>;

// A derived value is made again exactly when its key changes: another version of the document, or
// any one of the view's settings; asking again under the same key hands back the kept value.
TEST(Derived, is_made_again_exactly_when_its_key_changes) {
    base::Derived<std::string, Key> lines;
    int made = 0;
    auto get = [&](const Key& key) {
        return lines.get(key, [&] {
            ++made;
            return std::to_string(key.version) + "@" + std::to_string(int(key.view.width));
        });
    };
    const Key first{7, {100.0f, false}};
    EXPECT_TRUE(lines.stale(first));
    EXPECT_EQ(get(first), "7@100");
    struct Case {
        const char* what;
        Key key;
        bool stale;
    };
    const Case cases[] = {
        {"the same key", first, false},
        {"another version", {8, {100.0f, false}}, true},
        {"the same again", {8, {100.0f, false}}, false},
        {"another width", {8, {120.0f, false}}, true},
        {"another flag", {8, {120.0f, true}}, true},
        {"back to an earlier key", {8, {120.0f, false}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = made;
        EXPECT_EQ(lines.stale(c.key), c.stale);
        (void)get(c.key);
        EXPECT_EQ(made - before, c.stale ? 1 : 0);
        EXPECT_FALSE(lines.stale(c.key));
        EXPECT_NE(lines.find(c.key), nullptr);
    }
    EXPECT_EQ(lines.made(), std::uint64_t(made));
    // The last one made stays readable while it is stale, for a view that shows it a while longer.
    ASSERT_NE(lines.last(), nullptr);
    EXPECT_TRUE(lines.stale({9, {120.0f, false}}));
    EXPECT_EQ(*lines.last(), "8@120");
    // Forgotten, it is stale under every key, the one it was made under included.
    lines.forget();
    EXPECT_EQ(lines.last(), nullptr);
    EXPECT_TRUE(lines.stale({8, {120.0f, false}}));
    EXPECT_EQ(lines.find({8, {120.0f, false}}), nullptr);
}

// A value that cannot be made under a key keeps nothing, and is tried again on the next call.
TEST(Derived, a_value_that_cannot_be_made_keeps_nothing) {
    base::Derived<int, std::uint64_t> rows;
    bool fits = false;
    int tries = 0;
    auto get = [&] { return rows.try_get(1, [&]() -> std::optional<int> { ++tries; return fits ? std::optional(5) : std::nullopt; }); };
    EXPECT_EQ(get(), nullptr);
    EXPECT_EQ(get(), nullptr);
    EXPECT_EQ(tries, 2);
    EXPECT_TRUE(rows.stale(1));
    fits = true;
    ASSERT_NE(get(), nullptr);
    EXPECT_EQ(*get(), 5);
    EXPECT_EQ(tries, 3);
}

} // namespace
