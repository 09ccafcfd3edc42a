// The GUI toolkit's internal interface (item ids, windows, draw-list splitting), for widgets the
// toolkit's public calls cannot make. Every tool reaches the toolkit through this platform folder,
// so that it is named in one place.
#pragma once

#include <imgui_internal.h>
