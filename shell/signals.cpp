/*
 * Ignores two signals process-wide, so the writes concerned fail with EPIPE or EFBIG.
 */
#include "shell/signals.h"

#include <csignal>

namespace quorlin {

void ignore_write_signals() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace quorlin
