// The question a document session holds, asked once per frame in the shared words: a conflict, or
// content the reader refuses (with the reader's error), shows the "File changed on disk" window.
// Reload takes the outside version; Overwrite keeps this one, for the save the caller makes next. A
// removed file asks nothing here: the tool shows `removed_note`, and its next save asks where.
#pragma once

#include "documents/session.h"
#include "panels/confirm/confirm.h"
#include "panels/confirm/file_conflict.h"

#include <cstdint>

namespace editor_panels::confirm {

enum class Answered : std::uint8_t { Nothing, Reloaded, ReloadFailed, KeptMine };

// The window alone, for a tool that answers by itself; none while nothing is asked or no choice made.
template <class T>
std::optional<ConflictChoice> session_choice(gui::Context& context,
                                             const pellock::session::Session<T>& session, bool merge = false,
                                             std::string_view why = {}) {
    using pellock::session::Question;
    const std::optional<Question>& question = session.question();
    if (!question || *question == Question::Removed || !session.path()) return std::nullopt;
    if (*question == Question::Unreadable)
        return resolve_unreadable_about(context, *session.path(), session.refusal().value_or(""));
    // Another pane's text has no file version to merge with.
    return resolve_conflict_about(context, *session.path(), merge && !session.taking_entry(), why);
}

template <class T> Answered ask_session(gui::Context& context, pellock::session::Session<T>& session) {
    const std::optional<ConflictChoice> choice = session_choice(context, session);
    if (!choice) return Answered::Nothing;
    if (*choice == ConflictChoice::Reload)
        return session.take_outside() ? Answered::Reloaded : Answered::ReloadFailed;
    session.keep_mine();
    return Answered::KeptMine;
}

} // namespace editor_panels::confirm
