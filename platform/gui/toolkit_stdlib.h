// The GUI toolkit's text fields over std::string.
// Every tool reaches the toolkit through this platform folder, so that it is named in one place.
#pragma once

// The toolkit's own header first: its std::string helpers need its declarations.
#include <imgui.h>
#include <imgui_stdlib.h>
