// Open, one typical edit and save of every document kind at 1x, 10x, 100x, 1,000x and 10,000x the
// example project's document (bench/support/scaled.h), each beside the nearest outside work on
// the same bytes, measured in the same run:
//   open:  the document read from its file, against splitting the same bytes into lines and
//          words held as strings (a plain line tokenizer);
//   edit:  one change through the document's own edit path with its undo step (named per kind),
//          best of several, each a different change;
//   save:  the document written to its file, against writing the same bytes atomically;
// and whether a save right after the open writes the input back unchanged (else its digest, to
// compare runs before and after a change); and what 100 more edits with their undo steps add to the
// heap, against the file's bytes (goal: at most 2x the document).
// Goals, printed with each kind: open time per byte at 10,000x at most 2x that at 100x (linear),
// and an edit at 10,000x at most 2x an edit at 1x plus the save of what changed (an edit costs what
// it changes); a change of one line saves that line, so the edit's own goal is 2x.
//
// Usage: sizes_bench [largest multiple (default 10000)] [kind...]
#include "bench/support/heap.h"
#include "bench/support/scaled.h"
#include "bench/support/timing.h"

#include "base/allocator.h"
#include "base/files.h"
#include "dialog/dialog_editor/editor.h"
#include "dialog/novel_settings/report.h"
#include "documents/document.h"
#include "documents/session.h"
#include "documents/store.h"
#include "documents/write_atomic.h"
#include "particles/effect.h"
#include "scene/scene_editor/scene_document.h"
#include "shapes/draw_tool/drawing.h"
#include "shapes/shape_tool/document.h"
#include "song_editor/io.h"
#include "song_editor/lib.h"
#include "story_graph/braidline_editor_core/editor.h"
#include "text_tools/gui/plain_text.h"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <malloc.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using bench_support::heap_in_use;

namespace fs = std::filesystem;
namespace scaled = bench_support::scaled;
using bench_support::best_ms;

std::size_t sink = 0;

// The outside anchor of an open: every line and every word of it as an owned string.
void tokenize(std::string_view text) {
    std::vector<std::vector<std::string>> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        auto& words = lines.emplace_back();
        std::size_t w = 0;
        while (w < line.size()) {
            while (w < line.size() && (line[w] == ' ' || line[w] == '\t'))
                ++w;
            std::size_t e = w;
            while (e < line.size() && line[e] != ' ' && line[e] != '\t')
                ++e;
            if (e > w) words.emplace_back(line.substr(w, e - w));
            w = e;
        }
        at = end + 1;
    }
    sink += lines.size();
}

struct Figures {
    std::size_t n = 0, bytes = 0;
    double open = 0, edit = 0, save = 0, tokenize = 0, write = 0;
    // What 100 edits with their undo steps added to the heap, in the file's bytes.
    double history = 0;
    std::string round_trip = "unread";
};

std::uint64_t fnv(std::string_view bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

// One kind: `open` reads the file into a live tool state, `edit(state, i)` makes the i-th change with
// its undo step, `save(state)` writes it back.
template <class State> struct Kind {
    const char* name;
    const char* edit_name;
    std::function<std::string(std::size_t)> text;
    std::function<State(const fs::path&)> open;
    std::function<void(State&, int)> edit;
    std::function<void(State&)> save;
};

fs::path folder;

template <class State> void run(const Kind<State>& kind, const std::vector<std::size_t>& sizes) {
    std::vector<Figures> rows;
    for (std::size_t n : sizes) {
        Figures f;
        f.n = n;
        const std::string text = kind.text(n);
        f.bytes = text.size();
        const fs::path file = folder / fmt::format("{}_{}x", kind.name, n);
        if (!pellock::write_atomic(file, text)) std::exit(1);
        const int runs = n >= 10000 ? 3 : n >= 1000 ? 5 : 9;
        f.open = best_ms(runs, [&] { (void)kind.open(file); });
        f.tokenize = best_ms(runs, [&] { tokenize(text); });
        const fs::path copy = folder / fmt::format("{}_{}x.copy", kind.name, n);
        f.write = best_ms(runs, [&] {
            if (!pellock::write_atomic(copy, text)) std::exit(1);
        });
        State state = kind.open(file);
        // What a save right after the open writes: the input itself, or the digest of the text it
        // became, to compare runs before and after a change.
        kind.save(state);
        if (auto saved = base::read_file(file); saved && *saved == text)
            f.round_trip = "same";
        else if (saved)
            f.round_trip = fmt::format("{:016x}", fnv(*saved));
        int i = 0;
        kind.edit(state, i++); // warm
        f.edit = best_ms(runs + 4, [&] { kind.edit(state, i++); });
        f.save = best_ms(runs, [&] { kind.save(state); });
        const std::size_t heap_before = heap_in_use();
        for (int k = 0; k < 100; ++k)
            kind.edit(state, i++);
        const std::size_t heap_after = heap_in_use();
        f.history = heap_after > heap_before ? double(heap_after - heap_before) / double(f.bytes) : 0;
        rows.push_back(f);
        std::error_code ignored;
        fs::remove(file, ignored);
        fs::remove(copy, ignored);
    }
    fmt::print("\n{} (edit: {})\n", kind.name, kind.edit_name);
    fmt::print("  {:>6} {:>10} {:>10} {:>8} {:>10} {:>8} {:>10} {:>9} {:>8} {:>9}  {}\n", "size", "bytes",
               "open ms", "x tok", "edit ms", "save ms", "x write", "open ns/B", "edit/1x", "100 undo",
               "saved after open");
    for (const Figures& f : rows) {
        fmt::print("  {:>5}x {:>10} {:>10.3f} {:>8.1f} {:>10.4f} {:>8.3f} {:>10.1f} {:>9.1f} {:>8.1f} {:>8.2f}x  {}\n",
                   f.n, f.bytes, f.open, f.open / f.tokenize, f.edit, f.save, f.save / f.write,
                   f.open * 1e6 / double(f.bytes), f.edit / rows.front().edit, f.history, f.round_trip);
    }
    auto at = [&](std::size_t n) -> const Figures* {
        for (const Figures& f : rows)
            if (f.n == n) return &f;
        return nullptr;
    };
    const Figures *hundred = at(100), *top = &rows.back(), *one = at(1);
    if (hundred && top->n > 100 && one) {
        const double linear = (top->open / double(top->bytes)) / (hundred->open / double(hundred->bytes));
        const double save_linear =
            (top->save / double(top->bytes)) / (hundred->save / double(hundred->bytes));
        const double edit = top->edit / one->edit;
        auto met = [](bool ok) { return ok ? "met" : "NOT MET"; };
        fmt::print(
            "  open per byte {}x / 100x: {:.2f} (goal <= 2: {}); save per byte: {:.2f} (goal <= 2: {}); "
            "edit {}x / 1x: {:.1f} (goal <= 2: {}); 100 undo steps at {}x: {:.2f}x the file (goal <= 2: {})\n",
            top->n, linear, met(linear <= 2), save_linear, met(save_linear <= 2), top->n, edit,
            met(edit <= 2), top->n, top->history, met(top->history <= 2));
    }
}

template <class T> pellock::Document<T> open_document(const fs::path& file) {
    auto doc = pellock::Document<T>::open(file);
    if (!doc) {
        fmt::print(stderr, "{} does not open\n", file.string());
        std::exit(1);
    }
    return std::move(*doc);
}

template <class T> void save_document(pellock::Document<T>& doc) {
    if (!doc.save()) std::exit(1);
    sink += doc.is_modified();
}

struct DialogState {
    std::unique_ptr<pellock::store::DocumentStore> store = std::make_unique<pellock::store::DocumentStore>();
    std::unique_ptr<dialog_editor::DialogEditor> editor = std::make_unique<dialog_editor::DialogEditor>();
};

// A document bound to the store, as the tools hold it.
template <class T> struct BoundState {
    std::unique_ptr<pellock::store::DocumentStore> store = std::make_unique<pellock::store::DocumentStore>();
    std::optional<pellock::session::Session<T>> session;
};

template <class T> BoundState<T> open_bound(const fs::path& file) {
    BoundState<T> state;
    auto text = base::read_file(file);
    if (!text) std::exit(1);
    auto opened = pellock::session::Session<T>::open(*state.store, file, std::move(*text));
    if (!opened) std::exit(1);
    state.session.emplace(std::move(*opened));
    return state;
}

template <class T> void save_bound(BoundState<T>& state) {
    if (!state.session->save()) std::exit(1);
}

// The Song tool as the workspace holds it, without audio output or a control socket.
struct SongState {
    std::unique_ptr<melvarn::App> app = std::make_unique<melvarn::App>(melvarn::App::Services{false, false});
};

struct StoryState {
    std::unique_ptr<braidline_editor_core::editor::Editor> editor =
        std::make_unique<braidline_editor_core::editor::Editor>();
};

} // namespace

int main(int argc, char** argv) {
    base::tune_allocator(); // as the program does
    (void)novel_settings::set_report_sink([](std::string_view) {});
    const std::size_t largest = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000;
    std::vector<std::string> only(argv + std::min(argc, 2), argv + argc);
    auto wanted = [&](std::string_view name) {
        return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
    };
    std::vector<std::size_t> sizes;
    for (std::size_t n = 1; n <= largest; n *= 10)
        sizes.push_back(n);
    std::string pattern = (fs::temp_directory_path() / "sizes-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    folder = pattern;
    fmt::print("sizes bench: open, edit and save at {} multiples of the example; load {}\n", sizes.size(),
               [] {
                   double load[1] = {0};
                   return getloadavg(load, 1) == 1 ? fmt::format("{:.1f}", load[0]) : std::string("unknown");
               }());

    if (wanted("text")) {
        using praxel::document::PlainText;
        run(
            Kind<pellock::Document<PlainText>>{
                "text", "a letter typed in the middle", scaled::text, open_document<PlainText>,
                [](auto& doc, int i) {
                    const std::size_t at = doc.value.text.size() / 2;
                    // The text widget knows where it typed.
                    doc.change_at(pellock::history::TextStep::Span{at, doc.value.text.size() - at});
                    const char typed = char('a' + i % 26);
                    doc.value.text.insert(at, std::string_view(&typed, 1));
                    doc.commit();
                },
                save_document<PlainText>},
            sizes);
    }
    if (wanted("particle")) {
        using simple_particles::effect::ParticleEffect;
        run(Kind<pellock::Document<ParticleEffect>>{"particle", "one size key moved", scaled::particle,
                                                    open_document<ParticleEffect>,
                                                    [](auto& doc, int i) {
                                                        auto& keys = doc.value.size.keys;
                                                        const std::size_t mid = keys.size() / 2;
                                                        // The curve editor's drag knows its key.
                                                        doc.change_at(simple_particles::effect::EffectHint{
                                                            mid, keys.size() - mid - 1,
                                                            doc.value.color.stops.size(), 0, false});
                                                        keys[mid].second = 0.5f + 0.001f * float(i % 100);
                                                        doc.commit();
                                                    },
                                                    save_document<ParticleEffect>},
            sizes);
    }
    if (wanted("shapes")) {
        using shape_editor::document::ShapesDocument;
        run(Kind<pellock::Document<ShapesDocument>>{"shapes", "one point moved", scaled::shapes,
                                                    open_document<ShapesDocument>,
                                                    [](auto& doc, int i) {
                                                        auto& points = doc.value.shapes.points;
                                                        const std::size_t mid = points.size() / 2;
                                                        // The point drag knows its point.
                                                        doc.change_at(shape_editor::document::ShapesHint{
                                                            mid, points.size() - mid - 1});
                                                        points.value_at(mid).x += 0.5f + float(i % 7);
                                                        doc.commit();
                                                    },
                                                    save_document<ShapesDocument>},
            sizes);
    }
    if (wanted("drawing")) {
        using vector_draw::stroke::Drawing;
        run(Kind<pellock::Document<Drawing>>{"drawing", "one stroke recoloured", scaled::drawing,
                                             open_document<Drawing>,
                                             [](auto& doc, int i) {
                                                 auto& strokes = doc.value.strokes;
                                                 auto changed =
                                                     std::make_shared<vector_draw::stroke::FinishedStroke>(
                                                         *strokes[strokes.size() / 2]);
                                                 changed->passes = 1 + std::uint32_t(i % 5);
                                                 const std::size_t mid = strokes.size() / 2;
                                                 // The tool's edit knows the stroke it replaces.
                                                 doc.change_at(vector_draw::stroke::DrawingHint{
                                                     mid, strokes.size() - mid - 1});
                                                 strokes[mid] = std::move(changed);
                                                 doc.commit();
                                             },
                                             save_document<Drawing>},
            sizes);
    }
    if (wanted("mesh")) {
        using scene_editor::scene_document::SceneDocument;
        run(Kind<pellock::Document<SceneDocument>>{"mesh", "one object moved", scaled::mesh,
                                                   open_document<SceneDocument>,
                                                   [](auto& doc, int i) {
                                                       auto& objects = doc.value.document.scenes[0].objects;
                                                       const std::size_t mid = objects.size() / 2;
                                                       // The inspector's edit knows its object.
                                                       doc.change_at(scene_editor::scene_document::SceneHint{
                                                           0, mid, objects.size() - mid - 1});
                                                       objects.edit(mid).transform.translation[0] +=
                                                           1.0f + float(i % 3);
                                                       doc.commit();
                                                   },
                                                   save_document<SceneDocument>},
            sizes);
    }
    if (wanted("drag")) {
        using scene_editor::scene_document::SceneDocument;
        using Bound = BoundState<SceneDocument>;
        run(Kind<Bound>{"drag", "a mesh object dragged: 20 moves, then one commit, bound to the store",
                        scaled::mesh, open_bound<SceneDocument>,
                        [](Bound& s, int i) {
                            const std::size_t mid = s.session->value().document.scenes[0].objects.size() / 2;
                            for (int move = 0; move < 20; ++move) {
                                const std::size_t after =
                                    s.session->value().document.scenes[0].objects.size() - mid - 1;
                                s.session->change_at(
                                    scene_editor::scene_document::SceneHint{0, mid, after},
                                    [&](SceneDocument& d) {
                                        d.document.scenes[0].objects.edit(mid).transform.translation[1] +=
                                            0.25f + float(i % 3);
                                    });
                            }
                            s.session->commit();
                        },
                        save_bound<SceneDocument>},
            sizes);
    }
    if (wanted("track")) {
        run(Kind<SongState>{"track", "a note moved on the sheet (the Song tool's edit, with its undo step)",
                            scaled::track,
                            [](const fs::path& file) {
                                SongState s;
                                melvarn::io::load_path(*s.app, file);
                                if (!s.app->live.path()) std::exit(1);
                                return s;
                            },
                            [](SongState& s, int i) {
                                melvarn::App& app = *s.app;
                                // One frame: its baseline, the sheet's move and the commit that
                                // makes the move an undo step.
                                app.begin_undo_frame(false);
                                const std::size_t mid = app.song().layers.size() / 2;
                                app.sheet_move_note_start(mid, 1, float(i % 24), 1);
                                app.commit_undo_frame(false);
                            },
                            [](SongState& s) {
                                if (!melvarn::io::save_to(*s.app, *s.app->live.path())) std::exit(1);
                            }},
            sizes);
    }
    if (wanted("dialog")) {
        run(Kind<DialogState>{"dialog", "a row retyped (the Dialogue pane's keystroke)", scaled::dialog,
                              [](const fs::path& file) {
                                  DialogState s;
                                  s.editor->hosted = true;
                                  s.editor->open(file, *s.store);
                                  return s;
                              },
                              [](DialogState& s, int i) {
                                  const std::size_t mid = s.editor->document.value().sections.size() / 2;
                                  s.editor->apply({dialog_editor::actions::Action::SetContent{
                                      {mid}, 0, 1, fmt::format("It was still warm {}.", i)}});
                              },
                              [](DialogState& s) {
                                  if (!s.editor->save_with_store(*s.editor->document.path(), *s.store))
                                      std::exit(1);
                              }},
            sizes);
    }
    if (wanted("story")) {
        run(Kind<StoryState>{"story", "an aspect renamed (the outline's edit, with its undo snapshot)",
                             scaled::story,
                             [](const fs::path& file) {
                                 StoryState s;
                                 if (!s.editor->open_path(file)) std::exit(1);
                                 return s;
                             },
                             [](StoryState& s, int i) {
                                 const std::uint64_t mid = s.editor->graph().aspects.size() / 2;
                                 (void)s.editor->rename_aspect(mid, fmt::format("renamed{}", i));
                             },
                             [](StoryState& s) {
                                 if (!s.editor->save_to(*s.editor->document.path())) std::exit(1);
                             }},
            sizes);
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return sink == 0 ? 1 : 0;
}
