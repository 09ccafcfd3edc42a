#include "story_graph/braidline_editor_core/editor.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <tuple>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "base/files.h"
#include "base/unicode.h"
#include "story_graph/braidline_editor_core/files.h"
#include "story_graph/braidline_editor_core/layout.h"
#include "story_graph/braidline_parser/braidline_parser.h"
#include "story_graph/spaced_line_editing/spaced_line_editing.h"
#include "text_tools/core/completion.h"

namespace braidline_editor_core::editor {

using graph::SelectionKind;
using line_editing::TextLine;
using spaced_line_editing::SingleWhitespaceEditAction;

namespace {

std::vector<SelectionIndex> sorted(const Selection& selection) {
    std::vector<SelectionIndex> out(selection.begin(), selection.end());
    std::sort(out.begin(), out.end());
    return out;
}

// Names follow the story text's rule; characters outside it would make the saved file unreadable.
std::string name_only(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    while (auto c = base::next_char(text, pos)) {
        std::string one = base::to_utf8(*c);
        if (!braidline_parser::invalid_name_character(one)) out += one;
    }
    return out;
}

template <class F> std::string open_error_text(const F& error) {
    if (auto* parse = error.parse_error()) return parse->message;
    return error.debug();
}

std::string open_error_text(const graph::LoadError& error) {
    return error.message;
}

undo::Reach events_reach(const Graph& graph, const std::vector<std::uint64_t>& events) {
    undo::Reach reach;
    for (auto e : events)
        reach.event(graph, e);
    return reach;
}

// An aspect picked in the outline: an existing one is only read, a new one is added.
undo::Reach picked_aspect(undo::Reach reach, const Graph& graph, const outline::Pick& aspect) {
    if (std::holds_alternative<outline::Pick::New>(aspect.value)) reach.new_aspects(graph);
    return reach;
}

} // namespace

Editor Editor::create(std::unique_ptr<dialog_provider::DialogProvider> dialogs, float width, float height) {
    Editor editor;
    editor.dialogs = std::move(dialogs);
    editor.viewport = {width, height};
    return editor;
}

// ---- files --------------------------------------------------------------------------------------

void Editor::reset() {
    selection.clear();
    drag.reset();
    history.undo.clear();
    history.redo.clear();
    refused_note_.clear();
    search.update_results(graph());
}

void Editor::adopt(StorySession next) {
    open_error_.clear();
    document = std::move(next);
    document.keep_no_snapshots();
    reset();
    // Another document is shown fitted, not through the view left by the last one (zoomed out
    // that far, a new story is a dot); a big one from its start, where it reads.
    zoom_to_fit(Fit::Readable);
}

void Editor::open() {
    if (auto path = dialogs->pick_open()) open_path(*path);
}

bool Editor::open_path(const std::filesystem::path& path, pellock::store::DocumentStore* store) {
    // Every way an open fails keeps its words for the status and logs them.
    auto fail = [this](std::string_view reason) {
        open_error_ = fmt::format("Open failed: {}", reason);
        fmt::print(stderr, "{}\n", open_error_);
        return false;
    };
    // A second open waits for the first, so the entries are bound in the order they were asked for.
    // One read while the shown story was edited is given up: the workspace asked about those
    // edits before this open.
    finish_opening(true);
    waiting_.reset();
    if (!store) {
        auto opened = StorySession::open_file(path);
        if (!opened) return fail(open_error_text(opened.error()));
        adopt(std::move(*opened));
        return true;
    }
    auto size_of = [](const std::filesystem::path& p) {
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(p, ec);
        return ec ? std::uintmax_t{0} : size;
    };
    std::uintmax_t bytes = size_of(path);
    for (const auto& companion : files::companion_paths(path))
        bytes += size_of(companion);
    if (bytes >= worker_bytes) {
        open_error_.clear();
        opening_.emplace(Opening{base::Worker<Loaded>::start([path] {
                                     Loaded loaded;
                                     auto text = base::read_regular_file(path);
                                     if (!text) {
                                         loaded.failure = text.error();
                                         return loaded;
                                     }
                                     auto document = StoryDocument::loaded_from(*text, path);
                                     if (!document)
                                         loaded.failure = open_error_text(document.error());
                                     else
                                         loaded.document.emplace(std::move(*document));
                                     loaded.text = std::move(*text);
                                     return loaded;
                                 }),
                                 path, store, edits_});
        return true;
    }
    auto text = base::read_regular_file(path);
    if (!text) return fail(text.error());
    auto opened = StorySession::open(*store, path, std::move(*text), &document);
    if (!opened) return fail(open_error_text(opened.error()));
    adopt(std::move(*opened));
    return true;
}

void Editor::finish_opening(bool wait) {
    if (!opening_ || (!wait && !opening_->loaded.ready())) return;
    Opening opening = std::move(*opening_);
    opening_.reset();
    Loaded loaded = opening.loaded.take();
    if (loaded.failure) {
        open_error_ = fmt::format("Open failed: {}", *loaded.failure);
        fmt::print(stderr, "{}\n", open_error_);
        return;
    }
    // Typing into the story shown while the other was read must not vanish with it.
    if (edits_ != opening.edits && is_modified()) {
        waiting_.emplace(Waiting{std::move(loaded), std::move(opening.path), opening.store});
        return;
    }
    adopt_loaded(std::move(loaded), opening.path, *opening.store);
}

void Editor::take_waiting_open() {
    if (!waiting_) return;
    Waiting waiting = std::move(*waiting_);
    waiting_.reset();
    adopt_loaded(std::move(waiting.loaded), waiting.path, *waiting.store);
}

void Editor::drop_waiting_open() { waiting_.reset(); }

Editor::WaitingSave Editor::save_for_waiting_open() {
    if (!document.save_path()) return WaitingSave::NeedsPlace;
    if (!save()) return WaitingSave::Failed;
    take_waiting_open();
    return WaitingSave::Saved;
}

void Editor::adopt_loaded(Loaded loaded, const std::filesystem::path& path, pellock::store::DocumentStore& store) {
    // A pane's own unsaved text of the file wins over what was read: that text is loaded here,
    // as an open without a worker would.
    if (store.keeps_own_text(path)) {
        auto opened = StorySession::open(store, path, std::move(loaded.text), &document);
        if (!opened) {
            open_error_ = fmt::format("Open failed: {}", open_error_text(opened.error()));
            fmt::print(stderr, "{}\n", open_error_);
            return;
        }
        adopt(std::move(*opened));
        return;
    }
    // The worker's graph lies in its thread's own heap among what the reading freed: a copy made
    // here is laid out anew in the window's heap, and the other is let go whole.
    Graph& value = loaded.document->value;
    value = Graph(std::as_const(value));
    // The entry and the disk checks share the text read.
    auto on_disk = std::make_shared<std::string>(std::move(loaded.text));
    pellock::store::DocHandle entry = document.entry_for(store, path, on_disk);
    const std::uint64_t version = entry.version();
    adopt(StorySession::opened(std::move(entry), version, std::move(*loaded.document), std::move(on_disk)));
}

void Editor::reload() {
    if (reload_asks && is_modified()) {
        if (auto path = document.path()) open_request = quorlin::files::open_here(*path, true);
        return;
    }
    reload_now();
}

void Editor::reload_now() {
    finish_opening(true);
    if (!document.path()) return;
    if (!document.take_outside()) {
        auto reread = StoryDocument::open(*document.path());
        fmt::print(stderr, "Reload failed: {}\n",
                   reread ? std::string("the shared text does not read") : open_error_text(reread.error()));
        return;
    }
    reset();
}

void Editor::new_document() {
    if (is_modified() && !dialogs->confirm_discard()) return;
    // The new story is the last thing asked for: a story still being read is not shown after it.
    opening_.reset();
    waiting_.reset();
    adopt(StorySession(StoryDocument(Graph{})));
}

bool Editor::save_document(const std::optional<std::filesystem::path>& target,
                           pellock::store::DocumentStore* store) {
    // A save is of the story shown, whose file the workspace names and saves to: a story still
    // being read is taken after it.
    // Until the user answers an outside change that did not merge, no save writes over it.
    if (has_conflict()) {
        fmt::print(stderr, "Save failed: the file changed on disk; reload it or overwrite it first\n");
        return false;
    }
    // A story that would not read back is never written. The reader's lists refuse exactly what
    // its model does, without the model's per-event sets, which grow with every other event.
    std::string text = graph().store();
    if (auto check = braidline_parser::parse_braidline_lists(text); !check) {
        fmt::print(stderr, "Save failed: {}\n", check.error().to_string());
        return false;
    }
    // The steps are this editor's own (also for the first, untitled story).
    document.keep_no_snapshots();
    auto saved = target ? document.save_as(*target, store) : document.save();
    if (!saved) {
        if (saved.error().kind == pellock::SaveError::Kind::Conflict)
            fmt::print(stderr, "Save failed: the file changed on disk; reload it or overwrite it first\n");
        else
            fmt::print(stderr, "Save failed: {}\n", saved.error().text());
        return false;
    }
    return true;
}

bool Editor::save() {
    if (!document.save_path()) return save_as();
    return save_document(std::nullopt, nullptr);
}

bool Editor::save_as() {
    auto path = dialogs->pick_save();
    if (!path) {
        if (!document.save_path()) fmt::print(stderr, "Save failed: document has no path\n");
        return false;
    }
    return save_document(*path, nullptr);
}

bool Editor::save_to(const std::filesystem::path& path, pellock::store::DocumentStore* store) {
    return save_document(path, store);
}

bool Editor::confirm_quit() {
    return !is_modified() || dialogs->confirm_discard();
}

void Editor::carry_unsaved_layout(const Graph& ours) {
    // Positions and wiring made since the last save follow their event key and aspect name.
    std::unordered_map<std::string, std::vector<std::uint64_t>> our_events;
    for (std::uint64_t e = 0; e < ours.events.size(); ++e)
        our_events[files::event_layout_key(ours.events, e)].push_back(e);
    std::unordered_map<std::string, std::size_t> seen;
    change([&](Graph& merged) {
        for (std::uint64_t e = 0; e < merged.events.size(); ++e) {
            std::string key = files::event_layout_key(merged.events, e);
            auto it = our_events.find(key);
            std::size_t k = seen[key]++;
            if (it == our_events.end() || k >= it->second.size()) continue;
            std::uint64_t o = it->second[k];
            auto& positions = merged.events[e].positions;
            for (std::size_t n = 0; n < positions.size() && n < ours.events[o].positions.size(); ++n)
                positions[n] = ours.events[o].positions[n];
            if (o < ours.wiring.size()) merged.event_wiring_mut(e) = ours.wiring[o];
        }
        for (auto& aspect : merged.aspects) {
            for (const auto& mine : ours.aspects) {
                if (mine.name.text() != aspect.name.text()) continue;
                for (std::size_t v = 0; v < aspect.values.size() && v < mine.values.size(); ++v)
                    aspect.values[v].position = mine.values[v].position;
                break;
            }
        }
        merged.idle = ours.idle;
    });
}

void Editor::poll() {
    finish_opening(false);
    // The shown story's edits were saved (or undone): the story read meanwhile is taken now.
    if (waiting_ && !is_modified()) take_waiting_open();
    using pellock::session::Polled;
    const Polled polled = document.poll();
    if (polled == Polled::Reloaded) {
        reset();
        return;
    }
    // An outside change under unsaved edits stays a question, as in every tool: the user chooses
    // to reload, merge or overwrite.
}

bool Editor::resolve_conflict_by_merge() {
    if (question() != Question::Conflict) return false;
    Graph ours = graph();
    auto before = snapshot(undo::UndoKind{}, undo::Reach::whole());
    if (!document.merge_outside()) return false;
    // One step back to this side's graph, made before the layout is carried over, which it covers.
    push_snapshot(std::move(before));
    carry_unsaved_layout(ours);
    search.update_results(graph());
    return true;
}

void Editor::resolve_conflict_by_reload() {
    if (!document.take_outside()) {
        fmt::print(stderr, "Reload failed: {}\n", document.refusal().value_or("the file cannot be read"));
        return;
    }
    reset();
}

bool Editor::resolve_conflict_by_overwrite() {
    document.keep_mine();
    return save();
}

// ---- view ---------------------------------------------------------------------------------------

void Editor::set_cursor(float x, float y) {
    cursor = {x - viewport[0] / 2, y - viewport[1] / 2};
    gesture_step();
}

void Editor::pan_by(Point delta) {
    pan = {pan[0] + delta[0], pan[1] + delta[1]};
}

void Editor::zoom_by(float factor) {
    // Bounded, so the world point under the cursor never becomes NaN.
    float next = std::clamp(zoom * factor, min_zoom, max_zoom);
    if (!std::isfinite(next)) return;
    factor = next / zoom;
    zoom = next;
    pan = {factor * (pan[0] - cursor[0]) + cursor[0], factor * (pan[1] - cursor[1]) + cursor[1]};
}

void Editor::resize(float width, float height) {
    // A view as the last fit left it shows the story fitted to the new size.
    if (fitted_view && fitted_view->first == zoom && fitted_view->second == pan && width > 0 && height > 0) {
        viewport = {width, height};
        zoom_to_fit(fitted_how);
        return;
    }
    float old = std::min(viewport[0], viewport[1]);
    float now = std::min(width, height);
    if (old > 0 && now > 0) {
        float s = now / old;
        zoom = std::clamp(zoom * s, min_zoom, max_zoom);
        pan = {pan[0] * s, pan[1] * s};
    }
    viewport = {width, height};
}

void Editor::zoom_to_fit(Fit how) {
    bool any = false;
    Point lo{0, 0}, hi{0, 0};
    auto take = [&](const Point& p) {
        if (!any) lo = hi = p;
        lo = {std::min(lo[0], p[0]), std::min(lo[1], p[1])};
        hi = {std::max(hi[0], p[0]), std::max(hi[1], p[1])};
        any = true;
    };
    for (const auto& e : graph().events)
        for (const auto& p : e.positions) take(p);
    for (const auto& a : graph().aspects)
        for (const auto& v : a.values) take(v.position);
    fitted_how = how;
    if (!any) {
        zoom = 1;
        pan = {0, 0};
        return;
    }
    // The story fitted into the view less `left` at its left and `top` at its top, centred there.
    const float w = hi[0] - lo[0] + 192, h = hi[1] - lo[1] + 192;
    auto fit_in = [&](float left, float top) {
        const float z = std::clamp(std::min({(viewport[0] - left) / w, (viewport[1] - top) / h, 2.0f}), min_zoom, max_zoom);
        return std::pair{z, Point{-(lo[0] + hi[0]) / 2 * z + left / 2, -(lo[1] + hi[1]) / 2 * z + top / 2}};
    };
    auto [fitted_zoom, fitted_pan] = fit_in(0, 0);
    // The corner the tab draws over: where the fitted nodes (with the fit's margin) reach under it,
    // they go below it or right of it, whichever is the larger fit.
    const float cw = std::clamp(fit_corner[0], 0.0f, viewport[0] / 2), ch = std::clamp(fit_corner[1], 0.0f, viewport[1] / 2);
    const float reach_left = (lo[0] - 96) * fitted_zoom + fitted_pan[0], reach_top = (lo[1] - 96) * fitted_zoom + fitted_pan[1];
    if (cw > 0 && ch > 0 && reach_left < -viewport[0] / 2 + cw && reach_top < -viewport[1] / 2 + ch) {
        const auto below = fit_in(0, ch), beside = fit_in(cw, 0);
        std::tie(fitted_zoom, fitted_pan) = below.first >= beside.first ? below : beside;
    }
    zoom = fitted_zoom;
    pan = fitted_pan;
    const float inset = ch;
    if (how == Fit::Readable && zoom < readable_zoom && viewport[0] > 0 && viewport[1] > 0) {
        // A story too big to show whole at a size one can read: as much of it as reads, from its
        // start (the top, and the left when it is wider than the view too), not every node a dot.
        zoom = readable_zoom;
        const float margin = 96 * zoom;
        pan = {-(lo[0] + hi[0]) / 2 * zoom, -viewport[1] / 2 + inset + margin - lo[1] * zoom};
        if ((hi[0] - lo[0]) * zoom + 2 * margin > viewport[0]) pan[0] = -viewport[0] / 2 + margin - lo[0] * zoom;
    }
    fitted_view = std::pair{zoom, pan};
}

Point Editor::world_cursor() const {
    return {(cursor[0] - pan[0]) / zoom, (cursor[1] - pan[1]) / zoom};
}

Point Editor::snapped(Point p) const {
    if (!snap) return p;
    return {std::round(p[0] / grid) * grid, std::round(p[1] / grid) * grid};
}

Point Editor::snapped_world_cursor() const {
    return snapped(world_cursor());
}

// ---- selection ----------------------------------------------------------------------------------

void Editor::select_all() {
    if (view_mode == 0 || view_mode == 2)
        for (auto n : graph().indices(SelectionKind::Event)) selection.insert(n);
    if (view_mode == 0 || view_mode == 1)
        for (auto n : graph().indices(SelectionKind::Value)) selection.insert(n);
}

void Editor::select_aspect() {
    std::vector<std::uint64_t> aspects;
    for (const auto& s : selection)
        if (s.kind == SelectionKind::Value) aspects.push_back(s.index);
    for (auto a : aspects)
        for (std::uint64_t v = 0; v < graph().value_count(a); ++v) selection.insert({SelectionKind::Value, a, v});
}

void Editor::select_connected() {
    std::vector<SelectionIndex> add;
    for (const auto& s : selection) {
        if (s.kind == SelectionKind::Event) {
            for (const auto& c : graph().changes_at(s.index, s.node)) {
                add.push_back({SelectionKind::Value, c.aspect, c.values[0]});
                add.push_back({SelectionKind::Value, c.aspect, c.values[1]});
            }
        } else {
            for (auto n : graph().indices(SelectionKind::Event)) {
                for (const auto& c : graph().alternatives[n.index][n.node]) {
                    if (c.aspect == s.index && (c.values[0] == s.node || c.values[1] == s.node)) {
                        add.push_back(n);
                        break;
                    }
                }
            }
        }
    }
    for (const auto& n : add) selection.insert(n);
}

std::vector<std::uint64_t> Editor::selected_events() const {
    std::set<std::uint64_t> events;
    for (const auto& s : selection)
        if (s.kind == SelectionKind::Event) events.insert(s.index);
    return {events.begin(), events.end()};
}

std::optional<std::vector<std::string>> Editor::selected_namespace() const {
    auto events = selected_events();
    if (events.empty()) return std::nullopt;
    std::optional<std::vector<std::string>> common;
    for (auto e : events) {
        if (e >= graph().events.size()) continue;
        const auto& group = graph().events[e].group;
        if (!common) {
            common = group;
            continue;
        }
        std::size_t n = 0;
        while (n < common->size() && n < group.size() && (*common)[n] == group[n]) ++n;
        common->resize(n);
    }
    return common.value_or(std::vector<std::string>{});
}

void Editor::select_group() {
    auto prefix = selected_namespace();
    if (!prefix || prefix->empty()) return;
    for (std::uint64_t e = 0; e < graph().events.size(); ++e) {
        const auto& group = graph().events[e].group;
        if (group.size() < prefix->size() || !std::equal(prefix->begin(), prefix->end(), group.begin())) continue;
        for (std::uint64_t a = 0; a < graph().events[e].positions.size(); ++a)
            selection.insert({SelectionKind::Event, e, a});
    }
}

// ---- edits --------------------------------------------------------------------------------------

void Editor::delete_selected() {
    if (simulation.on() || selection.empty()) return;
    // Removing renumbers the changes of every event: the step keeps the whole graph.
    undo::Snapshot before = snapshot(undo::UndoKind{}, undo::Reach::whole());
    bool refused = false;
    ++edits_;
    document.change([&](Graph& g) {
        g.remove(sorted(selection));
        // A story that no longer builds is refused.
        refused = !g.builds();
        if (refused) (void)undo::swap_in(g, std::move(before.part));
    });
    if (refused) {
        document.returned_to(before.mark);
        return;
    }
    push_snapshot(std::move(before));
    selection.clear();
    search.update_results(graph());
}

void Editor::add_variant() {
    if (simulation.on() || selection.empty()) return;
    push_undo(undo::UndoKind{});
    Selection made;
    const std::vector<SelectionIndex> nodes(selection.begin(), selection.end());
    change(undo::Reach{}.nodes(graph(), nodes), [&](Graph& g) {
        for (const auto& s : nodes) {
            auto at = g.position_of(s);
            if (!at) continue;
            Point below{(*at)[0], (*at)[1] + 64};
            auto node = s.kind == SelectionKind::Event ? g.add_group_at(s.index, below)
                                                       : g.add_value_at(s.index, below);
            if (node) made.insert(*node);
        }
    });
    if (!made.empty()) selection = std::move(made);
}

void Editor::group_selected(bool nested) {
    if (simulation.on()) return;
    auto events = selected_events();
    if (events.empty()) return;
    std::string name;
    if (events.size() == 1 && events[0] < graph().events.size() && !graph().events[events[0]].name.text().empty()) {
        name = graph().events[events[0]].name.text();
    } else {
        auto used = graph().group_names();
        auto taken = [&](const std::string& n) { return std::find(used.begin(), used.end(), n) != used.end(); };
        name = "Group";
        for (int n = 2; taken(name); ++n) name = fmt::format("Group {}", n);
    }
    push_undo(undo::UndoKind{});
    std::size_t k = selected_namespace().value_or(std::vector<std::string>{}).size();
    change(events_reach(graph(), events), [&](Graph& g) {
        for (auto e : events) {
            if (e >= g.events.size()) continue;
            auto& group = g.events[e].group;
            if (nested)
                group.insert(group.begin() + static_cast<std::ptrdiff_t>(std::min(k, group.size())), name);
            else
                group = {name};
        }
    });
}

void Editor::ungroup_selected(bool all) {
    if (simulation.on()) return;
    auto prefix = selected_namespace();
    if (!prefix || prefix->empty()) return;
    push_undo(undo::UndoKind{});
    const auto events = selected_events();
    change(events_reach(graph(), events), [&](Graph& g) {
        for (auto e : events) {
            if (e >= g.events.size()) continue;
            auto& group = g.events[e].group;
            if (group.empty()) continue;
            std::size_t m = std::min(group.size(), prefix->size());
            if (all)
                group.erase(group.begin(), group.begin() + static_cast<std::ptrdiff_t>(m));
            else
                group.erase(group.begin() + static_cast<std::ptrdiff_t>(m - 1));
        }
    });
}

void Editor::auto_layout() {
    if (graph().events.empty() && graph().aspects.empty()) return;
    push_undo(undo::UndoKind{});
    // The new positions are saved with the story, so the layout is an edit like a move.
    // As wide as the view for its height, so a long story is not one column far taller than wide.
    const float aspect = viewport[0] > 0 && viewport[1] > 0 ? viewport[0] / viewport[1] : 0;
    change_layout([aspect](Graph& g) { layout::auto_layout(g, aspect); });
    // Every node moved: the view shows the new layout whole.
    zoom_to_fit();
}

namespace {

struct TextTarget {
    TextLine* line = nullptr;
    std::uint64_t* cursor = nullptr;
    bool is_name = false;
};

// The text typing reaches for each selected node; one target per event and field, so an event
// with several selected nodes gets each character once.
std::vector<TextTarget> text_targets(Graph& graph, const std::vector<SelectionIndex>& nodes, std::uint8_t field,
                                     bool wiring_only_if_present) {
    std::vector<TextTarget> out;
    std::set<std::uint64_t> events_done;
    for (const auto& s : nodes) {
        if (s.kind == SelectionKind::Value) {
            auto [line, cursor] = graph.name_field(s);
            if (line) out.push_back({line, cursor, true});
            continue;
        }
        if (s.index >= graph.events.size() || !events_done.insert(s.index).second) continue;
        if (field == 0) {
            out.push_back({&graph.events[s.index].name, &graph.events[s.index].cursor, true});
            continue;
        }
        if (wiring_only_if_present && s.index >= graph.wiring.size()) continue;
        auto& w = graph.event_wiring_mut(s.index);
        auto& f = field == 1 ? w.owner : w.dialog;
        out.push_back({&f.line, &f.cursor, false});
    }
    return out;
}

// Where typing into `nodes` lies: value names, event names or, by `field`, wiring entries.
undo::Reach text_reach(const Graph& graph, const std::vector<SelectionIndex>& nodes, std::uint8_t field) {
    undo::Reach reach;
    for (const auto& s : nodes) {
        if (s.kind == SelectionKind::Value)
            reach.aspect(graph, s.index);
        else if (field == 0)
            reach.event(graph, s.index);
        else
            reach.wiring_of(graph, s.index);
    }
    return reach;
}

} // namespace

void Editor::names_fresh() {
    fresh_names_ = selection;
    fresh_field_ = text_field;
}

bool Editor::typing_replaces_names() const {
    return fresh_names_ && !selection.empty() && *fresh_names_ == selection && fresh_field_ == text_field &&
           text_field == 0;
}

void Editor::text_input(char32_t c, bool skip) {
    auto action = SingleWhitespaceEditAction::make(c, skip);
    if (action.form == SingleWhitespaceEditAction::Form::Nothing) return;
    auto nodes = sorted(selection);
    if (!nodes.empty()) push_undo(undo::UndoKind{undo::UndoKind::Tag::Typing, nodes, text_field});
    bool name_character = !braidline_parser::invalid_name_character(base::to_utf8(c));
    const bool replace = typing_replaces_names();
    fresh_names_.reset();
    const bool adds = action.form == SingleWhitespaceEditAction::Form::AddCharacter ||
                      action.operation == spaced_line_editing::EditOperation::AddSpace;
    bool refused = false;
    change(text_reach(graph(), nodes, text_field), [&](Graph& g) {
        for (auto& target : text_targets(g, nodes, text_field, false)) {
            if (target.is_name && action.form == SingleWhitespaceEditAction::Form::AddCharacter &&
                !name_character) {
                refused = true;
                continue;
            }
            if (replace) {
                // The default name goes, whether the key types over it or erases it.
                *target.line = TextLine{};
                *target.cursor = 0;
                if (!adds) continue;
            }
            action.apply(*target.line, *target.cursor);
        }
    });
    // The story's text could not hold the character in a name: said, not dropped unseen.
    if (refused) {
        refused_note_ = fmt::format("\u201c{}\u201d cannot be part of a name: names hold only letters, digits, "
                                    "spaces, \u201c-\u201d and \u201c_\u201d",
                                    base::to_utf8(c));
        refused_for_ = selection;
    } else if (action.form == SingleWhitespaceEditAction::Form::AddCharacter) {
        refused_note_.clear();
    }
    search.update_results(graph());
}

void Editor::move_text_cursor(bool back, bool skip) {
    fresh_names_.reset();
    // Carets are not saved: moving them is no edit.
    const auto nodes = sorted(selection);
    change_carets(text_reach(graph(), nodes, text_field), [&](Graph& g) {
        for (auto& target : text_targets(g, nodes, text_field, true)) {
            if (skip)
                back ? target.line->skip_backward(*target.cursor) : target.line->skip_forward(*target.cursor);
            else
                back ? target.line->backward(*target.cursor) : target.line->forward(*target.cursor);
        }
    });
}

void Editor::autocomplete() {
    std::string corpus;
    auto line = [&](std::string_view text) {
        corpus += text;
        corpus += '\n';
    };
    for (auto n : graph().indices(SelectionKind::Event)) line(graph().events[n.index].name.text());
    for (auto n : graph().indices(SelectionKind::Value)) line(graph().aspects[n.index].values[n.node].name.text());
    for (const auto& w : graph().wiring) {
        line(w.owner.line.text());
        line(w.dialog.line.text());
    }
    auto words = brennic_core::completion::collect_words(corpus);

    struct Result {
        TextTarget target;
        TextLine line;
        std::uint64_t cursor;
    };
    std::vector<Result> results;
    auto nodes = std::vector<SelectionIndex>(selection.begin(), selection.end());
    // Finding the targets grows nothing (only present wiring is taken); the change comes below.
    std::vector<TextTarget> targets;
    document.change_unsaved_state([&](Graph& g) { targets = text_targets(g, nodes, text_field, true); });
    for (auto& target : targets) {
        const std::string_view text = target.line->text();
        std::string prefix = brennic_core::completion::current_prefix(text, static_cast<std::size_t>(*target.cursor));
        if (prefix.empty()) continue;
        auto candidates = brennic_core::completion::matches(words, prefix);
        const std::string* pick = nullptr;
        for (const auto& candidate : candidates) {
            if (*candidate.first != prefix) {
                pick = candidate.first;
                break;
            }
        }
        if (!pick) continue;
        std::size_t prefix_chars = base::char_count(prefix);
        std::string rest = base::encode_utf8(base::decode_utf8(*pick).substr(prefix_chars));
        std::string next(text);
        next.insert(brennic_core::completion::char_to_byte(text, static_cast<std::size_t>(*target.cursor)), rest);
        results.push_back({target, TextLine::from_string(std::move(next)), *target.cursor + base::char_count(rest)});
    }
    if (results.empty()) return;
    push_undo(undo::UndoKind{});
    change(text_reach(graph(), nodes, text_field), [&](Graph&) {
        for (auto& r : results) {
            *r.target.line = std::move(r.line);
            *r.target.cursor = r.cursor;
        }
    });
}

std::optional<std::string> Editor::copy_data() const {
    return clipboard::serialize(graph(), selection);
}

void Editor::paste_data(std::string_view text) {
    bool lines_with_fields = false;
    std::size_t tabs = 0;
    for (char c : text) {
        if (c == '\n') tabs = 0;
        else if (c == '\t' && ++tabs >= 3) lines_with_fields = true;
    }
    if (lines_with_fields) push_undo(undo::UndoKind{});
    std::vector<SelectionIndex> made;
    change(undo::Reach{}.new_events(graph()).new_aspects(graph()),
           [&](Graph& g) { made = clipboard::paste(g, text); });
    selection.clear();
    for (const auto& n : made)
        selection.insert(n);
}

// ---- outline edits ------------------------------------------------------------------------------

// The undo step keeps what lies within `reach`, the edit's one copy: the operation changes the
// graph itself, and a refused one puts the step back.
template <class F> bool Editor::outline_edit(const undo::Reach& reach, F&& operation) {
    if (simulation.on()) return false;
    undo::Snapshot before = snapshot(undo::UndoKind{}, reach);
    bool done = false;
    ++edits_;
    document.change([&](Graph& g) {
        done = operation(g);
        if (!done) (void)undo::swap_in(g, std::move(before.part));
    });
    assert(done || !before.whole || graph() == *before.whole);
    if (!done) {
        document.returned_to(before.mark);
        return false;
    }
    push_snapshot(std::move(before));
    selection.clear();
    search.update_results(graph());
    return true;
}

bool Editor::add_change(std::uint64_t event, std::uint64_t alternative, const outline::Pick& aspect) {
    return outline_edit(picked_aspect(undo::Reach{}.event(graph(), event), graph(), aspect),
                        [&](Graph& g) { return g.add_change(event, alternative, aspect); });
}

bool Editor::add_change_group(std::uint64_t event) {
    return outline_edit(undo::Reach{}.event(graph(), event),
                        [&](Graph& g) { return g.add_group_at(event, g.spawn_pos()).has_value(); });
}

bool Editor::remove_change(std::uint64_t event, std::uint64_t alternative, std::uint64_t change) {
    return outline_edit(undo::Reach{}.event(graph(), event), [&](Graph& g) {
        if (event >= g.alternatives.size() || alternative >= g.alternatives[event].size()) return false;
        auto& changes = g.alternatives[event][alternative];
        if (change >= changes.size()) return false;
        changes.erase(changes.begin() + static_cast<std::ptrdiff_t>(change));
        // Without this change two alternatives may no longer differ: refused.
        return g.builds();
    });
}

bool Editor::set_change_value(std::uint64_t event, std::uint64_t alternative, std::uint64_t change, bool to,
                              const outline::Pick& value) {
    outline::Pick clean = value;
    if (auto* n = std::get_if<outline::Pick::New>(&clean.value)) n->name = name_only(n->name);
    // A new value goes to the aspect of the change.
    undo::Reach reach = undo::Reach{}.event(graph(), event);
    if (std::holds_alternative<outline::Pick::New>(clean.value)) {
        const auto changes = graph().changes_at(event, alternative);
        if (change < changes.size()) reach.aspect(graph(), changes[change].aspect);
    }
    return outline_edit(reach,
                        [&](Graph& g) { return g.set_change_value(event, alternative, change, to, clean); });
}

bool Editor::set_change_aspect(std::uint64_t event, std::uint64_t alternative, std::uint64_t change,
                               const outline::Pick& aspect) {
    outline::Pick clean = aspect;
    if (auto* n = std::get_if<outline::Pick::New>(&clean.value)) n->name = name_only(n->name);
    return outline_edit(picked_aspect(undo::Reach{}.event(graph(), event), graph(), clean),
                        [&](Graph& g) { return g.set_change_aspect(event, alternative, change, clean); });
}

bool Editor::rename_value(std::uint64_t aspect, std::uint64_t value, std::string name) {
    return outline_edit(undo::Reach{}.aspect(graph(), aspect),
                        [&](Graph& g) { return g.rename_value(aspect, value, name_only(name)); });
}

bool Editor::rename_aspect(std::uint64_t aspect, std::string name) {
    return outline_edit(undo::Reach{}.aspect(graph(), aspect),
                        [&](Graph& g) { return g.rename_aspect(aspect, name_only(name)); });
}

bool Editor::create_aspect(std::string name) {
    return outline_edit(undo::Reach{}.new_aspects(graph()), [&](Graph& g) {
        g.create_aspect(name_only(name));
        return true;
    });
}

bool Editor::remove_aspect(std::uint64_t aspect) {
    // The changes on later aspects are renumbered: the step keeps the whole graph.
    return outline_edit(undo::Reach::whole(), [&](Graph& g) {
        g.remove({SelectionIndex{SelectionKind::Value, aspect, 0}});
        return g.builds();
    });
}

bool Editor::apply_outline(const std::vector<outline::OutlineEvent>& rows) {
    std::vector<outline::OutlineEvent> clean = rows;
    for (auto& row : clean) {
        row.name = name_only(row.name);
        for (auto& p : row.path) p = name_only(p);
    }
    // Every event is rebuilt; the aspects stay.
    undo::Reach events = undo::Reach::whole();
    events.aspects.reset();
    events.idle.reset();
    return outline_edit(events, [&](Graph& g) {
        g.apply_outline(clean);
        return true;
    });
}

// ---- search -------------------------------------------------------------------------------------

void Editor::toggle_search() {
    search_open = !search_open;
    if (search_open) search = search::Search{};
}

void Editor::search_input(char32_t c, bool skip) {
    auto action = SingleWhitespaceEditAction::make(c, skip);
    if (action.form == SingleWhitespaceEditAction::Form::Nothing) return;
    action.apply(search.query, search.cursor);
    search.update_results(graph());
}

void Editor::search_move_cursor(bool back, bool skip) {
    auto& q = search.query;
    if (skip) back ? q.skip_backward(search.cursor) : q.skip_forward(search.cursor);
    else back ? q.backward(search.cursor) : q.forward(search.cursor);
}

void Editor::search_navigate(bool forward) {
    std::size_t n = search.results.size();
    if (n == 0) return;
    search.current = forward ? (search.current + 1) % n : (search.current + n - 1) % n;
    if (auto at = graph().position_of(search.results[search.current])) pan = {-(*at)[0] * zoom, -(*at)[1] * zoom};
}

// ---- simulation ---------------------------------------------------------------------------------

void Editor::toggle_simulation() {
    if (auto info = graph().build_info()) simulation.toggle(*info);
    drag.reset();
}

EventSimStatus Editor::event_sim(std::uint64_t event) const {
    const auto* running = simulation.running();
    if (!running) return EventSimStatus::Inactive;
    bool callable = running->state.callable.contains(event);
    bool revertable = running->state.revertable.contains(event);
    if (callable && revertable) return EventSimStatus::CallableAndRevertable;
    if (callable) return EventSimStatus::Callable;
    if (revertable) return EventSimStatus::Revertable;
    return EventSimStatus::Unavailable;
}

// ---- undo ---------------------------------------------------------------------------------------

undo::Snapshot Editor::snapshot(undo::UndoKind kind, const undo::Reach& reach) const {
    undo::Snapshot s{{}, std::move(kind), selection, document.mark(), std::nullopt};
    undo::widen(s.part, reach, graph());
    if constexpr (undo::check_steps) s.whole = graph();
    return s;
}

void Editor::cover(const undo::Reach& reach) {
    if (!history.undo.empty()) undo::widen(history.undo.back().part, reach, graph());
    if (!history.redo.empty()) undo::widen(history.redo.back().part, reach, graph());
}

void Editor::push_undo(undo::UndoKind kind) {
    if (simulation.on()) return;
    if (kind.tag == undo::UndoKind::Tag::Typing && !history.undo.empty()) {
        const auto& last = history.undo.back().kind;
        if (last.tag == undo::UndoKind::Tag::Typing && last.text_field == kind.text_field && last.nodes == kind.nodes) {
            history.redo.clear();
            return;
        }
    }
    // The changes that follow fill the step in (`cover`).
    push_snapshot(snapshot(std::move(kind), undo::Reach{}));
}

void Editor::push_snapshot(undo::Snapshot s) {
    history.redo.clear();
    history.undo.push_back(std::move(s));
    if (history.undo.size() > undo::max_steps) history.undo.pop_front();
}

undo::Snapshot Editor::restore(undo::Snapshot s) {
    undo::Snapshot present{{}, undo::UndoKind{}, selection, document.mark(), std::nullopt};
    if constexpr (undo::check_steps) present.whole = graph();
    ++edits_;
    document.change([&](Graph& g) { present.part = undo::swap_in(g, std::move(s.part)); });
    assert(!s.whole || graph() == *s.whole);
    // Clean only when the snapshot was taken clean at the last save.
    document.returned_to(s.mark);
    selection = std::move(s.selection);
    drag.reset();
    search.update_results(graph());
    return present;
}

void Editor::undo() {
    step_history(true);
}

void Editor::redo() {
    step_history(false);
}

// Undo takes the newest snapshot and keeps the present for redo; redo is the mirror.
void Editor::step_history(bool back) {
    if (simulation.on()) return;
    if (back ? history.undo.empty() : history.redo.empty()) return;
    if (back) {
        undo::Snapshot s = std::move(history.undo.back());
        history.undo.pop_back();
        history.redo.push_back(restore(std::move(s)));
    } else {
        undo::Snapshot s = std::move(history.redo.back());
        history.redo.pop_back();
        history.undo.push_back(restore(std::move(s)));
    }
}

} // namespace braidline_editor_core::editor
