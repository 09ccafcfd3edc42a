// What git gives that the Git tool reads: the porcelain status, the hunks of a diff, and a commit's
// text as a pack holds it.
#include "fuzz/fuzz.h"
#include "project_tools/vastrel/core/packs.h"
#include "project_tools/vastrel/core/worktree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    (void)vastrel_core::worktree::parse(input);
    (void)vastrel_core::worktree::split_hunks(input);
    (void)vastrel_core::packs::parse(input);
    return 0;
}
