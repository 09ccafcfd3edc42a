// Shared libraries opened at their first use instead of linked, so that a run which never needs one
// pays nothing to map, relocate and initialise it and the libraries it brings.
#pragma once

#include <dlfcn.h>

#include <expected>
#include <string>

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

} // namespace base
