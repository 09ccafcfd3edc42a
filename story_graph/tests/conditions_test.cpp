// Condition lines: the tree each text reads into, every error, and the order of expansion.
#include <gtest/gtest.h>

#include "story_graph/conditions/conditions.h"

#include <fmt/format.h>

namespace {

using Expr = conditions::LogicalExpression<std::string>;
using conditions::ParseErrorKind;

struct AtomError {
    std::string to_string() const { return "bad atom"; }
};

std::expected<std::string, AtomError> atom(std::string_view text) {
    if (text == "!") return std::unexpected(AtomError{});
    return std::string(text);
}

std::string show(const Expr& e) {
    if (auto* c = std::get_if<Expr::Condition>(&e.value)) return c->atom;
    bool is_and = std::holds_alternative<Expr::And>(e.value);
    const auto& members = is_and ? std::get<Expr::And>(e.value).members : std::get<Expr::Or>(e.value).members;
    std::string out = is_and ? "And(" : "Or(";
    for (std::size_t i = 0; i < members.size(); ++i) out += (i ? ", " : "") + show(members[i]);
    return out + ")";
}

TEST(Conditions, trees_and_errors) {
    struct Case {
        std::string_view text;
        std::string tree;
        std::optional<ParseErrorKind> error;
    } cases[] = {
        {"a & b | c", "Or(And(a, b), c)", {}},
        {"a & (b | c)", "And(a, Or(b, c))", {}},
        {" a ", "a", {}},
        {"(a)", "a", {}},
        {"(a)(b)", "And(a, b)", {}},
        {"(a) | b", "Or(a, b)", {}},
        {"", "", ParseErrorKind::EmptyCondition},
        {"   ", "", ParseErrorKind::EmptyCondition},
        {"()", "", ParseErrorKind::EmptyCondition},
        {"a & ()", "", ParseErrorKind::EmptyCondition},
        {"a & ", "", ParseErrorKind::TrailingOperator},
        {"(a & )", "", ParseErrorKind::TrailingOperator},
        {"& a", "", ParseErrorKind::LeadingOperator},
        {"(& a)", "", ParseErrorKind::LeadingOperator},
        {"a & | b", "", ParseErrorKind::MultipleOperators},
        {"a (b)", "", ParseErrorKind::ConditionBeforeOpeningBracket},
        {"(a) b", "", ParseErrorKind::ConditionAfterClosingBracket},
        {"(a) b & c", "", ParseErrorKind::ConditionAfterClosingBracket},
        {"a)", "", ParseErrorKind::NoMatchingOpeningBracket},
        {"a & )", "", ParseErrorKind::NoMatchingOpeningBracket},
        {"(a", "", ParseErrorKind::NoMatchingClosingBracket},
        {"a & !", "", ParseErrorKind::ConditionParsing},
    };
    for (const auto& k : cases) {
        auto r = Expr::parse_with_expression(k.text, atom);
        if (k.error) {
            ASSERT_FALSE(r) << k.text;
            EXPECT_EQ(r.error().kind, *k.error) << k.text;
        } else {
            ASSERT_TRUE(r) << k.text;
            EXPECT_EQ(show(*r), k.tree) << k.text;
        }
    }
    EXPECT_EQ(Expr::parse_with_expression("!", atom).error().to_string(), "Error parsing condition: bad atom");
    // As deep as brackets may go, and one level more (a deeper tree would overflow the stack).
    std::string deep = std::string(256, '(') + "a" + std::string(256, ')');
    EXPECT_EQ(show(*Expr::parse_with_expression(deep, atom)), "a");
    auto deeper = Expr::parse_with_expression("(" + deep + ")", atom);
    ASSERT_FALSE(deeper);
    EXPECT_EQ(deeper.error().to_string(), "Brackets nested more than 256 deep");
}

TEST(Conditions, expansion_order_and_limit) {
    auto e = Expr::parse_with_expression("(a | b) & (c | d)", atom);
    auto alternatives = Expr::expand(std::move(*e));
    using L = std::vector<std::vector<std::string>>;
    EXPECT_EQ(*alternatives, (L{{"a", "c"}, {"a", "d"}, {"b", "c"}, {"b", "d"}}));
    EXPECT_EQ(*Expr::expand(Expr{Expr::Or{}}), L{});
    EXPECT_EQ(*Expr::expand(Expr{Expr::And{}}), L{{}});
    // Twenty binary choices would be a million alternatives: the limit stops the expansion early.
    std::string text;
    for (int i = 0; i < 20; ++i) text += fmt::format("{}(x{} | y{})", i ? " & " : "", i, i);
    EXPECT_FALSE(Expr::expand(std::move(*Expr::parse_with_expression(text, atom)), 4096));
}

} // namespace
