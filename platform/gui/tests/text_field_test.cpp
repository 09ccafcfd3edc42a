#include "platform/gui/text_field.h"
#include "platform/gui/testing.h"
#include "platform/gui/toolkit_internal.h"

#include "base/unicode.h"

#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

using gui::FontRole;
using gui::Key;

// A field focused on the first frame, with keys and text fed the way a user gives them.
struct Field {
    gui::testing::Harness h{gui::FontSource::System};
    std::string text;
    bool changed = false;

    explicit Field(std::string start) : text(std::move(start)) {
        h.frame([&](gui::Ui&) {
            ImGui::SetKeyboardFocusHere();
            changed |= gui::input_text("##field", text);
        });
        draw();
    }
    void draw() {
        h.frame([&](gui::Ui&) { changed |= gui::input_text("##field", text); });
    }
    void type(std::string_view utf8) {
        h.key_tap(Key::End);
        draw();
        h.text(utf8);
        draw();
        draw();
    }
};

// Characters above U+FFFF and the bytes around them come back exactly after an edit: kept, typed or
// both, with nothing added (the toolkit once turned them into U+FFFD and wrote a NUL after them).
TEST(TextField, AnEditKeepsCharactersAboveTheBasicPlaneAndAddsNothing) {
    struct Case {
        const char* start;
        const char* typed;
        const char* after;
    };
    const Case cases[] = {
        {"title \xF0\x9F\x90\x89", "Q", "title \xF0\x9F\x90\x89Q"},
        {"\xF0\x9F\x8E\xA9 and \xE5\x8B\x87", "\xF0\x9F\x8E\xAE", "\xF0\x9F\x8E\xA9 and \xE5\x8B\x87\xF0\x9F\x8E\xAE"},
        {"plain", "\xF0\x9F\x90\x89", "plain\xF0\x9F\x90\x89"},
        // Typed as they come, a flag's letters and a skin tone stay themselves (shaped on their
        // way in, they became glyphs that map back to nothing, and were dropped).
        {"", "\U0001F1EB\U0001F1F7", "\U0001F1EB\U0001F1F7"},
        {"ok ", "\U0001F44D\U0001F3FD", "ok \U0001F44D\U0001F3FD"},
    };
    for (const Case& c : cases) {
        Field field(c.start);
        field.type(c.typed);
        EXPECT_EQ(field.text, c.after) << c.start;
        EXPECT_TRUE(field.changed) << c.start;
    }
}

// Copied out of a field, such a character reaches the clipboard as itself, not as its glyph slot.
TEST(TextField, CopyingGivesTheCharactersAboveTheBasicPlane) {
    const std::string start = "a\xF0\x9F\x90\x89";
    Field field(start);
    const gui::Modifiers command{true, false, false, false};
    field.h.key_tap(Key::A, command);
    field.draw();
    field.h.key_tap(Key::C, command);
    field.draw();
    EXPECT_EQ(std::string(field.h.context().clipboard_text()), start);
}

// Pasted into a field, such a character lands as itself, as typed ones do (the toolkit's own paste
// read it into 16-bit characters, U+FFFD); whoever else reads the clipboard gets it unmapped.
TEST(TextField, PastingKeepsTheCharactersAboveTheBasicPlane) {
    Field field("");
    field.h.context().set_clipboard_text("a\xF0\x9F\x90\x89" "b");
    field.h.key_tap(Key::V, gui::Modifiers{true, false, false, false});
    field.draw();
    field.draw();
    EXPECT_EQ(field.text, "a\xF0\x9F\x90\x89" "b");
    EXPECT_TRUE(field.changed);
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), "a\xF0\x9F\x90\x89" "b");
}

// A text the field cannot show as it is (a character above U+FFFF without a glyph slot) is shown
// read-only: typing changes nothing.
TEST(TextField, ATextItCannotShowExactlyIsNotEdited) {
    const std::string start = "ancient \xF0\x93\x80\x80";  // U+13000, an Egyptian hieroglyph
    Field field(start);
    field.type("x");
    EXPECT_EQ(field.text, start);
    EXPECT_FALSE(field.changed);
}

// A field that is not being edited asks for the glyphs of what it shows, as a label does.
TEST(TextField, AFieldNotBeingEditedGetsTheGlyphsOfItsText) {
    gui::testing::Harness h(gui::FontSource::System);
    std::string text = "\xE3\x82\xBF\xE3\x82\xA4\xE3\x83\x88\xE3\x83\xAB";  // タイトル
    ASSERT_FALSE(h.context().has_glyph(FontRole::Body, U'\u30BF'));
    h.frame([&](gui::Ui&) { gui::input_text("##field", text); });
    h.frame([&](gui::Ui&) { gui::input_text("##field", text); });
    EXPECT_TRUE(h.context().has_glyph(FontRole::Body, U'\u30BF'));
    EXPECT_TRUE(h.context().has_glyph(FontRole::Body, U'\u30EB'));
}

} // namespace

namespace {

// The glyph quads the last frame drew inside [min, max] (their left, top and right), and the x of
// the caret, a line thinner than a pixel, when one was drawn.
struct Quad {
    float left, top, right, bottom;
};
std::vector<Quad> glyph_quads(gui::Context& context, ImVec2 min, ImVec2 max, float* caret = nullptr) {
    context.make_current();
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    std::vector<Quad> out;
    const ImDrawData* data = context.draw_data();
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList& list = *data->CmdLists[l];
        for (int v = 0; v + 3 < list.VtxBuffer.Size; ++v) {
            const ImDrawVert& a = list.VtxBuffer[v];
            if ((a.uv.x == white.x && a.uv.y == white.y) || (a.col & IM_COL32_A_MASK) == 0) continue;
            // A glyph is four vertices, its top left first.
            const float right = list.VtxBuffer[v + 2].pos.x, bottom = list.VtxBuffer[v + 2].pos.y;
            v += 3;
            if (right < min.x || a.pos.x > max.x || a.pos.y < min.y || a.pos.y > max.y) continue;
            if (right - a.pos.x < 1.0f) {
                if (caret != nullptr) *caret = a.pos.x;
                continue;
            }
            out.push_back({a.pos.x, a.pos.y, right, bottom});
        }
    }
    return out;
}

// A focused field over a line that needs shaping, with what its last frame drew.
struct ShapedField : Field {
    ImVec2 min{0, 0}, max{0, 0};
    int cursor = -1, select_start = -1, select_end = -1;

    explicit ShapedField(std::string start) : Field(std::move(start)) { look(); }
    void look() {
        h.frame([&](gui::Ui&) {
            changed |= gui::input_text("##field", text);
            min = ImGui::GetItemRectMin();
            max = ImGui::GetItemRectMax();
            if (const ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetItemID())) {
                cursor = state->Stb.cursor;
                select_start = state->Stb.select_start;
                select_end = state->Stb.select_end;
            }
        });
    }
    void tap(Key key, gui::Modifiers modifiers = {}) {
        h.key_tap(key, modifiers);
        draw();
        look();
    }
    // The glyph quads the last frame drew inside the field: their count and their extent.
    struct Glyphs {
        int count = 0;
        float left = 1e9f, right = -1e9f;
        float caret = -1;
    };
    Glyphs glyphs() {
        Glyphs out;
        for (const Quad& q : glyph_quads(h.context(), min, max, &out.caret)) {
            ++out.count;
            out.left = std::min(out.left, q.left);
            out.right = std::max(out.right, q.right);
        }
        return out;
    }
};

// A field over a flag, Arabic or a conjunct draws it shaped: the flag and the conjunct one glyph,
// the Arabic joined (fewer glyphs than letters) and against the field's right edge, as a line that
// starts right to left runs; and it edits, where it once turned read-only.
TEST(TextField, ALineThatNeedsShapingIsDrawnShapedAndEdits) {
    struct Case {
        const char* text;
        int most_glyphs;
        bool right_aligned;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"\U0001F1EB\U0001F1F7", 1, false},
             {"\u0633\u0644\u0627\u0645", 3, true},
             {"\u0915\u094D\u0937", 1, false},
         }) {
        ShapedField field(c.text);
        field.look();
        const ShapedField::Glyphs drawn = field.glyphs();
        EXPECT_GE(drawn.count, 1) << c.text;
        EXPECT_LE(drawn.count, c.most_glyphs) << c.text;
        const float middle = (field.min.x + field.max.x) / 2;
        EXPECT_EQ(drawn.left > middle, c.right_aligned) << c.text;
        field.type("x");
        EXPECT_EQ(field.text, std::string(c.text) + "x") << c.text;
    }
}

// Left and Right go by cluster in visual order, Backspace and Delete take a whole cluster.
TEST(TextField, TheCaretAndDeletionsGoByClusterInVisualOrder) {
    ShapedField field("ab \u0633\u0644\u0627\u0645"); // Arabic at characters 3 to 6
    field.tap(Key::End);
    ASSERT_EQ(field.cursor, 7);
    std::vector<int> walk;
    for (int i = 0; i < 5; ++i) {
        field.tap(Key::ArrowRight);
        walk.push_back(field.cursor);
    }
    EXPECT_EQ(walk, (std::vector<int>{6, 5, 4, 3, 3})) << "into the Arabic from its end, stopping at its start";
    field.tap(Key::ArrowLeft, gui::Modifiers{false, true, false, false});
    EXPECT_EQ(field.cursor, 4);
    EXPECT_EQ(field.select_start, 3);

    ShapedField flags("x\U0001F1EB\U0001F1F7\U0001F44D\U0001F3FD!");
    flags.tap(Key::Home);
    flags.tap(Key::ArrowRight);
    flags.tap(Key::ArrowRight);
    EXPECT_EQ(flags.cursor, 3) << "over the flag in one step";
    flags.tap(Key::Delete);
    EXPECT_EQ(flags.text, "x\U0001F1EB\U0001F1F7!") << "the thumb and its skin tone go together";
    flags.tap(Key::Backspace);
    EXPECT_EQ(flags.text, "x!");
}

// A line longer than the field scrolls with the caret, which stays in view at either end.
TEST(TextField, ALongShapedLineScrollsToKeepTheCaretInView) {
    std::string line;
    for (int i = 0; i < 60; ++i) line += "ab \u0633\u0644\u0627\u0645 ";
    ShapedField field(line);
    for (Key key : {Key::End, Key::Home, Key::End}) {
        field.tap(key);
        field.look();
        const ShapedField::Glyphs drawn = field.glyphs();
        EXPECT_GT(drawn.count, 10);
        EXPECT_GE(drawn.caret, field.min.x);
        EXPECT_LE(drawn.caret, field.max.x);
    }
}

// A field of many lines shapes each: the Arabic line joined against the right edge, the flag one
// picture, and it edits, where it once turned read-only.
TEST(TextField, AFieldOfManyLinesShapesEachLine) {
    gui::testing::Harness h{gui::FontSource::System};
    std::string text = "ab\n\u0633\u0644\u0627\u0645\n\U0001F1EB\U0001F1F7";
    ImVec2 min, max;
    auto draw = [&](bool) {
        h.frame([&](gui::Ui&) {
            (void)gui::input_text_multiline("##area", text, {300, 200});
            min = ImGui::GetItemRectMin();
            max = ImGui::GetItemRectMax();
        });
    };
    draw(false);
    draw(false);
    // Rows by the middle of each glyph, a row's height apart.
    std::vector<std::vector<Quad>> rows(3);
    const float row_h = h.context().font(FontRole::Body)->FontSize;
    for (const Quad& q : glyph_quads(h.context(), min, max)) {
        const auto row = static_cast<std::size_t>(std::floor(((q.top + q.bottom) / 2 - min.y) / row_h));
        ASSERT_LT(row, rows.size());
        rows[row].push_back(q);
    }
    EXPECT_EQ(rows[0].size(), 2u);
    EXPECT_LE(rows[1].size(), 3u);
    EXPECT_GT(rows[1].front().left, (min.x + max.x) / 2);
    EXPECT_EQ(rows[2].size(), 1u);
    // A click below the last line puts the caret at its end.
    h.click({(min.x + max.x) / 2, max.y - 4});
    draw(false);
    draw(false);
    h.text("x");
    draw(false);
    draw(false);
    EXPECT_EQ(text, "ab\n\u0633\u0644\u0627\u0645\n\U0001F1EB\U0001F1F7x");
}

// A click places the caret among the shaped glyphs: at the right end of a right-to-left line is
// its start.
TEST(TextField, AClickPlacesTheCaretAmongTheShapedGlyphs) {
    ShapedField field("\u0633\u0644\u0627\u0645 \u0645\u0646");
    field.tap(Key::End);
    const ShapedField::Glyphs drawn = field.glyphs();
    field.h.click({drawn.right - 1.0f, (field.min.y + field.max.y) / 2});
    field.draw();
    field.look();
    EXPECT_EQ(field.cursor, 0);
    field.h.click({drawn.left + 1.0f, (field.min.y + field.max.y) / 2});
    field.draw();
    field.look();
    EXPECT_EQ(field.cursor, 7);
}

} // namespace

namespace {

// A field's edit belongs to the value it was typed into: when the value under the field is another
// (a document opened, reloaded or switched under it), the edit ends and the new value stays as it
// is; a value a tool puts back (refusing the edit) keeps the field editing.
TEST(TextField, AnEditInProgressEndsWhenTheValueUnderTheFieldIsAnother) {
    gui::testing::Harness h{gui::FontSource::System};
    std::string old_document = "layer0", new_document = "hat";
    std::string* bound = &old_document;
    auto draw = [&](int n) {
        for (int i = 0; i < n; ++i) h.frame([&](gui::Ui&) { (void)gui::input_text("##name", *bound); });
    };
    h.frame([&](gui::Ui&) {
        ImGui::SetKeyboardFocusHere();
        (void)gui::input_text("##name", *bound);
    });
    draw(1);
    h.key_tap(Key::End);
    draw(1);
    h.text("abc");
    draw(2);
    ASSERT_EQ(old_document, "layer0abc");
    ASSERT_NE(ImGui::GetActiveID(), 0u);

    bound = &new_document; // another file opened into the tool
    draw(2);
    EXPECT_EQ(new_document, "hat") << "the old document's edit went into the new one";
    EXPECT_EQ(old_document, "layer0abc");
    EXPECT_EQ(ImGui::GetActiveID(), 0u) << "the edit did not end";
    h.text("x");
    draw(2);
    EXPECT_EQ(new_document, "hat");

    // A tool that refuses an edit puts the value back: the field goes on editing.
    std::string refusing = "12";
    bound = &refusing;
    h.frame([&](gui::Ui&) {
        ImGui::SetKeyboardFocusHere();
        (void)gui::input_text("##name", *bound);
    });
    draw(1);
    h.key_tap(Key::End);
    draw(1);
    h.text("x");
    h.frame([&](gui::Ui&) {
        if (gui::input_text("##name", *bound)) refusing = "12";
    });
    draw(2);
    EXPECT_NE(ImGui::GetActiveID(), 0u) << "a refused edit ended the field";
}

} // namespace

namespace {

// A draft field (a rename applied on Enter) follows the same rule: its typing is dropped when the
// name under it is another, so Enter in the new document applies nothing; over the same name it is
// applied on Enter.
TEST(TextField, ADraftIsDroppedWhenTheValueUnderItIsAnother) {
    gui::testing::Harness h{gui::FontSource::System};
    std::string name = "p3";
    std::optional<std::string> applied;
    auto field = [&] {
        const gui::Draft draft = gui::draft_text("##name", name);
        if (draft.entered) applied = draft.text;
    };
    auto draw = [&](int n) {
        for (int i = 0; i < n; ++i) h.frame([&](gui::Ui&) { field(); });
    };
    auto typed_into = [&](std::string_view typed) {
        h.frame([&](gui::Ui&) {
            ImGui::SetKeyboardFocusHere();
            field();
        });
        draw(1);
        h.key_tap(Key::End);
        draw(1);
        h.text(typed);
        draw(2);
    };
    typed_into("zz");
    ASSERT_EQ(name, "p3") << "a draft reached the value before Enter";
    name = "p1a"; // another file opened into the tool
    draw(2);
    EXPECT_EQ(ImGui::GetActiveID(), 0u) << "the typing went on over another name";
    h.key_tap(Key::Enter);
    draw(2);
    EXPECT_FALSE(applied) << "Enter applied the old name's typing to the new one";

    typed_into("b");
    h.key_tap(Key::Enter);
    draw(2);
    EXPECT_EQ(applied, "p1ab");
}

// Another document under the fields ends what was typed into the first even where the value reads
// the same (both files have a point "p3"): the plain field's edit, the draft and the kept text.
TEST(TextField, TypingEndsWhenTheFieldIsDrawnForAnotherDocumentWithTheSameValue) {
    gui::testing::Harness h{gui::FontSource::System};
    std::uint64_t document = 1;
    std::string plain = "p3";
    std::optional<std::string> applied;
    const ImGuiID kept_id = 77;
    enum class Kind { Plain, Draft, Kept };
    for (const Kind kind : {Kind::Plain, Kind::Draft, Kind::Kept}) {
        SCOPED_TRACE(static_cast<int>(kind));
        document = 1;
        plain = "p3";
        applied.reset();
        auto field = [&] {
            const gui::DocumentFields fields(document);
            switch (kind) {
            case Kind::Plain:
                (void)gui::input_text("##name", plain);
                break;
            case Kind::Draft:
                if (const gui::Draft draft = gui::draft_text("##name", "p3"); draft.entered) applied = draft.text;
                break;
            case Kind::Kept: {
                const std::string* kept = gui::kept_text(kept_id);
                std::string text = kept ? *kept : "p3";
                if (gui::input_text("##name", text)) gui::keep_text(kept_id, text);
                if (ImGui::IsItemDeactivated() && gui::kept_text(kept_id)) applied = text;
                break;
            }
            }
        };
        auto draw = [&](int n) {
            for (int i = 0; i < n; ++i) h.frame([&](gui::Ui&) { field(); });
        };
        h.frame([&](gui::Ui&) {
            ImGui::SetKeyboardFocusHere();
            field();
        });
        draw(1);
        h.key_tap(Key::End);
        draw(1);
        h.text("zz");
        draw(2);
        ASSERT_NE(ImGui::GetActiveID(), 0u);
        if (kind == Kind::Plain) {
            ASSERT_EQ(plain, "p3zz");
            plain = "p3zz"; // the new file happens to hold what the old one now reads
        }
        document = 2; // another file opened into the tool
        draw(2);
        EXPECT_EQ(ImGui::GetActiveID(), 0u) << "the typing went on in another document";
        h.text("x");
        h.key_tap(Key::Enter);
        draw(2);
        EXPECT_FALSE(applied) << "the old document's typing was applied to the new one";
        if (kind == Kind::Plain) {
            EXPECT_EQ(plain, "p3zz");
        }
    }
}

} // namespace

namespace {

// Seconds from now until the frame the context last ended asked for, or a negative number for none.
double wake_in(gui::Context& context) {
    const auto at = context.wake_at();
    if (!at) return -1;
    return std::chrono::duration<double>(*at - std::chrono::steady_clock::now()).count();
}

TEST(Wake, AFieldBeingEditedAsksForItsCaretsBlinkAndNothingElseAsks) {
    gui::testing::Harness h;
    std::string text = "hero";
    h.frame([&](gui::Ui&) { (void)gui::input_text("##field", text); });
    EXPECT_FALSE(h.context().wake_at()) << "a field not being edited needs no frame";
    h.frame([&](gui::Ui&) {
        ImGui::SetKeyboardFocusHere();
        (void)gui::input_text("##field", text);
    });
    h.frame([&](gui::Ui&) { (void)gui::input_text("##field", text); });
    // Shown solid for a moment after a key, then on for 0.8 s of each 1.2 s.
    const double first = wake_in(h.context());
    EXPECT_GT(first, 0.8);
    EXPECT_LT(first, 1.2);
    h.set_delta_time(1.0f);
    h.frame([&](gui::Ui&) { (void)gui::input_text("##field", text); });
    const double next = wake_in(h.context());
    EXPECT_GT(next, 0.0);
    EXPECT_LT(next, 0.5);

    // A frame's own request counts, the earliest of them; the next frame starts without one.
    h.frame([&](gui::Ui&) {
        h.context().wake_after(0.05);
        h.context().wake_after(3);
    });
    EXPECT_LT(wake_in(h.context()), 0.06);
    h.frame([](gui::Ui&) {});
    EXPECT_FALSE(h.context().wake_at());
}

} // namespace
