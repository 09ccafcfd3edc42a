// The Text tool's file: any UTF-8 loads and stores back byte for byte, anything else is refused; a
// three-way merge of the input's parts (split at NUL bytes) that succeeds gives a text that loads.
#include "fuzz/fuzz.h"
#include "text_tools/gui/plain_text.h"

#include "base/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using praxel::document::PlainText;
    const std::string_view input = fuzz::text(data, size);
    auto loaded = PlainText::load(input, std::nullopt);
    if (loaded.has_value() != base::is_valid_utf8(input)) fuzz::fail("load accepts what is not UTF-8, or refuses UTF-8", input, "");
    if (loaded && loaded->store() != input) fuzz::fail("store() is not the bytes read", input, loaded->store());
    fuzz::document_round_trip<PlainText>(input);
    const auto a = input.find('\0');
    const auto b = a == std::string_view::npos ? a : input.find('\0', a + 1);
    if (b != std::string_view::npos) {
        const auto base = input.substr(0, a), ours = input.substr(a + 1, b - a - 1), theirs = input.substr(b + 1);
        if (auto merged = PlainText::merge(base, ours, theirs, std::nullopt)) {
            const std::string text = merged->store();
            if (!PlainText::load(text, std::nullopt)) fuzz::fail("a merge gives a text that does not load", input, text);
            if (ours == theirs && base::is_valid_utf8(ours) && text != ours)
                fuzz::fail("merging two equal sides gives another text", ours, text);
        }
    }
    return 0;
}
