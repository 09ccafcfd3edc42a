// Shared libraries opened at their first use instead of linked, so that a run which never needs one
// pays nothing to map, relocate and initialise it and the libraries it brings.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <string>
#include <type_traits>

namespace base {

// Opens `soname` and its dependencies for the rest of the run; why not, in the loader's words.
[[nodiscard]] inline std::expected<void*, std::string> open_library(const char* soname) {
    void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return std::unexpected(std::string(::dlerror()));
    return library;
}

// Points `function` at the function `name` of `library`; whether the library has it.
template <class Function> [[nodiscard]] bool take_function(void* library, Function*& function, const char* name) {
    function = reinterpret_cast<Function*>(::dlsym(library, name));
    return function != nullptr;
}

// The function `name` of `library` for a caller that cannot go on without it: a library that is
// missing or lacks it is a broken install, as a missing linked function would be, and aborts.
template <class Function> [[nodiscard]] Function* required_function(void* library, const char* name) {
    Function* function = nullptr;
    if (library == nullptr || !take_function(library, function, name)) {
        std::fprintf(stderr, "a library function is missing: %s\n", name);
        std::abort();
    }
    return function;
}

} // namespace base

// Calls through `BASE_LOADED(library(), git_commit_free)(commit)`: the function of that name in the
// library `library()` opens (a call without captures), with the type its header declares, looked up
// once per place it is used.
#define BASE_LOADED(library, name)                                                                        \
    ([]() {                                                                                               \
        static auto* const loaded = ::base::required_function<std::remove_pointer_t<decltype(&::name)>>( \
            (library), #name);                                                                             \
        return loaded;                                                                                     \
    }())
