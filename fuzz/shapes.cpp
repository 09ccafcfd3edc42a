// Shapes files, with imports that read the input itself.
#include "fuzz/fuzz.h"
#include "shapes/model/file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace file = game_shapes::file;
    const std::string_view input = fuzz::text(data, size);
    const auto nothing = [](const std::filesystem::path&, bool) { return std::optional<std::string>(); };
    fuzz::round_trip(
        input,
        [&](std::string_view t) -> std::optional<file::ShapesFile> {
            auto f = file::ShapesFile::parse(t, std::filesystem::path("/r"), nothing);
            if (!f) return std::nullopt;
            return std::move(*f);
        },
        [](const file::ShapesFile& f) { return f.to_string(); });
    // Every path names a file holding the input, up to a few reads: a real folder holds only so many
    // files, and with every nested folder's path naming another one, imports would never end.
    int reads = 0;
    const auto itself = [&](const std::filesystem::path&, bool) {
        return ++reads <= 8 ? std::optional<std::string>(input) : std::nullopt;
    };
    if (auto f = file::ShapesFile::parse(input, std::filesystem::path("/r"), itself)) (void)f->to_string();
    return 0;
}
