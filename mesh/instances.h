// Expanding `@instance` objects: each becomes copies of the named scene's objects (named
// "{instance}/{scene}/{object}", the first hanging under the instance object), recursively,
// followed by the instance object itself with its reference cleared.
#pragma once

#include <expected>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "mesh/document.h"

namespace game_mesh::instances {

class InstanceError {
  public:
    // "`@instance {}` references an unknown scene"
    struct UnknownScene {
        std::string scene;
    };
    // "instance cycle detected through `{}`"
    struct Cycle {
        std::string scene;
    };
    // "instances of `{}` expand to more than {} objects": nested instances multiply, so the
    // expansion of one scene is bounded.
    struct TooLarge {
        std::string scene;
        std::size_t limit = 0;
    };
    using Kind = std::variant<UnknownScene, Cycle, TooLarge>;

    InstanceError(Kind kind) : kind_(std::move(kind)) {}
    [[nodiscard]] const Kind& kind() const { return kind_; }
    [[nodiscard]] std::string to_string() const;

  private:
    Kind kind_;
};

// A copy of the document whose scenes hold no instance objects.
[[nodiscard]] std::expected<Document, InstanceError> resolve_instances(const Document& document);

inline constexpr std::size_t max_expanded_objects = 1'000'000;

using SceneLookup = std::unordered_map<std::string, const Scene*>;
using Memo = std::unordered_map<std::string, Objects>;

[[nodiscard]] std::expected<Objects, InstanceError>
expand(const std::string& scene, const SceneLookup& lookup, Memo& memo,
       std::unordered_set<std::string>& visiting);

} // namespace game_mesh::instances
