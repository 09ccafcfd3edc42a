/*
 * Drives the character pane without a window. A scripted Controls implementation plays the user,
 * one call draws one frame, and the tests then compare what was drawn, what the returned
 * PanelOutcome asks for and what changed in the model. Changes made by the pane reach the model's
 * own fields, so a second frame on the same model continues from the first. The script and the log
 * both last as long as the fake, so a test that needs a clean log makes a new one.
 */
#include "characters/character_tool/controls.h"

#include <gtest/gtest.h>

#include <map>

namespace character_editor::controls {
namespace {

using editor::ClipInfo;
using editor::Pose;
using editor::RenderMode;

// Records what the pane draws and answers from a script: clicks by text, dial reports by name.
class FakeControls final : public Controls {
  public:
    // Entries are not used up: a text counts as clicked in each frame until the test replaces the
    // set. Locks answer to "lock" and checkboxes to "check " plus their text, so a checkbox and a
    // selectable with the same text can be clicked separately.
    std::set<std::string> clicks;
    // The first flag of a Drag is the change of value; the second is the one the pane answers with
    // a commit request.
    std::map<std::string, Drag> drags;
    std::vector<std::string> drawn;
    std::map<std::string, float> time_max;

    // The mark shows the selection as it was when the item was drawn, before the click returned
    // here has any effect.
    bool selectable(std::string_view text, bool selected) override {
        drawn.push_back(std::string(selected ? "[*]" : "[ ]") + std::string(text));
        return clicks.contains(std::string(text));
    }
    // A changed dial moves by a fixed 0.1, so a weight of 0.5 becomes 0.6. A name outside the
    // script reads as untouched and leaves the value alone.
    Drag dial(std::string_view name, float& value) override {
        drawn.push_back("dial " + std::string(name));
        const auto found = drags.find(std::string(name));
        if (found == drags.end()) return {};
        if (found->second.changed) value += 0.1f;
        return found->second;
    }
    // The name is ignored, so one scripted "lock" clicks each lock drawn in the frame.
    bool lock(bool locked, std::string_view) override {
        drawn.push_back(locked ? "locked" : "unlocked");
        return clicks.contains("lock");
    }
    void note(std::string_view text) override { drawn.push_back("note " + std::string(text)); }
    // Keeps the upper limit for the pose test and leaves the time itself alone. Indexing the map
    // adds an untouched Drag for a label that was not scripted.
    Drag time(std::string_view label, float&, float max) override {
        time_max[std::string(label)] = max;
        return drags[std::string(label)];
    }
    bool color(std::string_view label, recipe::Rgb8& rgb) override {
        if (!clicks.contains(std::string(label))) return false;
        rgb = {1, 2, 3};
        return true;
    }
    void label(std::string_view text) override { drawn.push_back("label " + std::string(text)); }
    Drag steps(std::string_view label, std::uint32_t& value, std::uint32_t, std::string_view) override {
        const Drag d = drags[std::string(label)];
        if (d.changed) ++value;
        return d;
    }
    bool button(std::string_view text, std::string_view) override {
        drawn.push_back("button " + std::string(text));
        return clicks.contains(std::string(text));
    }
    bool checkbox(std::string_view text, bool checked, std::string_view) override {
        drawn.push_back(std::string(checked ? "[x]" : "[-]") + std::string(text));
        return clicks.contains("check " + std::string(text));
    }
    // The body runs at once on this same object, so nested controls join the one log in drawing
    // order.
    void row(const Body& body) override { body(*this); }
    void scrolled(const Body& body) override { body(*this); }
    void section(std::string_view title, const Body& body) override {
        drawn.push_back("# " + std::string(title));
        body(*this);
    }
    // Compares whole entries, so the mark or prefix must be given: "Face" would not match
    // "[*]Face".
    [[nodiscard]] bool shows(const std::string& item) const { return std::ranges::find(drawn, item) != drawn.end(); }
};

// A viewport's worth of fields for the pane.
struct Model {
    Section tab = Section::Face;
    std::vector<game_mesh::MorphWeight> weights{{"belly", 0.5f}, {"chin", 0.25f}};
    std::set<std::string> locks;
    std::optional<std::uint32_t> subdivision = 1;
    std::vector<ClipInfo> clips;
    Pose pose;
    RenderMode render_mode = RenderMode::Toon;
    std::vector<face_layer::Expression> expressions;
    std::vector<std::string> library;
    recipe::SlotColors colors{{"skin", {9, 9, 9}}};
    std::vector<std::string> modules;
    std::vector<std::string> face_sets{"brows", "grin"};
    std::string face = "brows";
    std::optional<std::string> status;
    bool removed = false;

    // The view is filled by position, so this order must follow the order of ControlsView's
    // members.
    PanelOutcome frame(Controls& ui) {
        return controls_content(ui, ControlsView{tab, weights, locks, subdivision, clips, pose, render_mode,
                                                 expressions, library, colors, modules, face_sets, face, status,
                                                 removed});
    }
};

TEST(Controls, tabs_shown_and_the_fall_back_to_face) {
    Model model;
    model.tab = Section::Pose;
    FakeControls ui;
    (void)model.frame(ui);
    // The model has neither clips nor a library, so the Pose tab has nothing to show. The fallback
    // comes before the tabs are drawn, as Face is already marked in this same frame.
    EXPECT_EQ(model.tab, Section::Face);
    EXPECT_TRUE(ui.shows("[*]Face") && ui.shows("[ ]Body") && ui.shows("[ ]Look"));
    EXPECT_FALSE(ui.shows("[ ]Library") || ui.shows("[ ]Pose"));
    EXPECT_TRUE(ui.shows("note This face set carries no expressions."));

    model.library = {"spare"};
    model.clips = {{"wave", 1}};
    FakeControls more;
    more.clicks = {"Pose"};
    (void)model.frame(more);
    // Pose is still drawn unmarked here although the click selects it, because the mark is drawn
    // before the click is answered.
    EXPECT_TRUE(more.shows("[ ]Library") && more.shows("[ ]Pose"));
    EXPECT_EQ(model.tab, Section::Pose);
}

// The top row saves; while the recipe's file is removed it offers Save As in Save's place, since a
// plain save has nowhere to write.
TEST(Controls, top_row_saves_or_saves_as_and_shows_the_status) {
    Model model;
    model.status = "Saved x";
    for (const bool removed : {false, true}) {
        model.removed = removed;
        FakeControls ui;
        // Both buttons are scripted as clicked in both rounds, so a request stays false only if
        // the pane did not offer its button.
        ui.clicks = {"Save", "Save As\u2026"};
        const auto out = model.frame(ui);
        EXPECT_EQ(out.save_requested, !removed);
        EXPECT_EQ(out.save_as_requested, removed);
        EXPECT_EQ(ui.shows("button Save"), !removed);
        EXPECT_EQ(ui.shows("button Save As\u2026"), removed);
        EXPECT_TRUE(ui.shows("note Saved x"));
    }
}

// Randomize outranks Subdivision, which outranks Weights. A subdivision drag asks for no refresh
// while it is only changing, and asks once its second flag is set. The commit flag is separate
// from that ranking: a Randomize refresh still carries the commit of a finished drag.
TEST(Controls, refresh_priority_and_commit_flags) {
    const struct {
        std::set<std::string> clicks;
        std::map<std::string, Drag> drags;
        Refresh refresh;
        bool commit;
    } cases[] = {
        {{}, {}, Refresh::None, false},
        {{}, {{"belly", {true, false}}}, Refresh::Weights, false},
        {{}, {{"belly", {true, true}}}, Refresh::Weights, true},
        {{"Randomize"}, {{"chin", {true, false}}}, Refresh::Randomize, false},
        {{}, {{"Subdivision", {true, false}}}, Refresh::None, false},
        {{"Randomize"}, {{"Subdivision", {false, true}}, {"belly", {true, false}}}, Refresh::Randomize, true},
        {{}, {{"Subdivision", {false, true}}, {"belly", {true, false}}}, Refresh::Subdivision, true},
    };
    for (const auto& c : cases) {
        Model model;
        model.tab = Section::Body;
        FakeControls ui;
        ui.clicks = c.clicks;
        ui.drags = c.drags;
        const auto out = model.frame(ui);
        EXPECT_EQ(out.refresh, c.refresh);
        EXPECT_EQ(out.commit_requested, c.commit);
    }
}

TEST(Controls, body_locks_toggle_and_the_dials_still_work) {
    Model model;
    model.tab = Section::Body;
    model.locks = {"belly", "chin"};
    FakeControls ui;
    ui.clicks = {"lock"};
    ui.drags = {{"belly", {true, false}}};
    const auto out = model.frame(ui);
    // Both locks start set, and the single scripted click releases both.
    EXPECT_TRUE(model.locks.empty());
    // The dial moved although its lock was set when the frame began: 0.5 + 0.1.
    EXPECT_FLOAT_EQ(model.weights[0].value, 0.6f);
    EXPECT_EQ(out.refresh, Refresh::Weights);

    model.weights.clear();
    model.subdivision.reset();
    FakeControls empty;
    (void)model.frame(empty);
    EXPECT_TRUE(empty.shows("note This character carries no morph targets."));
    EXPECT_FALSE(empty.shows("# Smoothing"));
}

TEST(Controls, face_look_and_library_requests) {
    Model model;
    FakeControls face;
    face.clicks = {"brows"};
    EXPECT_EQ(model.frame(face).face_set, "brows"); // the current set is sent again

    model.tab = Section::Look;
    FakeControls look;
    look.clicks = {"Realistic", "skin"};
    const auto recolor = model.frame(look);
    EXPECT_EQ(model.render_mode, RenderMode::Realistic);
    // The outcome names only the slot; the new colour is written straight into the model.
    EXPECT_EQ(recolor.recolored, std::vector<std::string>{"skin"});
    EXPECT_EQ(model.colors[0].second, (recipe::Rgb8{1, 2, 3}));

    model.tab = Section::Library;
    model.library = {"elf", "hat"};
    model.modules = {"hat"};
    FakeControls library;
    // The checkbox asks for the opposite of the present state: hat is among the modules, so its
    // click removes it, while elf is not, so its click below adds it.
    library.clicks = {"elf", "hat", "check hat"};
    auto out = model.frame(library);
    EXPECT_EQ(out.library_character, "hat"); // the last clicked
    EXPECT_EQ(out.module, (ModuleChange{ModuleChange::Kind::Remove, "hat"}));
    library.clicks = {"check elf"};
    out = model.frame(library);
    EXPECT_EQ(out.module, (ModuleChange{ModuleChange::Kind::Add, "elf"}));
}

// A change is reported only when the clip really differs. Going back to the bind pose keeps the
// time at 0.5, while choosing another clip starts it at 0.
TEST(Controls, pose_changes) {
    const std::vector<ClipInfo> clips{{"wave", 2}, {"still", 0}};
    const struct {
        std::optional<std::string> clip;
        std::string click;
        bool changed;
        std::optional<std::string> after;
        float time;
    } cases[] = {
        {std::nullopt, "Bind pose", false, std::nullopt, 0.5f},
        {"wave", "Bind pose", true, std::nullopt, 0.5f},
        {"wave", "wave", false, "wave", 0.5f},
        {std::nullopt, "still", true, "still", 0},
    };
    for (const auto& c : cases) {
        Pose pose{c.clip, 0.5f};
        FakeControls ui;
        ui.clicks = {c.click};
        EXPECT_EQ(pose_controls(ui, clips, pose), c.changed) << c.click;
        EXPECT_EQ(pose.clip, c.after);
        EXPECT_FLOAT_EQ(pose.time, c.time);
    }
    // A clip of length 0 still gets a limit of 0.001, so the time range is not empty. A clip name
    // that is not in the list falls back to a limit of 1.
    Pose still{"still", 0};
    FakeControls ui;
    (void)pose_controls(ui, clips, still);
    EXPECT_FLOAT_EQ(ui.time_max["Time"], 0.001f);
    Pose gone{"gone", 0};
    (void)pose_controls(ui, clips, gone);
    EXPECT_FLOAT_EQ(ui.time_max["Time"], 1.0f);
}

} // namespace
} // namespace character_editor::controls
