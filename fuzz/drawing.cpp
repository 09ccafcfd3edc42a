// Drawings of the Draw tool, and the workspace's sniff of a shapes text against reading it whole.
#include "fuzz/fuzz.h"
#include "shapes/draw_tool/drawing.h"
#include "shapes/draw_tool/tests/same_drawing.h"
#include "shapes/model/shapes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace stroke = vector_draw::stroke;
    const std::string_view input = fuzz::text(data, size);
    fuzz::document_round_trip<stroke::Drawing>(input);
    // The round trip above compares readings of printed texts; what the first print drops of the
    // text read is lost at the first save and only shows against that first reading.
    if (auto x = stroke::Drawing::load(input, std::nullopt)) {
        const std::string once = x->store();
        auto back = stroke::Drawing::load(once, std::nullopt);
        if (back && !stroke::checks::same_drawing(*x, *back)) fuzz::fail("read(print(x)) lost what x held", input, once);
    }
    // Wherever the shapes reader accepts the text (or finds no point), the sniff picks the tool
    // that reading it whole would.
    auto shapes = game_shapes::Shapes::from_str(input);
    if (shapes || shapes.error().as<game_shapes::Error::NoPoints>()) {
        auto strokes = stroke::from_text(input);
        const bool drawing = !shapes || (strokes && !strokes->empty());
        if ((stroke::sniff(input) == stroke::Holds::Drawing) != drawing)
            fuzz::fail("the sniff and the readers differ", drawing ? "a drawing" : "shapes", input);
    }
    return 0;
}
