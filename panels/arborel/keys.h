// Which tree takes the keys, for hosts that move the keys between panes.
#pragma once

#include "platform/gui/context.h"

namespace arborel {

// Forgets which tree was pressed last: a host that gives a pane the keys without a press in it
// (a press on its tab, a file opened into it) lets that pane's tree take them.
void release_keys(gui::Context& context);

} // namespace arborel
