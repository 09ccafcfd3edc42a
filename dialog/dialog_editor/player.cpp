/*
 * Turns document boxes into text and event steps and plays them as a typewriter, with a position
 * made of box, step and shown bytes. load rebuilds the blocks, update reveals letters with time,
 * and advance, back and jump_block move by hand. Playback relies on settle to pass event steps and
 * empty boxes, so an unfinished position normally rests on a text step. Moves set changed so that
 * the owner can refresh what depends on the position. A draft is an extra text step held only in
 * these blocks, and load drops it.
 */
#include "dialog/dialog_editor/player.h"

#include "base/unicode.h"

#include <algorithm>

namespace dialog_editor::player {

namespace {

// The byte length of the UTF-8 character that starts at `pos`; a continuation byte counts as one.
std::size_t char_bytes(std::string_view text, std::size_t pos) {
    // Compared as unsigned because a plain char may be negative for bytes from 0x80 up. A lead
    // byte of 0xc3 fails the first two tests and gives 2.
    unsigned char lead = static_cast<unsigned char>(text[pos]);
    if (lead >= 0xf0) return 4;
    if (lead >= 0xe0) return 3;
    if (lead >= 0xc0) return 2;
    return 1;
}

const Step::Text* as_text(const Step& s) { return std::get_if<Step::Text>(&s.kind); }

} // namespace

// Each text step keeps its index in box.parts as its row, which edit_target later reports. A
// speaker row "Anna: Hello" gives the speaker Anna and a text step of row 0 with Hello; without a
// colon the whole row is the name and no step is made.
PlayerBlock player_block(const document::Block& box) {
    PlayerBlock out;
    if (box.parts.empty()) return out;
    std::size_t first = 0;
    if (box.has_speaker_row()) {
        std::string_view line = box.parts[0].text;
        std::size_t colon = line.find(':');
        out.speaker = std::string(base::trim(line.substr(0, colon)));
        if (colon != std::string_view::npos) {
            std::string_view spoken = base::trim(line.substr(colon + 1));
            if (!spoken.empty()) out.steps.push_back(Step{Step::Text{0, std::string(spoken)}});
        }
        first = 1;
    }
    for (std::size_t i = first; i < box.parts.size(); ++i) {
        if (box.is_event(i)) {
            out.steps.push_back(Step{Step::Event{box.depth(i), box.row_text(i).value_or("")}});
        } else {
            out.steps.push_back(Step{Step::Text{i, box.row_text(i).value_or("")}});
        }
    }
    return out;
}

const Step::Text* Player::current_text() const {
    if (block >= blocks.size() || step >= blocks[block].steps.size()) return nullptr;
    return as_text(blocks[block].steps[step]);
}

std::size_t Player::current_length() const {
    const Step::Text* t = current_text();
    return t ? t->text.size() : 0;
}

bool Player::text_after_current() const {
    if (block >= blocks.size()) return false;
    const auto& steps = blocks[block].steps;
    for (std::size_t i = step + 1; i < steps.size(); ++i)
        if (as_text(steps[i])) return true;
    return false;
}

// Moves forward until the position rests on a text step or the last box runs out. In the second
// case step ends up past the last step, so code that reads the position has to check its bounds.
void Player::settle() {
    while (block < blocks.size()) {
        const auto& steps = blocks[block].steps;
        if (step < steps.size()) {
            if (as_text(steps[step])) return;
            ++step;
            shown = 0;
            changed = true;
            continue;
        }
        if (block + 1 >= blocks.size()) {
            finished = true;
            return;
        }
        ++block;
        step = 0;
        shown = 0;
        changed = true;
    }
}

void Player::load(std::span<const document::Block> boxes) {
    blocks.clear();
    for (const document::Block& b : boxes) blocks.push_back(player_block(b));
    draft.reset();
    changed = true;
    if (blocks.empty()) {
        edit = {};
        block = step = shown = 0;
        timer = 0;
        finished = true;
        return;
    }
    finished = false;
    // The position survives a reload and is only clamped, so a document edit does not restart
    // playback. With three boxes left, block 5 becomes 2.
    block = std::min(block, blocks.size() - 1);
    const auto& steps = blocks[block].steps;
    step = std::min(step, steps.empty() ? std::size_t{0} : steps.size() - 1);
    bool editing = edit.kind != EditSelection::Kind::None;
    if (const Step::Text* t = current_text()) {
        shown = std::min(shown, t->text.size());
        // An edited line stays whole: text that grew by a letter would otherwise leave shown short
        // of its end.
        if (editing) {
            shown = t->text.size();
            timer = 0;
        }
    } else {
        shown = 0;
        if (editing) timer = 0;
    }
    settle();
}

bool Player::typing() const {
    if (finished || show_all || paused || block >= blocks.size()) return false;
    return text_after_current() || (current_text() && shown < current_length());
}

void Player::update(float dt) {
    if (finished) return;
    if (show_all) {
        // Each pass completes a line or moves forward, so the loop ends within the section.
        for (;;) {
            bool waiting = !current_text() || shown >= current_length();
            if (!text_after_current() && waiting) break;
            shown = current_length();
            timer = 0;
            if (block < blocks.size() && step + 1 < blocks[block].steps.size()) {
                ++step;
                shown = 0;
                changed = true;
                settle();
                if (finished) break;
            }
        }
        return;
    }
    if (paused || block >= blocks.size()) return;
    if (!text_after_current() && (!current_text() || shown >= current_length())) return;
    timer += dt;
    const Step::Text* t = current_text();
    if (!t) return;
    std::string_view text = t->text;
    // Unused time carries over: at 0.03 seconds a letter, a timer of 0.1 reveals three characters
    // and keeps about 0.01. The min stops a truncated last character from pushing shown past the
    // text.
    while (timer >= seconds_per_letter && shown < text.size()) {
        timer -= seconds_per_letter;
        shown = std::min(text.size(), shown + char_bytes(text, shown));
    }
    // Only to a following line of the same box: after the box's last line the player waits for
    // advance, also when event rows follow that line.
    if (shown >= text.size() && text_after_current()) advance_step();
}

void Player::advance_step() {
    if (block >= blocks.size() || step + 1 >= blocks[block].steps.size()) return;
    ++step;
    shown = 0;
    timer = 0;
    changed = true;
    if (!finished) settle();
}

int Player::advance() {
    edit = {};
    if (finished) return 2;
    std::size_t length = current_length();
    // A half-typed line is completed before anything moves; an empty line has nothing to complete
    // and is left at once.
    if (current_text() && length > 0 && shown < length) {
        shown = length;
        timer = 0;
        return 0;
    }
    if (block < blocks.size() && step + 1 < blocks[block].steps.size()) {
        ++step;
        shown = 0;
        timer = 0;
        changed = true;
        settle();
        return 1;
    }
    if (block + 1 >= blocks.size()) {
        finished = true;
        return 2;
    }
    ++block;
    step = 0;
    shown = 0;
    timer = 0;
    changed = true;
    settle();
    return 1;
}

// Lists the text steps of the whole section and goes to the one before the current. When finished,
// index stays at the list's size, so with four text steps it lands on the last, index 3. False
// means there is nothing earlier.
bool Player::back() {
    std::vector<std::pair<std::size_t, std::size_t>> positions;
    for (std::size_t b = 0; b < blocks.size(); ++b)
        for (std::size_t s = 0; s < blocks[b].steps.size(); ++s)
            if (as_text(blocks[b].steps[s])) positions.emplace_back(b, s);
    std::size_t index = positions.size();
    if (!finished) {
        auto it = std::find(positions.begin(), positions.end(), std::pair{block, step});
        if (it != positions.end()) index = static_cast<std::size_t>(it - positions.begin());
    }
    if (index == 0) return false;
    edit = {};
    block = positions[index - 1].first;
    step = positions[index - 1].second;
    finished = false;
    changed = true;
    shown = current_length();
    timer = 0;
    return true;
}

// Unlike settle, this never leaves the given box: one without text steps is entered at step 0. The
// index must be valid.
void Player::enter(std::size_t box) {
    edit = {};
    block = box;
    step = 0;
    const auto& steps = blocks[box].steps;
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (as_text(steps[i])) {
            step = i;
            break;
        }
    finished = false;
    changed = true;
    shown = current_length();
    timer = 0;
}

void Player::jump_block(bool forward) {
    if (forward) {
        if (finished || block + 1 >= blocks.size()) return;
        enter(block + 1);
        return;
    }
    if (block == 0) {
        edit = {};
        block = step = shown = 0;
        timer = 0;
        finished = blocks.empty();
        changed = true;
        settle();
        return;
    }
    enter(block - 1);
}

void Player::reveal_line() {
    shown = current_length();
    timer = 0;
}

// The pointers lead into blocks, so use them before load, begin_draft or discard_draft changes the
// steps. Event steps and the current step are included.
std::vector<const Step*> Player::steps_so_far() const {
    std::vector<const Step*> out;
    if (blocks.empty()) return out;
    std::size_t last = std::min(block, blocks.size() - 1);
    for (std::size_t b = 0; b < last; ++b)
        for (const Step& s : blocks[b].steps) out.push_back(&s);
    const auto& steps = blocks[last].steps;
    for (std::size_t s = 0; s < steps.size() && s <= step; ++s) out.push_back(&steps[s]);
    return out;
}

std::vector<std::pair<std::size_t, std::string>> Player::visible_rows() const {
    std::vector<std::pair<std::size_t, std::string>> out;
    if (finished || block >= blocks.size()) return out;
    const auto& steps = blocks[block].steps;
    for (std::size_t i = 0; i < steps.size() && i < step; ++i)
        if (const Step::Text* t = as_text(steps[i])) out.emplace_back(i, t->text);
    if (const Step::Text* t = current_text()) {
        std::size_t cut = std::min(shown, t->text.size());
        // A cut inside a character would give broken UTF-8, so the whole line is returned then. In
        // a two-byte letter, a cut at 1 meets a continuation byte.
        bool inside = cut < t->text.size() && (static_cast<unsigned char>(t->text[cut]) & 0xc0) == 0x80;
        out.emplace_back(step, inside ? t->text : t->text.substr(0, cut));
    }
    return out;
}

void Player::begin_draft() {
    if (edit.kind != EditSelection::Kind::Step) return;
    std::size_t i = edit.step;
    discard_draft();
    if (block >= blocks.size()) return;
    auto& steps = blocks[block].steps;
    if (i >= steps.size()) return;
    const Step::Text* t = as_text(steps[i]);
    if (!t) return;
    // Read before the insert, which may move the steps in memory and leave t dangling.
    std::size_t row = t->row + 1;
    steps.insert(steps.begin() + static_cast<std::ptrdiff_t>(i + 1), Step{Step::Text{row, {}}});
    draft = i + 1;
    edit = EditSelection{EditSelection::Kind::Step, i + 1};
    // A position at or before the edited line moves onto the draft, and a later one shifts to stay
    // on its line: with i = 2, step 1 becomes 3 and step 5 becomes 6.
    step = step <= i ? i + 1 : step + 1;
    shown = current_length();
    paused = true;
    focus_editor = true;
}

void Player::discard_draft() {
    if (!draft) return;
    std::size_t d = *draft;
    draft.reset();
    if (block < blocks.size() && d < blocks[block].steps.size()) {
        auto& steps = blocks[block].steps;
        steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(d));
        // With the draft at 3, step 3 falls back to 2, the line it was added after, and step 5
        // becomes 4.
        if (step >= d && step > 0) --step;
    }
    shown = current_length();
}

std::optional<PlayerEdit> Player::edit_target() const {
    if (block >= blocks.size()) return std::nullopt;
    const PlayerBlock& box = blocks[block];
    if (edit.kind == EditSelection::Kind::Step && edit.step < box.steps.size()) {
        const Step::Text* t = as_text(box.steps[edit.step]);
        if (!t) return std::nullopt;
        // An unset draft is unequal to any index, so the edit is then an ordinary line. A blank
        // draft reports nothing.
        if (draft != edit.step) return PlayerEdit{PlayerEdit::Line{block, t->row, t->text}};
        if (base::trim(t->text).empty()) return std::nullopt;
        return PlayerEdit{PlayerEdit::NewLine{block, t->row, t->text}};
    }
    if (edit.kind == EditSelection::Kind::Speaker && box.speaker) {
        return PlayerEdit{PlayerEdit::Speaker{block, *box.speaker}};
    }
    return std::nullopt;
}

} // namespace dialog_editor::player
