// SVG drawings, their style sheets and style attributes.
#include "fuzz/fuzz.h"
#include "platform/svg/style_sheet.h"
#include "platform/svg/svg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One input serves as the drawing, the style sheet and the style attribute; the results are
    // dropped, since reading without a crash is the whole test.
    const std::string_view input = fuzz::text(data, size);
    (void)svg::parse(input);
    svg::css::Sheet sheet;
    sheet.add(input);
    std::size_t tests = 0;
    (void)sheet.cascade({"rect", "b", "a c"}, {}, input, tests);
    return 0;
}
