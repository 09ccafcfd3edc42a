// Header files of the Header Editor, and their schemas.
#include "fuzz/fuzz.h"
#include "text_tools/header/document.h"
#include "text_tools/header/schema.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    fuzz::document_round_trip<header_editor::document::Document>(input);
    (void)header_editor::schema::parse(input);
    return 0;
}
