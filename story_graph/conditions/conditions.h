// Boolean condition lines: atoms joined by "&" (binding tighter) and "|" with brackets, read into a
// tree and expanded into its alternatives (the disjunctive normal form). What an atom is belongs to
// the caller, who passes the atom parser.
#pragma once

#include <algorithm>
#include <cstddef>
#include <expected>
#include <iterator>
#include <string>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/unicode.h"

namespace conditions {

// Alternatives laid end to end in one list: alternative i is atoms[ends[i - 1], ends[i]).
template <class T> struct Alternatives {
    std::vector<T> atoms;
    std::vector<std::size_t> ends;

    [[nodiscard]] std::size_t size() const { return ends.size(); }
    [[nodiscard]] std::span<const T> operator[](std::size_t i) const {
        std::size_t begin = i == 0 ? 0 : ends[i - 1];
        return std::span<const T>(atoms).subspan(begin, ends[i] - begin);
    }
};

// What expanding may produce. `max_alternatives` bounds every result, intermediate ones too;
// `atoms` is what is left to write in all, every intermediate result charged, so one budget
// passed to several expansions bounds their sum as well as their products.
struct ExpansionBudget {
    std::size_t max_alternatives = static_cast<std::size_t>(-1);
    std::size_t atoms = static_cast<std::size_t>(-1);
};

enum class ExpansionLimit { Alternatives, Atoms };

template <class T> struct LogicalExpression {
    struct And {
        std::vector<LogicalExpression> members;
    };
    struct Or {
        std::vector<LogicalExpression> members;
    };
    struct Condition {
        T atom;
    };
    std::variant<And, Or, Condition> value;

    template <class F> static auto parse_with_expression(std::string_view text, F&& atom_parser);
    // Every alternative in order; past `limit` alternatives the expansion stops and gives nothing.
    [[nodiscard]] static std::expected<std::vector<std::vector<T>>, std::size_t>
    expand(LogicalExpression expression, std::size_t limit = static_cast<std::size_t>(-1));
    // The same alternatives in one flat list, stopping at the first limit of the budget it meets.
    [[nodiscard]] static std::expected<Alternatives<T>, ExpansionLimit>
    expand_flat(LogicalExpression expression, ExpansionBudget& budget);
};

enum class ParseErrorKind {
    ConditionParsing,
    NoMatchingOpeningBracket,
    NoMatchingClosingBracket,
    MultipleOperators,
    EmptyCondition,
    LeadingOperator,
    TrailingOperator,
    ConditionBeforeOpeningBracket,
    ConditionAfterClosingBracket,
    // Reading, expanding and freeing a tree recurse once per bracket level.
    NestedTooDeep,
};

inline constexpr std::size_t max_bracket_depth = 256;

template <class E> struct ParseError {
    ParseErrorKind kind;
    std::optional<E> condition; // ConditionParsing only

    [[nodiscard]] std::string to_string() const {
        switch (kind) {
        case ParseErrorKind::ConditionParsing: return "Error parsing condition: " + condition->to_string();
        case ParseErrorKind::NoMatchingOpeningBracket: return "No matching opening bracket";
        case ParseErrorKind::NoMatchingClosingBracket: return "No matching closing bracket";
        case ParseErrorKind::MultipleOperators: return "Multiple operators without a condition between them";
        case ParseErrorKind::EmptyCondition: return "Empty condition";
        case ParseErrorKind::LeadingOperator: return "Leading operator without a preceding condition";
        case ParseErrorKind::TrailingOperator: return "Trailing operator without a following condition";
        case ParseErrorKind::ConditionBeforeOpeningBracket: return "Condition before an opening bracket";
        case ParseErrorKind::ConditionAfterClosingBracket: return "Condition after a closing bracket";
        case ParseErrorKind::NestedTooDeep:
            return "Brackets nested more than " + std::to_string(max_bracket_depth) + " deep";
        }
        return {};
    }
};

namespace parser {

template <class T> struct Lists {
    std::vector<LogicalExpression<T>> or_terms;
    std::vector<LogicalExpression<T>> and_terms;
};

template <class T> LogicalExpression<T> collapse_and(std::vector<LogicalExpression<T>> terms) {
    if (terms.size() == 1) return std::move(terms.front());
    return LogicalExpression<T>{typename LogicalExpression<T>::And{std::move(terms)}};
}

template <class T> LogicalExpression<T> collapse_or(std::vector<LogicalExpression<T>> terms) {
    if (terms.size() == 1) return std::move(terms.front());
    return LogicalExpression<T>{typename LogicalExpression<T>::Or{std::move(terms)}};
}

} // namespace parser

template <class T>
template <class F>
auto LogicalExpression<T>::parse_with_expression(std::string_view text, F&& atom_parser) {
    using AtomResult = decltype(atom_parser(std::string_view{}));
    using E = typename AtomResult::error_type;
    using Result = std::expected<LogicalExpression<T>, ParseError<E>>;
    enum class Last { Start, Operator, Closing };
    using parser::Lists;

    // Most lines are one atom: without operators or brackets the text is that atom.
    if (std::none_of(text.begin(), text.end(),
                     [](char c) { return c == '&' || c == '|' || c == '(' || c == ')'; })) {
        std::string_view token = base::trim(text);
        if (token.empty())
            return Result(std::unexpected(ParseError<E>{ParseErrorKind::EmptyCondition, std::nullopt}));
        auto parsed = atom_parser(token);
        if (!parsed)
            return Result(
                std::unexpected(ParseError<E>{ParseErrorKind::ConditionParsing, std::move(parsed.error())}));
        if constexpr (std::is_same_v<std::decay_t<decltype(*parsed)>, LogicalExpression<T>>)
            return Result(std::move(*parsed));
        else
            return Result(LogicalExpression<T>{Condition{std::move(*parsed)}});
    }
    Lists<T> current;
    std::vector<Lists<T>> stack;
    Last last = Last::Start;
    std::optional<ParseError<E>> error;
    auto fail = [&](ParseErrorKind kind) { error = ParseError<E>{kind, std::nullopt}; };
    auto atom = [&](std::string_view token) {
        auto parsed = atom_parser(token);
        if (!parsed) {
            error = ParseError<E>{ParseErrorKind::ConditionParsing, std::move(parsed.error())};
            return;
        }
        // An atom parser may hand back a whole expression (an atom with several values).
        if constexpr (std::is_same_v<std::decay_t<decltype(*parsed)>, LogicalExpression<T>>)
            current.and_terms.push_back(std::move(*parsed));
        else
            current.and_terms.push_back(LogicalExpression<T>{Condition{std::move(*parsed)}});
    };
    // The token in front of a ")" or the end of the text closes the level.
    auto finish_level = [&](std::string_view token) {
        if (last == Last::Closing) {
            if (!token.empty()) return fail(ParseErrorKind::ConditionAfterClosingBracket);
        } else if (token.empty()) {
            return fail(last == Last::Start ? ParseErrorKind::EmptyCondition : ParseErrorKind::TrailingOperator);
        } else {
            atom(token);
            if (error) return;
        }
        current.or_terms.push_back(parser::collapse_and(std::move(current.and_terms)));
        current.and_terms.clear();
    };

    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size() && !error; ++i) {
        char c = i < text.size() ? text[i] : '\0';
        if (i < text.size() && c != '&' && c != '|' && c != '(' && c != ')') continue;
        std::string_view token = base::trim(text.substr(start, i - start));
        start = i + 1;
        if (i == text.size()) {
            if (!stack.empty()) {
                fail(ParseErrorKind::NoMatchingClosingBracket);
                break;
            }
            finish_level(token);
            break;
        }
        if (c == '&' || c == '|') {
            if (last != Last::Closing) {
                if (token.empty()) {
                    fail(last == Last::Operator ? ParseErrorKind::MultipleOperators : ParseErrorKind::LeadingOperator);
                    break;
                }
                atom(token);
                if (error) break;
            } else if (!token.empty()) {
                fail(ParseErrorKind::ConditionAfterClosingBracket);
                break;
            }
            if (c == '|') {
                current.or_terms.push_back(parser::collapse_and(std::move(current.and_terms)));
                current.and_terms.clear();
            }
            last = Last::Operator;
        } else if (c == '(') {
            if (!token.empty()) {
                fail(ParseErrorKind::ConditionBeforeOpeningBracket);
                break;
            }
            if (stack.size() == max_bracket_depth) {
                fail(ParseErrorKind::NestedTooDeep);
                break;
            }
            stack.push_back(std::move(current));
            current = Lists<T>{};
            last = Last::Start;
        } else {
            if (stack.empty()) {
                fail(ParseErrorKind::NoMatchingOpeningBracket);
                break;
            }
            finish_level(token);
            if (error) break;
            LogicalExpression<T> finished = parser::collapse_or(std::move(current.or_terms));
            current = std::move(stack.back());
            stack.pop_back();
            current.and_terms.push_back(std::move(finished));
            last = Last::Closing;
        }
    }
    if (error) return Result(std::unexpected(std::move(*error)));
    return Result(parser::collapse_or(std::move(current.or_terms)));
}

namespace detail {

// Charges `atoms` written to the budget; false when they do not fit.
inline bool charge(ExpansionBudget& budget, std::size_t atoms) {
    if (atoms > budget.atoms) return false;
    budget.atoms -= atoms;
    return true;
}

// `out` with `suffix` appended to every alternative, rebuilt in one pass.
template <class T>
bool append_to_each(Alternatives<T>& out, const std::vector<T>& suffix, ExpansionBudget& budget) {
    if (suffix.empty()) return true;
    std::size_t n = out.size();
    if (n == 1) {
        if (!charge(budget, suffix.size())) return false;
        out.atoms.insert(out.atoms.end(), suffix.begin(), suffix.end());
        out.ends.back() = out.atoms.size();
        return true;
    }
    if (out.atoms.size() > budget.atoms || (n != 0 && suffix.size() > (budget.atoms - out.atoms.size()) / n))
        return false;
    std::size_t total = out.atoms.size() + n * suffix.size();
    if (!charge(budget, total)) return false;
    Alternatives<T> next;
    next.atoms.reserve(total);
    next.ends.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto a = out[i];
        next.atoms.insert(next.atoms.end(), a.begin(), a.end());
        next.atoms.insert(next.atoms.end(), suffix.begin(), suffix.end());
        next.ends.push_back(next.atoms.size());
    }
    out = std::move(next);
    return true;
}

template <class T>
std::expected<Alternatives<T>, ExpansionLimit> expand_flat(LogicalExpression<T>&& expression,
                                                           ExpansionBudget& budget) {
    using E = LogicalExpression<T>;
    using Result = std::expected<Alternatives<T>, ExpansionLimit>;
    if (auto* c = std::get_if<typename E::Condition>(&expression.value)) {
        if (budget.max_alternatives == 0) return Result(std::unexpected(ExpansionLimit::Alternatives));
        if (!charge(budget, 1)) return Result(std::unexpected(ExpansionLimit::Atoms));
        Alternatives<T> one;
        one.atoms.push_back(std::move(c->atom));
        one.ends.push_back(1);
        return one;
    }
    if (auto* o = std::get_if<typename E::Or>(&expression.value)) {
        Alternatives<T> out;
        for (auto& member : o->members) {
            if (auto* atom = std::get_if<typename E::Condition>(&member.value)) {
                if (out.size() >= budget.max_alternatives)
                    return Result(std::unexpected(ExpansionLimit::Alternatives));
                if (!charge(budget, 1)) return Result(std::unexpected(ExpansionLimit::Atoms));
                out.atoms.push_back(std::move(atom->atom));
                out.ends.push_back(out.atoms.size());
                continue;
            }
            auto part = expand_flat(std::move(member), budget);
            if (!part) return part;
            if (part->size() > budget.max_alternatives - out.size())
                return Result(std::unexpected(ExpansionLimit::Alternatives));
            if (out.ends.empty()) {
                out = std::move(*part);
                continue;
            }
            if (!charge(budget, part->atoms.size())) return Result(std::unexpected(ExpansionLimit::Atoms));
            std::size_t base = out.atoms.size();
            out.atoms.insert(out.atoms.end(), std::make_move_iterator(part->atoms.begin()),
                             std::make_move_iterator(part->atoms.end()));
            for (std::size_t end : part->ends)
                out.ends.push_back(base + end);
        }
        return out;
    }
    // Members with one alternative only lengthen every alternative: they are gathered and joined
    // in one pass, so a long "a & b & c" line costs its length, not its length squared.
    Alternatives<T> out;
    out.ends.push_back(0);
    std::vector<T> suffix;
    for (auto& member : std::get<typename E::And>(expression.value).members) {
        if (auto* atom = std::get_if<typename E::Condition>(&member.value)) {
            if (!charge(budget, 1)) return Result(std::unexpected(ExpansionLimit::Atoms));
            suffix.push_back(std::move(atom->atom));
            continue;
        }
        auto part = expand_flat(std::move(member), budget);
        if (!part) return part;
        if (part->size() == 1) {
            if (!charge(budget, part->atoms.size())) return Result(std::unexpected(ExpansionLimit::Atoms));
            suffix.insert(suffix.end(), std::make_move_iterator(part->atoms.begin()),
                          std::make_move_iterator(part->atoms.end()));
            continue;
        }
        if (!append_to_each(out, suffix, budget)) return Result(std::unexpected(ExpansionLimit::Atoms));
        suffix.clear();
        std::size_t n = out.size(), m = part->size();
        if (m == 0) return Alternatives<T>{};
        if (n > budget.max_alternatives / m) return Result(std::unexpected(ExpansionLimit::Alternatives));
        // Every alternative of `out` is written m times and every one of `part` n times.
        std::size_t left = budget.atoms;
        if (out.atoms.size() > left / m || part->atoms.size() > (left - out.atoms.size() * m) / n)
            return Result(std::unexpected(ExpansionLimit::Atoms));
        std::size_t total = out.atoms.size() * m + part->atoms.size() * n;
        charge(budget, total);
        Alternatives<T> next;
        next.atoms.reserve(total);
        next.ends.reserve(n * m);
        for (std::size_t i = 0; i < n; ++i) {
            auto a = out[i];
            for (std::size_t j = 0; j < m; ++j) {
                auto b = (*part)[j];
                next.atoms.insert(next.atoms.end(), a.begin(), a.end());
                next.atoms.insert(next.atoms.end(), b.begin(), b.end());
                next.ends.push_back(next.atoms.size());
            }
        }
        out = std::move(next);
    }
    if (!append_to_each(out, suffix, budget)) return Result(std::unexpected(ExpansionLimit::Atoms));
    return out;
}

} // namespace detail

template <class T>
std::expected<Alternatives<T>, ExpansionLimit> LogicalExpression<T>::expand_flat(LogicalExpression expression,
                                                                                 ExpansionBudget& budget) {
    return detail::expand_flat(std::move(expression), budget);
}

template <class T>
std::expected<std::vector<std::vector<T>>, std::size_t>
LogicalExpression<T>::expand(LogicalExpression expression, std::size_t limit) {
    ExpansionBudget budget{limit, static_cast<std::size_t>(-1)};
    auto flat = detail::expand_flat(std::move(expression), budget);
    if (!flat) return std::unexpected(limit);
    std::vector<std::vector<T>> out;
    out.reserve(flat->size());
    for (std::size_t i = 0; i < flat->size(); ++i) {
        auto a = (*flat)[i];
        out.emplace_back(a.begin(), a.end());
    }
    return out;
}

} // namespace conditions
