// Boolean condition lines: atoms joined by "&" (binding tighter) and "|" with brackets, read into a
// tree and expanded into its alternatives (the disjunctive normal form). What an atom is belongs to
// the caller, who passes the atom parser.
#pragma once

#include <cstddef>
#include <expected>
#include <iterator>
#include <string>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/unicode.h"

namespace conditions {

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
};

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

template <class T>
std::expected<std::vector<std::vector<T>>, std::size_t> LogicalExpression<T>::expand(LogicalExpression expression,
                                                                                     std::size_t limit) {
    using List = std::vector<std::vector<T>>;
    if (auto* c = std::get_if<Condition>(&expression.value)) return List{{std::move(c->atom)}};
    if (auto* o = std::get_if<Or>(&expression.value)) {
        List out;
        for (auto& member : o->members) {
            auto part = expand(std::move(member), limit);
            if (!part) return part;
            if (part->size() > limit - out.size()) return std::unexpected(limit);
            for (auto& a : *part) out.push_back(std::move(a));
        }
        return out;
    }
    auto& members = std::get<And>(expression.value).members;
    List out{{}};
    for (auto& member : members) {
        auto part = expand(std::move(member), limit);
        if (!part) return part;
        if (!part->empty() && out.size() > limit / part->size()) return std::unexpected(limit);
        // A plain "a & b" member has one alternative: it joins every alternative in place.
        if (part->size() == 1) {
            auto& only = part->front();
            if (out.size() == 1)
                out.front().insert(out.front().end(), std::make_move_iterator(only.begin()),
                                   std::make_move_iterator(only.end()));
            else
                for (auto& a : out)
                    a.insert(a.end(), only.begin(), only.end());
            continue;
        }
        List next;
        next.reserve(out.size() * part->size());
        for (const auto& a : out) {
            for (const auto& b : *part) {
                auto joined = a;
                joined.insert(joined.end(), b.begin(), b.end());
                next.push_back(std::move(joined));
            }
        }
        out = std::move(next);
    }
    return out;
}

} // namespace conditions
