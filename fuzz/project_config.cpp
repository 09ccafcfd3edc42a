// project.cfg and the key-value files that share its reader.
#include "fuzz/files_on_disk.h"
#include "section_format/config_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto path = fuzz::put("project.cfg", fuzz::text(data, size));
    (void)config_lines::parse_config(path);
    (void)key_values::file_to_key_value_map(path);
    return 0;
}
