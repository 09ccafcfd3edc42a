// The Build tool's reading of a project's Cargo.toml.
#include "fuzz/files_on_disk.h"
#include "project_tools/tollard/app.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::put("Cargo.toml", fuzz::text(data, size));
    static tollard::app::RustGui gui(fuzz::own_folder());
    gui.open_project(fuzz::own_folder());
    return 0;
}
