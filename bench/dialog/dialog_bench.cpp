// The Dialog tool's core on a generated 10,000-line script (about 400 KB: 40 sections, 2,000
// boxes, 1,500 event rows), each figure beside an anchor measured in the same run:
//   - reading the script into the editor's line model, and the strict reader, against the
//     section format's own round trip of the same text (goal: at most 2x);
//   - one keystroke: the edit, its undo step, publishing to the shared store entry and the check
//     of every event name, against the Text tool's keystroke and undo step on the same text
//     (goal: p95 at most 5 ms and at most 3x);
//   - heap growth after 1,000 one-character edits against the file size (goal: at most 20x);
//   - one preview replay over a 2,000-step section against a plain loop over its steps
//     (goal: at most 1 ms).
//
//   build/bench/dialog/bench_dialog

#include "dialog/dialog_editor/actions.h"
#include "dialog/dialog_editor/player.h"
#include "dialog/dialog_editor/settings.h"
#include "dialog/novel_settings/report.h"
#include "dialog/spokel/spokel.h"
#include "documents/session.h"
#include "documents/store.h"
#include "section_format/document.h"
#include "text_tools/gui/plain_text.h"

#include <fmt/format.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using dialog_editor::actions::Action;
using dialog_editor::document::Document;

const char* const words[] = {"the", "lantern", "was", "still", "warm", "when", "she", "came", "back", "from",
                             "harbour", "and", "nobody", "asked", "where", "it", "had", "been", "all", "night"};
const char* const events[] = {"Color:dialog-text-fill ff0000", "Timing:letter 0.02", "Layout:Main:width 10",
                              "Image:bg:night", "Character:Ann:name Annie", "Parameter:Number:mood 3"};
const char* const speakers[] = {"Ann", "Bob", "Cleo", "Dan", "Eve"};

// Adds whole words until the length reaches `bytes`. The longest word has 7 letters, so a request
// for 40 gives 40 to 47 characters.
std::string sentence(std::mt19937& rng, std::size_t bytes) {
    std::string s = words[rng() % std::size(words)];
    while (s.size() < bytes) {
        s += ' ';
        s += words[rng() % std::size(words)];
    }
    return s;
}

// 40 sections of 50 boxes: a speaker line, 2 or 3 more spoken lines, and 3 event rows every 4 boxes.
std::string generate() {
    // A fixed seed, so every run measures the same script. `box` counts on across sections, from 0
    // to 1,999, and picks the speaker, the number of lines and the events.
    std::mt19937 rng(9);
    std::string text;
    std::size_t box = 0;
    for (int s = 0; s < 40; ++s) {
        text += fmt::format("# Chapter {}\n", s);
        for (int b = 0; b < 50; ++b, ++box) {
            text += '\n';
            text += fmt::format("{}: {}\n", speakers[box % std::size(speakers)], sentence(rng, 40));
            // Four boxes in a row take 2, 3, 2 and 2 extra lines. With their 4 blank lines, 4
            // speaker lines and 3 event rows that is 20 lines, hence 10,000 for 2,000 boxes, plus
            // 40 headings.
            for (std::size_t k = box % 4 == 1 ? 3 : 2; k > 0; --k) text += sentence(rng, 50) + "\n";
            if (box % 4 == 0) {
                // Writes both forms of event row: a parent with an indented child, then a flat
                // one. The colour varies with the box: box 300 gives 300 % 256 = 44 and 300 / 7 =
                // 42, so `2c2a00`.
                text += "- Color:\n";
                text += fmt::format("  - dialog-text-fill {:02x}{:02x}00\n", box % 256, (box / 7) % 256);
                text += fmt::format("- {}\n", events[box % std::size(events)]);
            }
        }
    }
    return text;
}

// The minimum of the runs, as the one least disturbed by other work. Results leave through what
// `f` captures, because only the time is returned.
template <class F> double best_ms(int runs, F&& f) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return best;
}

// Nearest rank on a sorted copy, so the caller's samples keep their order. For 1,000 samples and p
// = 0.95 the index is 0.95 x 999 + 0.5, cut to 949. `v` must not be empty, as `size() - 1` would
// wrap around.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

// A section type that takes nothing and writes nothing: parsing returns false without an error and
// leaves both vectors alone, and `serialize` adds no text. The anchor's time is thus the section
// format's own work.
struct NoSections {
    std::expected<bool, section_format::ParseError> try_parse_into(std::string_view, std::vector<std::string>&,
                                                                   std::vector<section_format::Instance>&) {
        return false;
    }
    void serialize(std::string&) const {}
};

// Prints only. `met` is decided by the caller and `goal` is just its wording, so a changed limit
// has to be changed in both. A missed goal does not alter the exit code.
void row(const char* what, double value, const char* unit, double ratio, const char* goal, bool met) {
    fmt::print("{:<52} {:>9.3f} {:<3} ratio {:>6.2f}  (goal {}: {})\n", what, value, unit, ratio, goal,
               met ? "met" : "not met");
}

} // namespace

int main() {
    // Drops report texts, and is set before anything is timed so that printing them cannot enter
    // the figures.
    novel_settings::set_report_sink([](std::string_view) {});
    const std::string text = generate();
    std::size_t lines = std::count(text.begin(), text.end(), '\n');
    // The timed work adds its results here and the end of `main` prints a value made from the sum,
    // so the work has a visible use and cannot be left out.
    std::size_t sink = 0;

    // Reading.
    const double section_ms = best_ms(9, [&] {
        // Times parsing and writing back together; this is the divisor for both reading ratios
        // below. A script that fails to parse ends the program, since no ratio would mean
        // anything.
        auto doc = section_format::Document<NoSections>::parse_with(text, false);
        if (!doc) {
            std::fprintf(stderr, "the script does not read as sections: %s\n", doc.error().message().c_str());
            std::exit(1);
        }
        sink += doc->serialize().size();
    });
    const double model_ms = best_ms(9, [&] { sink += Document::from_source(text).lines.size(); });
    const double reader_ms = best_ms(9, [&] {
        // The context and list are new in every run, so no run reads into what an earlier one
        // filled. Splitting the text into lines is part of the time.
        dialog_editor::document::EmptyContext context;
        spokel::SequenceList<dialog_editor::document::EmptyDialogParameter, dialog_editor::document::EmptyDialogChange>
            list;
        auto error = spokel::DialogSequence<dialog_editor::document::EmptyDialogParameter,
                                            dialog_editor::document::EmptyDialogChange>::
            fill_map_from_lines(spokel::detail::split_lines(text), {}, list, context);
        if (error) {
            std::fprintf(stderr, "the script is rejected: %s\n", error->text().c_str());
            std::exit(1);
        }
        sink += list.sequences.size();
    });
    // The model has to give back the script byte for byte; otherwise its time would be for reading
    // something else.
    if (Document::from_source(text).store() != text) {
        std::fprintf(stderr, "the line model does not give back the script\n");
        return 1;
    }
    Document probe = Document::from_source(text);
    std::size_t boxes = 0, event_rows = 0;
    for (const auto& s : probe.sections)
        for (const auto& b : s.blocks) {
            ++boxes;
            // `is_event` counts as 0 or 1, so the sum is the number of event rows.
            for (std::size_t i = 0; i < b.parts.size(); ++i) event_rows += b.is_event(i);
        }
    fmt::print("script: {} bytes, {} lines, {} sections, {} boxes, {} event rows\n", text.size(), lines,
               probe.sections.size(), boxes, event_rows);
    fmt::print("anchor: section format round trip {:.3f} ms\n", section_ms);
    row("line model (from_source with rescan)", model_ms, "ms", model_ms / section_ms, "<= 2",
        model_ms <= 2 * section_ms);
    row("strict reader (lines split and read)", reader_ms, "ms", reader_ms / section_ms, "<= 2",
        reader_ms <= 2 * section_ms);

    // Keystrokes.
    pellock::store::DocumentStore store;
    dialog_editor::settings::Settings settings;
    // The same text goes into two entries under different paths, so the Dialog edits and the Text
    // edits each start from the unchanged script.
    auto entry = store.write("/bench/dialog/script.pk", text);
    auto shared = pellock::session::Session<Document>::open_entry(entry);
    auto text_entry = store.write("/bench/dialog/script.txt", text);
    auto plain = pellock::session::Session<praxel::document::PlainText>::open_entry(text_entry);
    if (!shared || !plain) return 1;
    // About the middle of the script: 20 of 40 sections, 25 of 50 boxes.
    const std::size_t section = 20, box = 25, row_index = 1;
    std::vector<double> dialog_times, text_times;
    std::vector<double> stage_times[3];
    // Returns the milliseconds since `t` and moves `t` on to now, so successive calls cut one
    // keystroke into adjoining stages.
    auto lap = [](Clock::time_point& t) {
        auto now = Clock::now();
        double ms = std::chrono::duration<double, std::milli>(now - t).count();
        t = now;
        return ms;
    };
    const std::size_t text_at = text.size() / 2;
    const std::size_t edits = 1000;
    malloc_trim(0);
    // The heap is read just before and just after the Dialog edits, which keeps the Text tool's
    // loop out of the growth. The four timing vectors do grow in between, by about 8 KB each.
    const std::size_t heap_before = mallinfo2().uordblks;
    for (std::size_t i = 0; i < edits; ++i) {
        auto t0 = Clock::now();
        auto t = t0;
        // Looked up again for every keystroke, and used only before the edit, which may replace
        // the block it points to.
        const auto* b = shared->value().block_at(std::vector<std::size_t>{section}, box);
        // The action carries the whole new row, not just the letter. Letters run from a to z and
        // start again at i = 26, and the row ends up 1,000 characters longer.
        std::string typed = b->row_text(row_index).value_or("") + static_cast<char>('a' + i % 26);
        // The tool's own path: the edit, then its undo step made from the lines it touched.
        dialog_editor::actions::apply_as_step(*shared, Action{Action::SetContent{{section}, box, row_index, std::move(typed)}});
        stage_times[0].push_back(lap(t));
        // The entry takes the text the edit owes it, as when another pane looks.
        (void)shared->handle()->version();
        stage_times[1].push_back(lap(t));
        sink += settings.unknown_event_lines(shared->value()).size();
        stage_times[2].push_back(lap(t));
        dialog_times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    const std::size_t heap_after = mallinfo2().uordblks;
    for (std::size_t i = 0; i < edits; ++i) {
        auto t0 = Clock::now();
        const char typed = static_cast<char>('a' + i % 26);
        // Each letter goes in right after the one before, as in typing. Asking for the version
        // afterwards makes this side pay for publishing too, like the Dialog loop.
        plain->edit([&](praxel::document::PlainText& value) { value.text.insert(text_at + i, std::string_view(&typed, 1)); });
        (void)plain->handle()->version();
        text_times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    const double dialog_p95 = percentile(dialog_times, 0.95);
    const double text_p95 = percentile(text_times, 0.95);
    fmt::print("anchor: Text tool keystroke and undo step p95 {:.3f} ms (median {:.3f})\n", text_p95,
               percentile(text_times, 0.5));
    // Two limits must both hold: three times the Text tool's p95, and 5 ms whatever the anchor
    // took.
    row("keystroke: edit, undo step, publish, event check p95", dialog_p95, "ms", dialog_p95 / text_p95, "<= 3, <= 5 ms",
        dialog_p95 <= 3 * text_p95 && dialog_p95 <= 5);
    fmt::print("{:<52} {:>9.3f} ms\n", "keystroke median", percentile(dialog_times, 0.5));
    // Each stage's percentiles are taken on their own samples, so they need not add up to the
    // keystroke's figures.
    fmt::print("  stages, median / p95 ms: edit with its undo step {:.3f} / {:.3f}, publish {:.3f} / {:.3f}, "
               "event check {:.3f} / {:.3f}\n",
               percentile(stage_times[0], 0.5), percentile(stage_times[0], 0.95), percentile(stage_times[1], 0.5),
               percentile(stage_times[1], 0.95), percentile(stage_times[2], 0.5), percentile(stage_times[2], 0.95));
    // The sizes are unsigned, so a heap that shrank is counted as no growth instead of wrapping to
    // a huge number.
    const double growth = static_cast<double>(heap_after > heap_before ? heap_after - heap_before : 0);
    row("heap growth after 1,000 edits", growth / 1e6, "MB", growth / static_cast<double>(text.size()), "<= 20",
        growth <= 20 * static_cast<double>(text.size()));
    // One entry more than the number of edits: every keystroke must have made its own undo step.
    // If steps were merged, the time and heap figures would not describe 1,000 of them.
    if (shared->document().history.size() != edits + 1) {
        std::fprintf(stderr, "expected %zu undo steps, found %zu\n", edits + 1, shared->document().history.size());
        return 1;
    }

    // Preview replay over a 2,000-step section: 1,500 spoken lines and 500 events.
    std::string scene = "# Scene\n";
    std::mt19937 rng(3);
    // Each box gives three spoken lines and one event, so 500 boxes make the 2,000 steps.
    for (int b = 0; b < 500; ++b) {
        scene += fmt::format("\n{}: {}\n{}\n{}\n- {}\n", speakers[b % 5], sentence(rng, 30), sentence(rng, 30),
                             sentence(rng, 30), events[b % std::size(events)]);
    }
    Document scene_doc = Document::from_source(scene);
    dialog_editor::player::Player player;
    player.load(scene_doc.sections[0].blocks);
    // Plays the section through to its end. The cap, five times the steps expected, stops the loop
    // if the player never finishes.
    for (std::size_t i = 0; i < 10000 && !player.finished; ++i) player.advance();
    player.back();
    const auto steps = player.steps_so_far();
    // Collecting the steps is timed here and in the anchor loop alike, so the ratio compares like
    // with like.
    const double replay_ms = best_ms(21, [&] { settings.replay(player.steps_so_far()); });
    const double loop_ms = best_ms(21, [&] {
        for (const auto* s : player.steps_so_far()) sink += s->kind.index();
    });
    fmt::print("anchor: plain loop over {} steps {:.4f} ms\n", steps.size(), loop_ms);
    // Only the 1 ms limit decides this goal; the ratio to the plain loop is shown for information.
    row("preview replay", replay_ms, "ms", replay_ms / loop_ms, "<= 1 ms", replay_ms <= 1);
    // Goes to stderr, which keeps this number out of the report on stdout.
    std::fprintf(stderr, "%zu\n", sink % 7);
    return 0;
}
