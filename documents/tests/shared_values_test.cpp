#include "documents/shared_list.h"
#include "documents/shared_optional.h"
#include "documents/shared_vector.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using List = pellock::SharedVector<std::string>;

// Each change made through a copy leaves the list it was copied from as it was.
TEST(SharedVector, copies_share_until_one_changes) {
    const std::vector<std::string> items{"a", "b", "c"};
    struct Case {
        const char* what;
        void (*change)(List&);
        std::vector<std::string> after;
    };
    const std::vector<Case> cases{
        {"push_back", [](List& l) { l.push_back("d"); }, {"a", "b", "c", "d"}},
        {"an item by name", [](List& l) { l.edit(1) = "x"; }, {"a", "x", "c"}},
        {"the items by name", [](List& l) { for (auto& s : l.edit()) s += "!"; }, {"a!", "b!", "c!"}},
        {"erase", [](List& l) { l.erase(l.begin()); }, {"b", "c"}},
        {"erase_if", [](List& l) { EXPECT_EQ(erase_if(l, [](const std::string& s) { return s == "b"; }), 1u); },
         {"a", "c"}},
        {"insert", [](List& l) { l.insert(l.begin() + 1, "x"); }, {"a", "x", "b", "c"}},
        {"pop_back", [](List& l) { l.pop_back(); }, {"a", "b"}},
        {"resize", [](List& l) { l.resize(5); }, {"a", "b", "c", "", ""}},
        {"insert of several", [](List& l) { const std::vector<std::string> two{"x", "y"}; l.insert(l.begin() + 1, two.begin(), two.end()); }, {"a", "x", "y", "b", "c"}},
        {"erase of several", [](List& l) { l.erase(l.begin(), l.begin() + 2); }, {"c"}},
        {"clear", [](List& l) { l.clear(); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        List original = items;
        List copy = original;
        EXPECT_TRUE(copy.shares(original));
        EXPECT_EQ(std::as_const(copy).data(), std::as_const(original).data());
        c.change(copy);
        EXPECT_EQ(original, items);
        EXPECT_EQ(copy, c.after);
        EXPECT_FALSE(copy.shares(original));
    }
    // Reading, an erase_if that removes nothing, and walking an empty list copy nothing and make nothing.
    List original = items;
    List copy = original;
    EXPECT_EQ(erase_if(copy, [](const std::string& s) { return s == "z"; }), 0u);
    EXPECT_EQ(std::as_const(copy)[2], "c");
    EXPECT_TRUE(copy.shares(original));
    List empty;
    for (auto& s : empty.edit()) s.clear();
    const List empty_copy = empty;
    EXPECT_FALSE(empty_copy.shares(empty));
    empty.insert(empty.begin(), "first");
    EXPECT_EQ(empty, (std::vector<std::string>{"first"}));
    // take moves the items out of a list held alone, and copies those another list holds.
    EXPECT_EQ(copy.take(), items);
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(original, items);
    EXPECT_EQ(original.take(), items);
}

TEST(SharedOptional, copies_share_until_one_is_given_a_new_value) {
    using Name = pellock::SharedOptional<std::string>;
    Name none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none, std::nullopt);
    EXPECT_EQ(none.value_or("x"), "x");
    Name a = "rock";
    Name b = a;
    EXPECT_EQ(&*a, &*b);
    EXPECT_EQ(a, std::string("rock"));
    EXPECT_EQ(a, std::optional<std::string>("rock"));
    EXPECT_NE(a, none);
    b = "stone";
    EXPECT_EQ(*a, "rock");
    EXPECT_EQ(*b, "stone");
    Name c = a;
    c.edit() += "s";
    EXPECT_EQ(*a, "rock");
    EXPECT_EQ(*c, "rocks");
    c.reset();
    EXPECT_EQ(c, std::nullopt);
    EXPECT_EQ(*a, "rock");
    const std::optional<std::string> plain = a;
    EXPECT_EQ(plain, "rock");
}

struct Counted {
    static inline int live = 0;
    int value = 0;
    explicit Counted(int v) : value(v) { ++live; }
    Counted(const Counted& other) : value(other.value) { ++live; }
    ~Counted() { --live; }
    Counted& operator=(const Counted&) = default;
};

// Each change made through a copy leaves the list it was copied from as it was, and the copy holds
// what the change made: the copy shares the list's block of elements until then. A position taken
// for change before the list is copied still changes only its own list.
TEST(SharedList, copies_share_until_one_changes) {
    using Strings = pellock::SharedList<std::string>;
    auto texts = [](const Strings& list) { return std::vector<std::string>(list.begin(), list.end()); };
    struct Case {
        const char* what;
        void (*change)(Strings&);
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"element", [](Strings& l) { l.edit(1) = "B"; }, {"a", "B", "c"}},
        {"through a walk for change", [](Strings& l) { *(l.edits().begin() + 2) = "C"; }, {"a", "b", "C"}},
        {"push", [](Strings& l) { l.push_back("d"); }, {"a", "b", "c", "d"}},
        {"insert at a read position", [](Strings& l) { l.insert(std::as_const(l).begin() + 1, "x"); }, {"a", "x", "b", "c"}},
        {"erase", [](Strings& l) { l.erase(l.begin()); }, {"b", "c"}},
        {"erase_if", [](Strings& l) { l.erase_if([](const std::string& t) { return t != "b"; }); }, {"b"}},
        {"rotate", [](Strings& l) { l.rotate(0, 1, 3); }, {"b", "c", "a"}},
        {"splice", [](Strings& l) { l.splice(1, 2, Strings{"y"}); }, {"a", "y"}},
        {"resize", [](Strings& l) { l.resize(1); }, {"a"}},
        {"clear", [](Strings& l) { l.clear(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Strings original{"a", "b", "c"};
        Strings copy = original;
        c.change(copy);
        EXPECT_EQ(texts(original), (std::vector<std::string>{"a", "b", "c"}));
        EXPECT_EQ(texts(copy), c.after);
    }
    Strings list{"a", "b"};
    const auto at = list.edits().begin() + 1;
    const Strings kept = list;
    *at = "changed";
    EXPECT_EQ(texts(kept), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(texts(list), (std::vector<std::string>{"a", "changed"}));
}

// A read through a non-const reference reads: it hands out what the lists share and copies
// nothing; only a change asked for by name (`edit`, `edits`) takes an element or the items.
template <class L> using Read = decltype(std::declval<L&>()[0]);
template <class L> using Walked = decltype(*std::declval<L&>().begin());
static_assert(std::is_same_v<Read<pellock::SharedList<std::string>>, const std::string&>);
static_assert(std::is_same_v<Walked<pellock::SharedList<std::string>>, const std::string&>);
static_assert(std::is_same_v<decltype(std::declval<pellock::SharedList<std::string>&>().back()), const std::string&>);
static_assert(std::is_same_v<Read<pellock::SharedVector<std::string>>, const std::string&>);
static_assert(std::is_same_v<Walked<pellock::SharedVector<std::string>>, const std::string&>);
static_assert(std::is_same_v<decltype(std::declval<pellock::SharedVector<std::string>&>().data()), const std::string*>);

TEST(SharedList, a_read_through_a_non_const_reference_copies_nothing) {
    pellock::SharedList<std::string> list{"a", "b", "c"};
    pellock::SharedList<std::string> copy = list;
    std::size_t read = copy[0].size() + copy.at(1).size() + copy.front().size() + copy.back().size();
    for (const std::string& s : copy) read += s.size();
    EXPECT_EQ(read, 7u);
    for (std::size_t i = 0; i < list.size(); ++i)
        EXPECT_TRUE(copy.shares(i, list, i)) << i;

    List items{"a", "b", "c"};
    List held = items;
    read = held[2].size() + held.at(0).size() + held.front().size() + held.back().size();
    for (const std::string& s : held) read += s.size();
    EXPECT_EQ(read, 7u);
    EXPECT_TRUE(held.shares(items));
    EXPECT_EQ(held.data(), std::as_const(items).data());
}

// An element of a shared list lives while any list holds it and goes exactly once, when the last
// one lets go: through copies, changes that copy it, replacements, moves and removals.
TEST(SharedList, an_element_lives_while_a_list_holds_it) {
    {
        pellock::SharedList<Counted> a;
        a.emplace_back(1);
        a.emplace_back(2);
        EXPECT_EQ(Counted::live, 2);
        pellock::SharedList<Counted> b = a;
        EXPECT_EQ(Counted::live, 2);
        b.edit(0).value = 10; // copies element 0 for b alone
        EXPECT_EQ(Counted::live, 3);
        EXPECT_EQ(std::as_const(a)[0].value, 1);
        pellock::SharedList<Counted> c = std::move(b);
        c.replace(1, Counted(20));
        EXPECT_EQ(Counted::live, 4);
        a.erase_if([](const Counted& e) { return e.value == 1; });
        EXPECT_EQ(Counted::live, 3);
        a = c;
        EXPECT_EQ(Counted::live, 2);
        EXPECT_TRUE(a.shares(1, c, 1));
    }
    EXPECT_EQ(Counted::live, 0);
}

// The items of a shared list live while a list holds their block, through growth, copies that
// change, removals and a move out, and each goes exactly once.
TEST(SharedVector, an_item_lives_while_a_list_holds_it) {
    {
        pellock::SharedVector<Counted> a;
        for (int i = 0; i < 9; ++i)
            a.emplace_back(i); // grows its block several times
        EXPECT_EQ(Counted::live, 9);
        a.push_back(std::as_const(a)[0]); // an item of the list itself, across a growth
        EXPECT_EQ(std::as_const(a).back().value, 0);
        pellock::SharedVector<Counted> b = a;
        EXPECT_EQ(Counted::live, 10);
        b.erase(b.begin() + 2, b.begin() + 5); // copies the items for b alone
        EXPECT_EQ(Counted::live, 17);
        EXPECT_EQ(std::as_const(b)[2].value, 5);
        b.resize(3, Counted(7));
        EXPECT_EQ(Counted::live, 13);
        b.insert(b.begin() + 1, std::as_const(a).begin(), std::as_const(a).begin() + 2);
        EXPECT_EQ(Counted::live, 15);
        EXPECT_EQ(std::as_const(b)[1].value, 0);
        EXPECT_EQ(std::as_const(b)[3].value, 1);
        const std::vector<Counted> out = a.take();
        EXPECT_TRUE(a.empty());
        EXPECT_EQ(Counted::live, 15);
        b.shrink_to_fit();
        EXPECT_EQ(b.capacity(), b.size());
    }
    EXPECT_EQ(Counted::live, 0);
}

} // namespace
