// The signals the program ignores so that a failed write comes back as an error value the caller
// reports, instead of ending the program and the user's unsaved edits with it.
#pragma once

namespace quorlin {

// SIGPIPE (a peer closed a pipe or socket early) and SIGXFSZ (a write beyond the file size limit).
void ignore_write_signals();

} // namespace quorlin
