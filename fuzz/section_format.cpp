// The section format every sectioned text builds on, strict and lenient.
#include "fuzz/fuzz.h"
#include "section_format/tests/fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using section_format::testing::TestDocument;
    for (bool strict : {false, true}) {
        fuzz::round_trip(
            fuzz::text(data, size), [&](std::string_view t) { return TestDocument::parse_with(t, strict); },
            [](const TestDocument& d) { return d.serialize(); });
    }
    return 0;
}
