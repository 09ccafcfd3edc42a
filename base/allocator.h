// How the program's allocator keeps freed memory. A software GL driver bins every frame's triangles
// in tens of megabytes of fresh blocks and frees them when the frame is drawn; handed back to the
// system at each free, they come back as page faults the next frame, which on a 100,000-triangle
// scene cost more than the drawing. So freed memory stays in the heap, and the program's own trim
// (shell/heap_trim.h) gives it back once the window is still.
#pragma once

namespace base {

// One arena for all threads (the font bake's thread and the driver's would otherwise each keep their
// own, resident with what they freed, while the main heap grows beside them); blocks from 32 MiB on
// mapped on their own and returned when freed; the heap's top never trimmed on a free; small blocks
// merged as they are freed.
void tune_allocator();

} // namespace base
