// The GUI toolkit (Dear ImGui), for panes and widgets.
// Every tool reaches the toolkit through this platform folder, so that it is named in one place.
#pragma once

#include <imgui.h>
