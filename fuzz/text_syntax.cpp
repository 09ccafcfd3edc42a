// Text tool syntax files and the highlighter they drive: the input up to its first NUL byte is the
// definition, the rest the text it colours (the whole input when it has no NUL).
#include "fuzz/files_on_disk.h"
#include "text_tools/core/syntax.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace syntax = brennic_core::syntax;
    const std::string_view input = fuzz::text(data, size);
    const std::size_t nul = input.find('\0');
    const std::string_view definition = input.substr(0, nul);
    const std::string_view text = nul == std::string_view::npos ? input : input.substr(nul + 1);
    auto loaded = syntax::Syntax::load(fuzz::put("fuzz.brennic", definition));
    if (!loaded) return 0;
    std::size_t at = 0;
    for (const syntax::Span& span : loaded->spans(text)) {
        if (span.start < at || span.end <= span.start || span.end > text.size())
            fuzz::fail("spans are not ascending, non-empty and within the text", text, "");
        at = span.end;
    }
    return 0;
}
