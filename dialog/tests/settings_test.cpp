/*
 * Checks the way from a setting's written name and value to the value a character ends up with.
 * Parameter::parse turns the name into a parameter, with a SettingsContext that gives objects and
 * their images a number. Change::value_change reads the value, and PlayerSettings stores it at a
 * default or scene level, from which a lookup picks the strongest. Settings sits on top: it plays
 * and replays events, loads project files and finds event lines with unknown names. Bad input is
 * reported through a sink, which the Reports fixture catches, so tests compare the messages as
 * well as the values.
 */
#include "dialog/dialog_editor/settings.h"
#include "dialog/dialog_editor/actions.h"
#include "dialog/novel_settings/report.h"

#include "documents/write_atomic.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace novel_settings;
using dialog_editor::settings::resolve_event;
using dialog_editor::settings::Settings;

// Captures the report lines for the life of the test.
class Reports : public ::testing::Test {
  protected:
    void SetUp() override {
        // The sink holds a pointer to this fixture, so TearDown has to put the former one back
        // before the fixture is gone.
        previous = set_report_sink([this](std::string_view line) { lines.emplace_back(line); });
    }
    void TearDown() override { set_report_sink(std::move(previous)); }
    // Hands over the lines and leaves the list empty, so each check sees just what was reported
    // since the one before.
    std::vector<std::string> take() { return std::exchange(lines, {}); }
    std::vector<std::string> lines;
    ReportSink previous;
};

Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) { return Color{r, g, b, a}; }

// Uses Access::Create, so a new object name is entered into the context. Changes meant for the
// same settings have to share one context, or their object numbers would not agree.
Change change_of(std::string_view name, std::string_view value, SettingsContext& c) {
    auto p = Parameter::parse(name, Access::Create, c);
    EXPECT_TRUE(p) << name;
    return Change::value_change(*p, value, c);
}

// Walks through the order of strength: a scene value for everyone, then a scene value for the
// character, then the character's default, then the base.
TEST(Override, LevelsAndReset) {
    Override<float> o = Override<float>::from(1);
    o.set_default(std::string("Alice"), 2);
    EXPECT_EQ(o.get_ref("Alice"), 2);
    EXPECT_EQ(o.get_ref(""), 1); // no character: per-character maps are not consulted
    o.set_scene(std::string("Alice"), 3.0f);
    EXPECT_EQ(o.get_ref("Alice"), 3);
    o.set_scene(std::nullopt, 4.0f);
    o.set_scene(std::string("Alice"), 5.0f);
    EXPECT_EQ(o.get_ref("Alice"), 4); // the scene value for everyone wins
    // Clearing a character's scene value touches that character alone, even when there was nothing
    // to clear.
    o.set_scene(std::string("Bob"), std::nullopt);
    EXPECT_TRUE(o.character_scene.contains("Alice"));
    // Drops the whole scene level, both the 4 for everyone and Alice's 5, so her default of 2
    // shows again.
    o.reset();
    EXPECT_EQ(o.get_ref("Alice"), 2);
    EXPECT_EQ(Override<Color>{}.base, rgb(0, 0, 0, 0));
}

TEST_F(Reports, PlayerSettingsLevels) {
    SettingsContext c;
    PlayerSettings s = PlayerSettings::common();
    EXPECT_EQ(s.timing.letter.base, 0.05f);
    EXPECT_EQ(s.layout.main.text_size.base, 1.0f / 3.0f);
    EXPECT_EQ(s.colors.menu.selected.text_fill.base, rgb(0x46, 0x5a, 0x96, 235));
    // This goes to the default level and survives the reset below; the changes after it go through
    // change, which writes the scene level for colors and names.
    s.set_character_default(change_of("Character:Alice:Color:dialog-text-fill", "ff0000", c));
    s.change(change_of("Color:dialog-text-fill", "00ff00", c));
    s.change(change_of("Character:Alice:name", "Al", c));
    s.change(change_of("Image:bg:night:rain", "rain.png", c));
    s.change(change_of("Parameter:Color:glow", "blue", c));
    // Green wins over Alice's own red because a scene value for everyone beats a character's
    // default.
    EXPECT_EQ(s.colors.dialog.text_fill.get_ref("Alice"), rgb(0, 255, 0));
    EXPECT_EQ(s.names.get("Alice"), "Al");
    EXPECT_EQ(s.names.get("Zed"), "Zed");
    ASSERT_EQ(s.objects.objects.size(), 1u);
    EXPECT_EQ(s.objects.objects[0].images[0].get_ref(""), std::optional<std::string>("rain.png"));
    EXPECT_EQ(s.custom_colors["glow"].get_ref("Bob"), rgb(0, 0, 255));
    s.reset();
    EXPECT_EQ(s.colors.dialog.text_fill.get_ref("Alice"), rgb(255, 0, 0));
    EXPECT_EQ(s.colors.dialog.text_fill.get_ref("Bob"), rgb(0, 0, 0));
    EXPECT_EQ(s.names.get("Alice"), "Alice");
    // The custom color keeps its entry but falls back to the base, which is zero in all four
    // channels.
    EXPECT_EQ(s.custom_colors["glow"].get_ref(""), rgb(0, 0, 0, 0));
    // Unlike colors and names, the image given by a change is still there after the reset.
    EXPECT_EQ(s.objects.objects[0].images[0].get_ref(""), std::optional<std::string>("rain.png"));
    EXPECT_TRUE(take().empty());
}

TEST(Parameters, ImageSlotsGrowToTheIndex) {
    SettingsContext c;
    PlayerSettings s;
    // The change carries bare numbers, object 3 and image 2, with no earlier ones set. The lists
    // grow to 4 objects and 3 images, and the objects filled in start at a scale of 1.
    s.change(Change{Parameter{Parameter::Image{3, 2}, std::nullopt}, std::string("x")});
    ASSERT_EQ(s.objects.objects.size(), 4u);
    EXPECT_EQ(s.objects.objects[3].images.size(), 3u);
    EXPECT_EQ(s.objects.objects[0].scale.base, 1.0f);
}

TEST(Parameters, NamesUnderCreateAndLookup) {
    SettingsContext c;
    using P = Parameter;
    // The checks share one context, so their order matters: a name created in one of them takes
    // the next free number and can be looked up in the later ones.
    auto kind = [&](std::string_view name, Access a) -> std::optional<P> { return P::parse(name, a, c); };
    EXPECT_FALSE(kind("Image:bg:day", Access::Lookup));
    auto day = kind("Image:bg:day", Access::Create);
    ASSERT_TRUE(day);
    EXPECT_EQ(std::get<P::Image>(day->kind), (P::Image{0, 0}));
    EXPECT_TRUE(kind("Image:bg:day", Access::Lookup));
    EXPECT_EQ(std::get<P::Image>(kind("Image:bg:night", Access::Create)->kind), (P::Image{0, 1}));
    // The last colon parts the object from the image, so this is image "rain" of a new object
    // "bg:night" and not something under "bg".
    EXPECT_EQ(std::get<P::Image>(kind("Image:bg:night:rain", Access::Create)->kind), (P::Image{1, 0}));
    // Anchors and images draw on the same numbering of objects: bg is 0, bg:night is 1, hero
    // becomes 2 and villain 3.
    EXPECT_EQ(std::get<P::Anchor>(kind("Anchor:hero:feet", Access::Create)->kind), (P::Anchor{2, 0}));
    EXPECT_EQ(std::get<P::Anchor>(kind("Anchor:villain:feet", Access::Create)->kind), (P::Anchor{3, 0}));
    // Here the rest of the name is kept whole, colons included.
    EXPECT_EQ(std::get<P::CustomFloat>(kind("Parameter:Number:speed:fast", Access::Create)->kind).name, "speed:fast");
    // Lookup is enough for a built-in setting, even for a character not met before. The character
    // prefix is split off and the remainder is parsed as usual.
    auto alice = kind("Character:Alice:Layout:Main:width", Access::Lookup);
    ASSERT_TRUE(alice);
    EXPECT_EQ(alice->character, "Alice");
    EXPECT_EQ(std::get<P::Layout>(alice->kind).which, LayoutParameter::Main(2));
    EXPECT_TRUE(std::holds_alternative<P::Name>(kind("Character:Alice:name", Access::Lookup)->kind));
    // Create makes new objects but does not accept malformed names: a missing part, a wrong case
    // as in "Width", or one character inside another is refused.
    for (const char* none : {"Character:Alice", "Object:front:image", "Layout:Main:Width", "Layout:Main", "-",
                             "Color:dialog-select-text-line", "Transform:hero:size", "Character:A:Character:B:name",
                             "Timing"}) {
        EXPECT_FALSE(kind(none, Access::Create)) << none;
    }
    EXPECT_EQ(ColorParameter::parse("menu-select-name-fill"), ColorParameter::Menu(1, 3));
}

TEST_F(Reports, ValueMessagesQuoteTheValue) {
    SettingsContext c;
    struct Case {
        const char* name;
        const char* value;
        bool applies;
        const char* message;
    };
    // Numbers have to be finite, so "inf" and "NaN" fail like an empty text. An anchor is split at
    // its first blank: "0.5  2" leaves " 2" as the second part, which is no number, and the
    // message quotes that part alone. With no blank at all the whole value is quoted.
    const Case cases[] = {
        {"Timing:letter", "0.1", true, nullptr},
        {"Timing:letter", "", false, "Parsing timing parameter failed: \"\"\n"},
        {"Layout:Main:width", "inf", false, "Parsing layout parameter failed: \"inf\"\n"},
        {"Parameter:Number:x", "NaN", false, "Parsing custom float parameter failed: \"NaN\"\n"},
        {"Transform:hero:scale", "a\"b\\", false, "Parsing image scale parameter failed: \"a\\\"b\\\\\"\n"},
        {"Color:background", "nope\x1b", false, "Color \"nope\\u{1b}\" does not exist\n"},
        {"Anchor:hero:feet", "0.5 2", true, nullptr},
        {"Anchor:hero:feet", "0.5\t2", true, nullptr},
        {"Anchor:hero:feet", "0.5", false, "Parsing object anchor parameter failed: \"0.5\"\n"},
        {"Anchor:hero:feet", "0.5  2", false, "Parsing object anchor parameter failed: \" 2\"\n"},
        {"Character:Ann:name", "", true, nullptr},
    };
    for (const Case& k : cases) {
        Change ch = change_of(k.name, k.value, c);
        // A value that cannot be read still gives a change, but one without a value.
        EXPECT_EQ(ch.value.has_value(), k.applies) << k.name << " " << k.value;
        auto got = take();
        if (k.message) {
            EXPECT_EQ(got, std::vector<std::string>{k.message}) << k.name;
        } else {
            EXPECT_TRUE(got.empty()) << k.name;
        }
    }
    // The anchor message of a bad part names the part, with the plain kind words.
    (void)change_of("Anchor:hero:feet", "x 2", c);
    EXPECT_EQ(take(), std::vector<std::string>{"Parsing object anchor parameter failed: \"x\"\n"});
}

TEST_F(Reports, UnknownNamesAreReportedWithControlsEscaped) {
    SettingsContext c;
    PlayerSettings s = PlayerSettings::common();
    s.apply_setting(c, "Bogus:\x1b[2J", "1");
    s.apply_setting(c, "-", "1");
    // One message for two bad names: "-" is passed over in silence, though it is no setting
    // either.
    EXPECT_EQ(take(), std::vector<std::string>{"Setting not available: Bogus:\\u{1b}[2J\n"});
}

TEST(Escaping, AroundRunsOfPlainText) {
    // Quotes and backslashes stay as they are here, while quoted escapes them as well. U+0085
    // takes two bytes in UTF-8 and has to be seen as one control character. The literal is broken
    // after \x1b because the "c" would otherwise be read as another hex digit.
    EXPECT_EQ(escape_controls("a\tb \u00e9\x1b" "c\"\\\u0085d"), "a\\tb \u00e9\\u{1b}c\"\\\\u{85}d");
    EXPECT_EQ(quoted("x\"y\\z\x7f"), "\"x\\\"y\\\\z\\u{7f}\"");
    EXPECT_EQ(quoted(""), "\"\"");
}

TEST_F(Reports, HeldReportsReachTheSinkLineByLineWhenTheyEnd) {
    {
        // Holds reports back for as long as it lives. The inner braces end its life, and the two
        // lines reach the sink in their order and still separate, before "three".
        const HeldReports held;
        report("one\n");
        report("two\n");
        EXPECT_TRUE(lines.empty());
    }
    report("three\n");
    EXPECT_EQ(take(), (std::vector<std::string>{"one\n", "two\n", "three\n"}));
}

TEST_F(Reports, ResolveEventsWithTheNameStack) {
    Settings settings;
    std::vector<std::string> stack;
    // A name ending in a colon is a group: it goes on the stack for deeper events and gives no
    // event itself.
    EXPECT_FALSE(resolve_event(stack, 0, "Color:"));
    // Depth 1 keeps the group above, so the full name is put together as "Color:" followed by
    // "dialog-text-fill".
    auto red = resolve_event(stack, 1, "dialog-text-fill ff0000");
    ASSERT_TRUE(red);
    EXPECT_EQ(red->name, "Color:dialog-text-fill");
    settings.play(*red);
    EXPECT_EQ(settings.player.colors.dialog.text_fill.scene, rgb(255, 0, 0));
    // Depth 0 drops the group left on the stack. The "!" marks a reset even though a value follows
    // it.
    auto reset = resolve_event(stack, 0, "Timing:letter! 3");
    ASSERT_TRUE(reset);
    EXPECT_TRUE(reset->reset);
    // The two spaces before the value are both skipped, so the value starts at its first digit.
    EXPECT_EQ(resolve_event(stack, 0, "Timing:letter  0.1")->value, "0.1");
    EXPECT_FALSE(resolve_event(stack, 0, ":"));
    EXPECT_TRUE(stack.empty());
    EXPECT_TRUE(take().empty());
}

TEST_F(Reports, ReplayRebuildsTheSceneLevel) {
    using dialog_editor::player::Step;
    Settings settings;
    Step group{Step::Event{0, "Color:"}}, text{Step::Text{0, "hi"}}, lost{Step::Event{1, "dialog-text-fill ff0000"}},
        letter{Step::Event{0, "Timing:letter 0.2"}};
    // A leftover scene value, set by hand, shows that replay clears the scene level before it
    // plays the steps.
    settings.player.colors.dialog.text_fill.scene = rgb(1, 2, 3);
    settings.replay({&group, &text, &lost, &letter});
    // The text step emptied the stack, so the nested event is only its own name.
    EXPECT_EQ(settings.player.colors.dialog.text_fill.scene, std::nullopt);
    EXPECT_EQ(settings.player.timing.letter.get_ref(""), 0.2f);
    // The orphaned event is reported under its short name, and the replay goes on to the next
    // step.
    EXPECT_EQ(take(), std::vector<std::string>{"Setting not available: dialog-text-fill\n"});
}

TEST_F(Reports, KnowsNeverChangesTheContext) {
    Settings settings;
    EXPECT_TRUE(settings.knows("Image:hero:smile"));
    // Parsing this name with Access::Create would have added the object "hero". A mere question
    // must not take up a number.
    EXPECT_TRUE(settings.context.objects.empty());
    EXPECT_FALSE(settings.knows("Nothing:here"));
    EXPECT_EQ(take(), std::vector<std::string>{"Setting not available: Nothing:here\n"});
}

TEST_F(Reports, ProjectFilesAddToTheDefaultLevel) {
    auto dir = std::filesystem::temp_directory_path() / ("dialog_vng_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Headings in the file build the prefix of the names below them, so "name" under "# Character"
    // and "## Alice" reads as "Character:Alice:name".
    ASSERT_TRUE(pellock::write_atomic(dir / "a.vng", "Layout:Main:width 10\n# Character\n## Alice\nname Alice Smith\n"
                                                     "Color:dialog-text-fill ff0000\nBad:key 1\n"));
    ASSERT_TRUE(pellock::write_atomic(dir / "twice.vng", "Layout:Main:width 1\nLayout:Main:width 2\n"));
    Settings settings;
    ASSERT_TRUE(settings.load_config(dir / "a.vng"));
    EXPECT_EQ(settings.player.layout.main.width.base, 10);
    EXPECT_EQ(settings.player.names.get("Alice"), "Alice Smith");
    EXPECT_EQ(settings.player.colors.dialog.text_fill.get_ref("Alice"), rgb(255, 0, 0));
    EXPECT_EQ(settings.player.colors.dialog.text_fill.get_ref("Bob"), rgb(0, 0, 0));
    // An unknown key is reported and skipped, and the rest of the file still counts.
    EXPECT_EQ(take(), std::vector<std::string>{"Setting not available: Character:Alice:Bad:key\n"});
    auto twice = settings.load_config(dir / "twice.vng");
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().message(), "Multiple values found for key: Layout:Main:width");
    // A key given twice fails the whole file. The width is still the 10 of the file before, so
    // neither the 1 nor the 2 was applied.
    EXPECT_EQ(settings.player.layout.main.width.base, 10);
    EXPECT_FALSE(settings.load_config(dir / "missing.vng"));
    std::filesystem::remove_all(dir);
}

// The check after each keystroke names the same rows as the rows' own paths: nested names,
// group lines, a chain broken by a content row, names the settings do not know, every section.
TEST_F(Reports, UnknownEventLinesFollowTheRowsPaths) {
    using dialog_editor::document::Document;
    using dialog_editor::document::EventValue;
    Document doc = Document::from_source("- Bogus 1\n"
                                         "\n# One\n"
                                         "Ann: hi\n"
                                         "- Color:\n"
                                         "  - dialog-text-fill ff0000\n"
                                         "  - nonsense 2\n"
                                         "- Timing:letter 0.02\n"
                                         "- Layout:\n"
                                         "  - Main:\n"
                                         "    - width 10\n"
                                         "    - nowhere 1\n"
                                         "line\n"
                                         "  - loose 1\n"
                                         "## Two\n"
                                         "Bob: x\n"
                                         "- Colour:dialog-text-fill! \n"
                                         "- Timing:letter! 3\n");
    Settings settings;
    // Built the slow way, from each row's own path, to be compared with the single pass of
    // unknown_event_lines.
    std::set<std::uint64_t> expected;
    auto visit = [&](std::span<const dialog_editor::document::Block> blocks) {
        for (const auto& b : blocks)
            for (std::size_t i = 0; i < b.parts.size(); ++i) {
                // Spoken rows have no path, and neither does "loose": its indent asks for a parent
                // event, but the row before it is spoken.
                auto name = b.event_path(i);
                if (!name) continue;
                // A group line such as "- Color:" sets nothing by itself, so it is not looked up.
                if (std::holds_alternative<EventValue::Colon>(
                        dialog_editor::document::split_event(*b.row_text(i)).second.kind))
                    continue;
                if (!settings.knows(*name)) expected.insert(b.start + i);
            }
    };
    visit(doc.blocks);
    visit(doc.sections[0].blocks);
    visit(doc.sections[0].children[0].blocks);
    // Fixing the lines by hand keeps both ways from being wrong together. They are Bogus,
    // nonsense, nowhere and Colour, counted from 0 with blank lines and headings included.
    EXPECT_EQ(expected, (std::set<std::uint64_t>{0, 6, 11, 16}));
    EXPECT_EQ(settings.unknown_event_lines(doc), expected);
}

// The marks are kept while only spoken rows change, and follow every change of an event row:
// each answer equals the one a fresh check of the same document gives.
TEST_F(Reports, UnknownEventLinesFollowEditsOfEventRows) {
    using dialog_editor::actions::Action;
    using dialog_editor::document::Document;
    Document doc = Document::from_source("# One\nAnn: hi\n- Timing:letter 0.02\n- Bogus 1\n");
    // Lives through all the edits, so its answers may rest on marks kept from earlier calls, while
    // fresh starts without any.
    Settings kept;
    auto fresh = [&] {
        Settings s;
        return s.unknown_event_lines(doc);
    };
    EXPECT_EQ(kept.unknown_event_lines(doc), (std::set<std::uint64_t>{3}));
    struct Edit {
        std::size_t row;
        const char* text;
        std::set<std::uint64_t> unknown;
    };
    for (const Edit& e : {Edit{0, "ho", {3}}, Edit{1, "Nonsense 2", {2, 3}}, Edit{2, "Timing:letter 1", {2}},
                          Edit{1, "Timing:letter 3", {}}}) {
        const auto stamp = doc.events_stamp();
        dialog_editor::actions::apply_to(doc, Action{Action::SetContent{{0}, 0, e.row, e.text}});
        // The stamp must stay the same for the spoken row 0 and change for the event rows. If it
        // stood still after an event edit, marks kept by it would be stale.
        EXPECT_EQ(doc.events_stamp() == stamp, e.row == 0) << e.text;
        EXPECT_EQ(kept.unknown_event_lines(doc), e.unknown) << e.text;
        EXPECT_EQ(kept.unknown_event_lines(doc), fresh()) << e.text;
    }
}

} // namespace
