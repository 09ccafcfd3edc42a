// Boolean condition lines: atoms joined by "&" (binding tighter) and "|" with brackets, read into a
// tree and expanded into its alternatives (the disjunctive normal form). What an atom is belongs to
// the caller, who passes the atom parser.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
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

// base::trim, with ASCII white space stripped in place: only a token that ends in a non-ASCII
// character on either side goes the long way (it may be white space of another script).
inline std::string_view trim(std::string_view text) {
    // Most tokens start and end in a visible ASCII character: nothing to strip.
    if (!text.empty()) {
        auto first = static_cast<unsigned char>(text.front()), last = static_cast<unsigned char>(text.back());
        if (first > ' ' && first < 0x80 && last > ' ' && last < 0x80) return text;
    }
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::size_t begin = 0, end = text.size();
    while (begin < end && space(text[begin])) ++begin;
    while (end > begin && space(text[end - 1])) --end;
    if (begin < end && (static_cast<unsigned char>(text[begin]) >= 0x80 || static_cast<unsigned char>(text[end - 1]) >= 0x80))
        return base::trim(text);
    return text.substr(begin, end - begin);
}

// Whether the text holds one of the four special characters "&", "|", "(" and ")": eight bytes
// at a time, each tested for the four with the exact "has a zero byte" test.
inline bool has_operator(std::string_view text) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    auto holds = [](std::uint64_t word, char c) {
        std::uint64_t x = word ^ (ones * static_cast<unsigned char>(c));
        return ((x - ones) & ~x & highs) != 0;
    };
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (holds(word, '&') || holds(word, '|') || holds(word, '(') || holds(word, ')')) return true;
    }
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == '&' || c == '|' || c == '(' || c == ')') return true;
    }
    return false;
}

// An expression laid out flat, for readers that parse many lines and want no allocation per
// line: nodes refer to their members through `members` and to their atoms through `atoms`. One
// arena is cleared and reused; the ids it hands out stay valid until then.
template <class T> class Arena {
  public:
    enum class Kind : std::uint8_t { And, Or, Condition };
    using Id = std::size_t;
    struct Node {
        Kind kind;
        // And, Or: members[begin, end); Condition: atoms[begin].
        std::size_t begin, end;
    };

    void clear() {
        nodes_.clear();
        members_.clear();
        atoms_.clear();
    }
    Id condition(T atom) {
        atoms_.push_back(std::move(atom));
        nodes_.push_back({Kind::Condition, atoms_.size() - 1, 0});
        return nodes_.size() - 1;
    }
    // A node of these members; as the parser builds them, one member stands for itself.
    Id collapse(Kind kind, std::span<const Id> terms) {
        if (terms.size() == 1) return terms.front();
        return group(kind, terms);
    }
    Id group(Kind kind, std::span<const Id> terms) {
        std::size_t begin = members_.size();
        members_.insert(members_.end(), terms.begin(), terms.end());
        nodes_.push_back({kind, begin, members_.size()});
        return nodes_.size() - 1;
    }
    [[nodiscard]] const Node& node(Id id) const { return nodes_[id]; }
    [[nodiscard]] std::span<const Id> members(const Node& n) const {
        return std::span<const Id>(members_).subspan(n.begin, n.end - n.begin);
    }
    [[nodiscard]] T& atom(const Node& n) { return atoms_[n.begin]; }

  private:
    std::vector<Node> nodes_;
    std::vector<Id> members_;
    std::vector<T> atoms_;
};

// What the flat parser keeps between lines: the members read so far of every open bracket level,
// on two shared stacks, so a line allocates nothing once they have grown.
struct FlatParser {
    std::vector<std::size_t> or_terms, and_terms;
    struct Level {
        std::size_t or_base, and_base;
    };
    std::vector<Level> levels;
};

// Reads one line into `arena`; the atom parser takes the trimmed text of one atom and returns the
// id of what it added to the arena (an atom, or an expression of several) or its error.
template <class T, class F>
auto parse_flat(std::string_view text, Arena<T>& arena, FlatParser& state, F&& atom_parser)
    -> std::expected<typename Arena<T>::Id, ParseError<typename decltype(atom_parser(std::string_view{}))::error_type>> {
    using E = typename decltype(atom_parser(std::string_view{}))::error_type;
    using Id = typename Arena<T>::Id;
    using Kind = typename Arena<T>::Kind;
    enum class Last { Start, Operator, Closing };
    auto fail = [](ParseErrorKind kind) { return std::unexpected(ParseError<E>{kind, std::nullopt}); };
    auto atom_error = [](E&& e) { return std::unexpected(ParseError<E>{ParseErrorKind::ConditionParsing, std::move(e)}); };

    // Most lines are one atom: without operators or brackets the text is that atom.
    if (!has_operator(text)) {
        std::string_view token = trim(text);
        if (token.empty()) return fail(ParseErrorKind::EmptyCondition);
        auto parsed = atom_parser(token);
        if (!parsed) return atom_error(std::move(parsed.error()));
        return *parsed;
    }
    auto& ors = state.or_terms;
    auto& ands = state.and_terms;
    ors.clear();
    ands.clear();
    state.levels.clear();
    typename FlatParser::Level current{0, 0};
    Last last = Last::Start;
    auto tail = [](std::vector<std::size_t>& v, std::size_t base) {
        return std::span<const Id>(v).subspan(base);
    };
    // and_terms of the current level collapsed into one member of its or_terms.
    auto end_conjunction = [&] {
        Id conjunction = arena.collapse(Kind::And, tail(ands, current.and_base));
        ands.resize(current.and_base);
        ors.push_back(conjunction);
    };
    // The token in front of a ")" or the end of the text closes the level.
    auto finish_level = [&](std::string_view token) -> std::optional<ParseError<E>> {
        if (last == Last::Closing) {
            if (!token.empty()) return ParseError<E>{ParseErrorKind::ConditionAfterClosingBracket, std::nullopt};
        } else if (token.empty()) {
            auto kind = last == Last::Start ? ParseErrorKind::EmptyCondition : ParseErrorKind::TrailingOperator;
            return ParseError<E>{kind, std::nullopt};
        } else {
            auto parsed = atom_parser(token);
            if (!parsed) return ParseError<E>{ParseErrorKind::ConditionParsing, std::move(parsed.error())};
            ands.push_back(*parsed);
        }
        end_conjunction();
        return std::nullopt;
    };

    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        char c = i < text.size() ? text[i] : '\0';
        if (i < text.size() && c != '&' && c != '|' && c != '(' && c != ')') continue;
        std::string_view token = trim(text.substr(start, i - start));
        start = i + 1;
        if (i == text.size()) {
            if (!state.levels.empty()) return fail(ParseErrorKind::NoMatchingClosingBracket);
            if (auto e = finish_level(token)) return std::unexpected(std::move(*e));
            break;
        }
        if (c == '&' || c == '|') {
            if (last != Last::Closing) {
                if (token.empty())
                    return fail(last == Last::Operator ? ParseErrorKind::MultipleOperators : ParseErrorKind::LeadingOperator);
                auto parsed = atom_parser(token);
                if (!parsed) return atom_error(std::move(parsed.error()));
                ands.push_back(*parsed);
            } else if (!token.empty()) {
                return fail(ParseErrorKind::ConditionAfterClosingBracket);
            }
            if (c == '|') end_conjunction();
            last = Last::Operator;
        } else if (c == '(') {
            if (!token.empty()) return fail(ParseErrorKind::ConditionBeforeOpeningBracket);
            if (state.levels.size() == max_bracket_depth) return fail(ParseErrorKind::NestedTooDeep);
            state.levels.push_back(current);
            current = {ors.size(), ands.size()};
            last = Last::Start;
        } else {
            if (state.levels.empty()) return fail(ParseErrorKind::NoMatchingOpeningBracket);
            if (auto e = finish_level(token)) return std::unexpected(std::move(*e));
            Id finished = arena.collapse(Kind::Or, tail(ors, current.or_base));
            ors.resize(current.or_base);
            current = state.levels.back();
            state.levels.pop_back();
            ands.push_back(finished);
            last = Last::Closing;
        }
    }
    return arena.collapse(Kind::Or, tail(ors, current.or_base));
}

namespace detail {

// Charges `atoms` written to the budget; false when they do not fit.
inline bool charge(ExpansionBudget& budget, std::size_t atoms) {
    if (atoms > budget.atoms) return false;
    budget.atoms -= atoms;
    return true;
}

template <class T> void clear(Alternatives<T>& a) {
    a.atoms.clear();
    a.ends.clear();
}

// Scratch lists of an expansion, one set per tree level, kept from one expansion to the next.
template <class T> struct Scratch {
    struct Level {
        Alternatives<T> part, next;
        std::vector<T> suffix;
    };
    // A deque, so growing it for a deeper level leaves the shallower ones where they are.
    std::deque<Level> levels;
    Level& at(std::size_t depth) {
        if (depth >= levels.size()) levels.resize(depth + 1);
        return levels[depth];
    }
};

// `out` with `suffix` appended to every alternative, rebuilt in one pass (through `next`).
template <class T>
bool append_to_each(Alternatives<T>& out, Alternatives<T>& next, const std::vector<T>& suffix,
                    ExpansionBudget& budget) {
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
    clear(next);
    next.atoms.reserve(total);
    next.ends.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto a = out[i];
        next.atoms.insert(next.atoms.end(), a.begin(), a.end());
        next.atoms.insert(next.atoms.end(), suffix.begin(), suffix.end());
        next.ends.push_back(next.atoms.size());
    }
    std::swap(out, next);
    return true;
}

// The alternatives of node `id` into `out`, which the caller owns (level `depth` of the scratch
// lists serves this node, deeper levels its members).
template <class T>
std::expected<void, ExpansionLimit> expand_node(Arena<T>& arena, typename Arena<T>::Id id, Alternatives<T>& out,
                                                ExpansionBudget& budget, Scratch<T>& scratch, std::size_t depth) {
    using Kind = typename Arena<T>::Kind;
    using Result = std::expected<void, ExpansionLimit>;
    auto limit = [](ExpansionLimit l) { return Result(std::unexpected(l)); };
    clear(out);
    const auto node = arena.node(id);
    if (node.kind == Kind::Condition) {
        if (budget.max_alternatives == 0) return limit(ExpansionLimit::Alternatives);
        if (!charge(budget, 1)) return limit(ExpansionLimit::Atoms);
        out.atoms.push_back(std::move(arena.atom(node)));
        out.ends.push_back(1);
        return {};
    }
    auto& level = scratch.at(depth);
    if (node.kind == Kind::Or) {
        for (auto member_id : arena.members(node)) {
            const auto member = arena.node(member_id);
            if (member.kind == Kind::Condition) {
                if (out.size() >= budget.max_alternatives) return limit(ExpansionLimit::Alternatives);
                if (!charge(budget, 1)) return limit(ExpansionLimit::Atoms);
                out.atoms.push_back(std::move(arena.atom(member)));
                out.ends.push_back(out.atoms.size());
                continue;
            }
            auto& part = level.part;
            if (auto r = expand_node(arena, member_id, part, budget, scratch, depth + 1); !r) return r;
            if (part.size() > budget.max_alternatives - out.size()) return limit(ExpansionLimit::Alternatives);
            if (out.ends.empty()) {
                std::swap(out, part);
                continue;
            }
            if (!charge(budget, part.atoms.size())) return limit(ExpansionLimit::Atoms);
            std::size_t base = out.atoms.size();
            out.atoms.insert(out.atoms.end(), std::make_move_iterator(part.atoms.begin()),
                             std::make_move_iterator(part.atoms.end()));
            for (std::size_t end : part.ends)
                out.ends.push_back(base + end);
        }
        return {};
    }
    // Members with one alternative only lengthen every alternative: they are gathered and joined
    // in one pass, so a long "a & b & c" line costs its length, not its length squared.
    out.ends.push_back(0);
    auto& got = level.part;
    auto& spare = level.next;
    auto& suffix = level.suffix;
    suffix.clear();
    for (auto member_id : arena.members(node)) {
        const auto member = arena.node(member_id);
        if (member.kind == Kind::Condition) {
            if (!charge(budget, 1)) return limit(ExpansionLimit::Atoms);
            suffix.push_back(std::move(arena.atom(member)));
            continue;
        }
        if (auto r = expand_node(arena, member_id, got, budget, scratch, depth + 1); !r) return r;
        if (got.size() == 1) {
            if (!charge(budget, got.atoms.size())) return limit(ExpansionLimit::Atoms);
            suffix.insert(suffix.end(), got.atoms.begin(), got.atoms.end());
            continue;
        }
        if (!append_to_each(out, spare, suffix, budget)) return limit(ExpansionLimit::Atoms);
        suffix.clear();
        std::size_t n = out.size(), m = got.size();
        if (m == 0) {
            clear(out);
            return {};
        }
        if (n > budget.max_alternatives / m) return limit(ExpansionLimit::Alternatives);
        // Every alternative of `out` is written m times and every one of `got` n times.
        std::size_t left = budget.atoms;
        if (out.atoms.size() > left / m || got.atoms.size() > (left - out.atoms.size()) / n)
            return limit(ExpansionLimit::Atoms);
        std::size_t total = out.atoms.size() * m + got.atoms.size() * n;
        charge(budget, total);
        clear(spare);
        spare.atoms.reserve(total);
        spare.ends.reserve(n * m);
        for (std::size_t i = 0; i < n; ++i) {
            auto x = out[i];
            for (std::size_t j = 0; j < m; ++j) {
                auto y = got[j];
                spare.atoms.insert(spare.atoms.end(), x.begin(), x.end());
                spare.atoms.insert(spare.atoms.end(), y.begin(), y.end());
                spare.ends.push_back(spare.atoms.size());
            }
        }
        std::swap(out, spare);
    }
    if (!append_to_each(out, spare, suffix, budget)) return limit(ExpansionLimit::Atoms);
    return {};
}

template <class T> using Tree = LogicalExpression<T>;

// A tree's nodes added to an arena; the id of its root.
template <class T> typename Arena<T>::Id import(Arena<T>& arena, Tree<T>&& tree) {
    using Kind = typename Arena<T>::Kind;
    if (auto* c = std::get_if<typename Tree<T>::Condition>(&tree.value)) return arena.condition(std::move(c->atom));
    bool is_and = std::holds_alternative<typename Tree<T>::And>(tree.value);
    auto& members = is_and ? std::get<typename Tree<T>::And>(tree.value).members
                           : std::get<typename Tree<T>::Or>(tree.value).members;
    std::vector<typename Arena<T>::Id> ids;
    ids.reserve(members.size());
    for (auto& m : members) ids.push_back(import(arena, std::move(m)));
    return arena.group(is_and ? Kind::And : Kind::Or, ids);
}

template <class T> Tree<T> export_tree(Arena<T>& arena, typename Arena<T>::Id id) {
    using Kind = typename Arena<T>::Kind;
    const auto node = arena.node(id);
    if (node.kind == Kind::Condition) return Tree<T>{typename Tree<T>::Condition{std::move(arena.atom(node))}};
    std::vector<Tree<T>> members;
    for (auto m : arena.members(node)) members.push_back(export_tree(arena, m));
    if (node.kind == Kind::And) return Tree<T>{typename Tree<T>::And{std::move(members)}};
    return Tree<T>{typename Tree<T>::Or{std::move(members)}};
}

} // namespace detail

namespace detail {

// The common shape, an Or of conjunctions of atoms (or one of them, or one atom), written out
// directly: its alternatives are the conjunctions in order. The budget is charged what expand_node
// would charge: an atom 1, a conjunction of k atoms 2k, and k more for every one after the Or's
// first member. False (with nothing charged) for any other shape and for one that would not fit,
// which expand_node then expands or rejects as always.
template <class T>
bool expand_sum_of_products(Arena<T>& arena, typename Arena<T>::Id root, Alternatives<T>& out,
                            ExpansionBudget& budget) {
    using Kind = typename Arena<T>::Kind;
    const auto top = arena.node(root);
    std::span<const typename Arena<T>::Id> terms(&root, 1);
    if (top.kind == Kind::Or) terms = arena.members(top);
    if (terms.size() > budget.max_alternatives) return false;
    std::size_t charge = 0;
    bool first = true;
    for (auto id : terms) {
        const auto term = arena.node(id);
        if (term.kind == Kind::And) {
            auto members = arena.members(term);
            for (auto m : members)
                if (arena.node(m).kind != Kind::Condition) return false;
            charge += (first || top.kind != Kind::Or ? 2 : 3) * members.size();
        } else if (term.kind == Kind::Condition) {
            charge += 1;
        } else {
            return false;
        }
        first = false;
    }
    if (charge > budget.atoms) return false;
    budget.atoms -= charge;
    clear(out);
    for (auto id : terms) {
        const auto term = arena.node(id);
        if (term.kind == Kind::Condition) {
            out.atoms.push_back(std::move(arena.atom(term)));
        } else {
            for (auto m : arena.members(term)) out.atoms.push_back(std::move(arena.atom(arena.node(m))));
        }
        out.ends.push_back(out.atoms.size());
    }
    return true;
}

} // namespace detail

// The alternatives of one node of an arena into `out`; the atoms move out of the arena.
template <class T>
std::expected<void, ExpansionLimit> expand_flat(Arena<T>& arena, typename Arena<T>::Id root, Alternatives<T>& out,
                                                ExpansionBudget& budget, detail::Scratch<T>& scratch) {
    if (detail::expand_sum_of_products(arena, root, out, budget)) return {};
    return detail::expand_node(arena, root, out, budget, scratch, 0);
}

template <class T>
template <class F>
auto LogicalExpression<T>::parse_with_expression(std::string_view text, F&& atom_parser) {
    using AtomResult = decltype(atom_parser(std::string_view{}));
    using E = typename AtomResult::error_type;
    using Result = std::expected<LogicalExpression<T>, ParseError<E>>;
    Arena<T> arena;
    FlatParser state;
    auto root = parse_flat(text, arena, state, [&](std::string_view token) -> std::expected<typename Arena<T>::Id, E> {
        auto parsed = atom_parser(token);
        if (!parsed) return std::unexpected(std::move(parsed.error()));
        // An atom parser may hand back a whole expression (an atom with several values).
        if constexpr (std::is_same_v<std::decay_t<decltype(*parsed)>, LogicalExpression<T>>)
            return detail::import(arena, std::move(*parsed));
        else
            return arena.condition(std::move(*parsed));
    });
    if (!root) return Result(std::unexpected(std::move(root.error())));
    return Result(detail::export_tree(arena, *root));
}

template <class T>
std::expected<Alternatives<T>, ExpansionLimit> LogicalExpression<T>::expand_flat(LogicalExpression expression,
                                                                                 ExpansionBudget& budget) {
    Arena<T> arena;
    auto root = detail::import(arena, std::move(expression));
    detail::Scratch<T> scratch;
    Alternatives<T> out;
    if (auto r = conditions::expand_flat(arena, root, out, budget, scratch); !r) return std::unexpected(r.error());
    return out;
}

template <class T>
std::expected<std::vector<std::vector<T>>, std::size_t>
LogicalExpression<T>::expand(LogicalExpression expression, std::size_t limit) {
    ExpansionBudget budget{limit, static_cast<std::size_t>(-1)};
    auto flat = expand_flat(std::move(expression), budget);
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
