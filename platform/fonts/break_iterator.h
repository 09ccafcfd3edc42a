// One ICU break iterator of a kind for each thread, shared by the text code of this folder.
#pragma once

#include <unicode/ubrk.h>

namespace fonts {

// The thread's iterator of `Kind` for `locale`, opened on first use (opening one loads its rules);
// null when ICU cannot open it. Each kind is opened with the one locale its callers use.
template <UBreakIteratorType Kind> UBreakIterator* thread_break_iterator(const char* locale) {
    struct Owned {
        UBreakIterator* iterator = nullptr;
        explicit Owned(const char* locale) {
            UErrorCode status = U_ZERO_ERROR;
            iterator = ubrk_open(Kind, locale, nullptr, 0, &status);
            if (U_FAILURE(status)) iterator = nullptr;
        }
        ~Owned() {
            if (iterator != nullptr) ubrk_close(iterator);
        }
    };
    thread_local Owned owned(locale);
    return owned.iterator;
}

} // namespace fonts
