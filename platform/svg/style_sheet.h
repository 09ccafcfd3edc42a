// Private to the SVG reader: the rules of a document's `<style>` elements and the cascade of one
// element's declarations. Selectors are type, class, id and universal selectors, compounds of them
// (`rect.a#b`) and groups (`a, .b`); a selector with a combinator, an attribute test or a
// pseudo-class matches nothing, and at-rules are skipped whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace svg::css {

struct Declaration {
    std::string name; // lowercase
    std::string value;
    bool important = false;
};

// Declarations of a `style` attribute or a rule's block; malformed ones are left out.
[[nodiscard]] std::vector<Declaration> parse_declarations(std::string_view text);

struct Selector {
    std::string type; // empty for any element
    std::string id;
    std::vector<std::string> classes;
    // Ids, then classes, then types: the specificity that orders rules before their place does.
    [[nodiscard]] std::tuple<int, int, int> specificity() const {
        return {id.empty() ? 0 : 1, static_cast<int>(classes.size()), type.empty() ? 0 : 1};
    }
};

// What the cascade needs to know of an element.
struct Element {
    std::string_view type;
    std::string_view id;
    std::string_view classes; // the class attribute as written
};

class Sheet {
  public:
    // Adds the rules of one style element's text, after those added before.
    void add(std::string_view text);
    [[nodiscard]] bool empty() const { return rules_.empty(); }

    // The element's declarations in the order they apply, later ones winning: the presentation
    // attributes given, then matching rules by specificity and place, then `style`, then the
    // important declarations of the rules and of `style`. `tests` counts the selector tests made,
    // so a caller can bound the work a hostile sheet asks for.
    [[nodiscard]] std::vector<Declaration> cascade(const Element& e, std::vector<Declaration> presentation,
                                                   std::string_view style, std::size_t& tests) const;

  private:
    struct Rule {
        Selector selector;
        std::size_t order = 0;
        std::size_t block = 0; // index into blocks_
    };
    std::vector<Rule> rules_;
    std::vector<std::vector<Declaration>> blocks_;
};

} // namespace svg::css
