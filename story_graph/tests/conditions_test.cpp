// Condition lines: the tree each text reads into, every error, and the order of expansion.
#include <gtest/gtest.h>

#include "story_graph/conditions/conditions.h"

#include <fmt/format.h>

namespace {

using Expr = conditions::LogicalExpression<std::string>;
using conditions::ParseErrorKind;

// This text is expected after the parser's own prefix in the message check below.
struct AtomError {
    std::string to_string() const { return "bad atom"; }
};

// Takes any text except "!", which gives the table a way to make an atom fail. The text is
// returned as received, so the " a " case, which expects "a", also checks that blanks are trimmed
// before the atom is read.
std::expected<std::string, AtomError> atom(std::string_view text) {
    if (text == "!") return std::unexpected(AtomError{});
    return std::string(text);
}

// Writes the tree with its nesting spelled out, so a plain string comparison shows how operators
// bind: "a & b | c" must read "Or(And(a, b), c)", with the And inside the Or.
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
        // Empty when the text must parse. When it is set, only the kind of error is compared and
        // the tree is ignored.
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
            // An assertion and not an expectation, because the next line reads the error, which
            // exists only if parsing failed.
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
    // One more pair around the 256 makes 257 levels. The message below names the limit, so it has
    // to change together with the counts used here.
    auto deeper = Expr::parse_with_expression("(" + deep + ")", atom);
    ASSERT_FALSE(deeper);
    EXPECT_EQ(deeper.error().to_string(), "Brackets nested more than 256 deep");
}

TEST(Conditions, expansion_order_and_limit) {
    auto e = Expr::parse_with_expression("(a | b) & (c | d)", atom);
    auto alternatives = Expr::expand(std::move(*e));
    using L = std::vector<std::vector<std::string>>;
    // The first group varies slowest: both alternatives with a come before those with b, and
    // within each c precedes d. The comparison is of ordered lists, so a different order fails.
    EXPECT_EQ(*alternatives, (L{{"a", "c"}, {"a", "d"}, {"b", "c"}, {"b", "d"}}));
    // An Or without members offers no alternative at all, while an And without members gives
    // exactly one, which holds no atoms. The two results must not be confused.
    EXPECT_EQ(*Expr::expand(Expr{Expr::Or{}}), L{});
    EXPECT_EQ(*Expr::expand(Expr{Expr::And{}}), L{{}});
    // Twenty binary choices would be a million alternatives: the limit stops the expansion early.
    std::string text;
    // The text reads "(x0 | y0) & (x1 | y1) & ..." and each group doubles the count, so 20 groups
    // make 1,048,576 alternatives against the limit of 4096 passed below.
    for (int i = 0; i < 20; ++i) text += fmt::format("{}(x{} | y{})", i ? " & " : "", i, i);
    EXPECT_FALSE(Expr::expand(std::move(*Expr::parse_with_expression(text, atom)), 4096));
}

// expand_flat writes the common Or-of-conjunctions shape out directly: its alternatives, what it
// charges the budget, and where a tight budget stops it must be those of the general expansion.
TEST(Conditions, flat_expansion_matches_the_general_one_in_result_and_budget) {
    using Arena = conditions::Arena<std::string>;
    // What one expansion leaves behind, in a form that can be compared: the outcome, the limit
    // that stopped it if any, the alternatives as plain strings, and the remaining budget.
    struct Run {
        bool ok;
        std::optional<conditions::ExpansionLimit> limit;
        std::vector<std::vector<std::string>> alternatives;
        conditions::ExpansionBudget left;
    };
    // Each call parses into its own arena with new state and scratch, so neither expansion can see
    // what the other left. The budget is a copy that the expansion draws down, and its final state
    // goes into the result.
    auto run = [](std::string_view text, conditions::ExpansionBudget budget, bool general) {
        Arena arena;
        conditions::FlatParser state;
        auto root = conditions::parse_flat(text, arena, state, [&](std::string_view t) -> std::expected<Arena::Id, AtomError> {
            return arena.condition(std::string(t));
        });
        EXPECT_TRUE(root) << text;
        conditions::Alternatives<std::string> out;
        conditions::detail::Scratch<std::string> scratch;
        auto r = general ? conditions::detail::expand_node(arena, *root, out, budget, scratch, 0)
                         : conditions::expand_flat(arena, *root, out, budget, scratch);
        Run result{bool(r), r ? std::nullopt : std::optional(r.error()), {}, budget};
        // Alternatives are copied only on success. Two failed runs therefore compare equal empty
        // lists, whatever either had written before it stopped.
        if (r)
            for (std::size_t i = 0; i < out.size(); ++i) result.alternatives.emplace_back(out[i].begin(), out[i].end());
        return result;
    };
    for (std::string_view text : {"a", "a & b & c", "a | b", "a & b | c", "a | b & c & d | e & f", "a & b | c & d",
                                  "(a | b) & c", "a & (b | c) | d", "((a))"}) {
        auto full = run(text, {}, true);
        ASSERT_TRUE(full.ok) << text;
        // Works out what the general expansion spent, counting from the largest std::size_t as the
        // starting value of atoms. A default budget that starts elsewhere would make the tight
        // budgets below wrong.
        std::size_t charged = static_cast<std::size_t>(-1) - full.left.atoms;
        std::size_t count = full.alternatives.size();
        // Four budgets for each text: the default, exactly what was used, one atom short, and one
        // alternative short. For "a | b" the count is 2, so the last allows 1. The edges matter
        // most, as an expansion that charges in a different order would stop differently there.
        for (conditions::ExpansionBudget budget :
             {conditions::ExpansionBudget{}, conditions::ExpansionBudget{count, charged},
              conditions::ExpansionBudget{count, charged - 1}, conditions::ExpansionBudget{count - 1, charged}}) {
            auto flat = run(text, budget, false), general = run(text, budget, true);
            EXPECT_EQ(flat.ok, general.ok) << text;
            EXPECT_EQ(flat.limit, general.limit) << text;
            EXPECT_EQ(flat.alternatives, general.alternatives) << text;
            // Compared after failures too, so both must have spent the same number of atoms by the
            // point where they stopped.
            EXPECT_EQ(flat.left.atoms, general.left.atoms) << text;
        }
    }
}

} // namespace
