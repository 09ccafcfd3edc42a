// Dialog scripts, and the novel settings a dialog project reads beside them.
#include "dialog/dialog_editor/document.h"
#include "dialog/dialog_editor/settings.h"
#include "dialog/novel_settings/report.h"
#include "fuzz/files_on_disk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto quiet = novel_settings::set_report_sink([](std::string_view) {});
    const std::string_view input = fuzz::text(data, size);
    fuzz::document_round_trip<dialog_editor::document::Document>(input);
    dialog_editor::settings::Settings settings;
    (void)settings.load_config(fuzz::put("settings.cfg", input));
    return 0;
}
