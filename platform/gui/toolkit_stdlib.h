// The GUI toolkit's text fields over std::string.
// Every tool reaches the toolkit through this platform folder, so that it is named in one place.
#pragma once

#include <imgui_stdlib.h>
