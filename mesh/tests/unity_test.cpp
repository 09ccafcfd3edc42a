// The Unity importer: the line reader's value rules, records read from small scenes, asset
// resolution over a project tree on disk, assembly with its naming rules, and robustness.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "mesh/unity.h"

namespace {

using namespace game_mesh;
using namespace game_mesh::unity;
namespace fs = std::filesystem;

// Follows a Unity file from single values to a finished Document. parse turns text into records
// keyed by fileID, resolve_asset_paths maps GUIDs to files, and assemble builds the scene "Main"
// followed by one scene per instantiated source; from_unity_file is tested as the whole chain.
// Tests that need files on disk use the UnityProject fixture, the others work on text alone.
// Several tests also write the document as `.mesh` text and read it back, since an import that
// cannot be reopened would lose data. The random test reuses scene_text and door_prefab as its
// starting text.
TEST(UnityValues, scalars) {
    struct Case {
        std::string_view in;
        std::string out;
    } cases[] = {
        {"  plain  ", "plain"},
        {"", ""},
        {"'It''s'", "It's"},
        {"\"a\\tb\"", "a\tb"},
        {"\"\\u00e9\"", "\xc3\xa9"},
        {"\"\\xZZ\"", "\\xZZ"},
        {"\"\\x4\"", "\x04"},
        {"\"\\\"q\\\\\"", "\"q\\"},
        {"\"\\a\\e\"", "ae"},
        {"\"\\uD800\"", "\\uD800"},
        {"\"end\\\"", "end\\"},
        {"\"", "\""},
        {"'a", "'a"},
        {"\"\\U0001F600\"", "\xf0\x9f\x98\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(scalar(c.in), c.out) << c.in;
    // Two characters are taken after "\x": "+4" is the number 4, and "1" follows it.
    EXPECT_EQ(scalar("\"\\x+41\""), std::string("\x04") + "1");
}

TEST(UnityValues, flow_values_references_and_numbers) {
    EXPECT_EQ(flow_value("{fileID: 0}", "fileID"), "0");
    // Without the braces the text is no flow mapping, so even a matching key gives nothing.
    EXPECT_EQ(flow_value("fileID: 0", "fileID"), std::nullopt);
    EXPECT_EQ(flow_value(" {fileID: 11500000, guid: abc , type: 3} ", "guid"), "abc");
    EXPECT_EQ(flow_value("{a, b: 1}", "b"), "1");
    EXPECT_EQ(flow_value("{}", "x"), std::nullopt);
    EXPECT_EQ(reference("{fileID: -42, guid: g}"), -42);
    // The whole value must be a number: 12x is not cut down to 12, just as 1-2 below is not read
    // as 1.
    EXPECT_EQ(reference("{fileID: 12x}"), std::nullopt);
    // file_id_in finds the id within a longer line, where reference expects the braces alone.
    EXPECT_EQ(file_id_in("- target: {fileID: 123, guid: g}"), 123);
    EXPECT_EQ(file_id_in("m_TransformParent: {fileID: -7}"), -7);
    EXPECT_EQ(file_id_in("fileID: -"), std::nullopt);
    EXPECT_EQ(file_id_in("fileID: 1-2"), std::nullopt);
    EXPECT_EQ(file_id_in("no id"), std::nullopt);
    // A missing component keeps its default, here z = 1. Values stay in Unity's x, y, z order at
    // this stage; the swap to document axes shows only in the records.
    Vec3 v = vector3("{x: 2, y: 3}", {1, 1, 1});
    EXPECT_EQ(v, (Vec3{2, 3, 1}));
    // 0x10 is not accepted as a number, so z keeps its default of 7, while the exponent and the
    // leading plus are read.
    v = vector3("{x: 1e2, y: +.5, z: 0x10}", {0, 0, 7});
    EXPECT_EQ(v, (Vec3{100, 0.5f, 7}));
    v = vector3("{x: INF, y: nan, z: 1 }", {0, 0, 0});
    EXPECT_TRUE(std::isinf(v[0]) && std::isnan(v[1]) && v[2] == 1);
}

TEST(UnityValues, quarter_turn_about_unity_up_is_minus_quarter_about_z) {
    // 0.70710677 is both sine and cosine of 45 degrees, half of the quarter turn. Exchanging y and
    // z mirrors space and so reverses the sense of turning, which is why xy comes out negative
    // while s keeps its sign.
    Rotor r = convert_quaternion(0, 0.70710677f, 0, 0.70710677f);
    EXPECT_FLOAT_EQ(r.s, 0.70710677f);
    EXPECT_FLOAT_EQ(r.xy, -0.70710677f);
    EXPECT_EQ(r.xz, 0);
    EXPECT_EQ(r.yz, 0);
    // A zero quaternion keeps NaN out of the document.
    EXPECT_EQ(convert_quaternion(0, 0, 0, 0), identity_rotor());
}

// Mixes \r\n and \n line ends so that both pass through one read. Object 100 owns transform 101
// and renderer 102; object 104 has only a renderer with no materials. Instance 200 hangs under
// transform 101 and carries overrides for three targets, while 201 names no source GUID. The bare
// "---" line must not be taken for a malformed header.
constexpr std::string_view scene_text =
    "%YAML 1.1\r\n"
    "%TAG !u! tag:unity3d.com,2011:\r\n"
    "--- !u!1 &100\r\n"
    "GameObject:\r\n"
    "  m_Name: Cube\r\n"
    "  m_TagString: Player\r\n"
    "--- !u!4 &101 stripped\n"
    "Transform:\n"
    "  m_GameObject: {fileID: 100}\n"
    "  m_LocalRotation: {x: 0, y: 0.70710677, z: 0}\n"
    "  m_LocalPosition: {x: 1, y: 2, z: 3}\n"
    "  m_LocalScale: {x: 2, y: 3}\n"
    "  m_Father: {fileID: 0}\n"
    "--- !u!23 &102\n"
    "MeshRenderer:\n"
    "  m_GameObject: {fileID: 100}\n"
    "  m_Materials:\n"
    "  - {fileID: 2100000, guid: mat1, type: 2}\n"
    "  - {fileID: 2100000, guid: mat2, type: 2}\n"
    "--- !u!23 &103\n"
    "MeshRenderer:\n"
    "  m_GameObject: {fileID: 104}\n"
    "  m_Materials: []\n"
    "--- !u!1 &104\n"
    "GameObject:\n"
    "    m_Name: deeper\n"
    "  m_TagString: Untagged\n"
    "---\n"
    "--- !u!1001 &200\n"
    "PrefabInstance:\n"
    "  m_Modification:\n"
    "    m_TransformParent: {fileID: 101}\n"
    "    m_Modifications:\n"
    "    - target: {fileID: 5, guid: door}\n"
    "      propertyPath: m_LocalPosition.x\n"
    "      value: 9\n"
    "    - target: {fileID: 6, guid: door}\n"
    "      propertyPath: m_RootOrder\n"
    "      value: 0\n"
    "    - target: {fileID: 6, guid: door}\n"
    "      propertyPath: m_LocalPosition.y\n"
    "      value: 4\n"
    "    - target: {fileID: 7, guid: door}\n"
    "      propertyPath: m_Name\n"
    "      value: 'Gate'\n"
    "      value: ignored without a path\n"
    "  m_SourcePrefab: {fileID: 100100000, guid: door, type: 3}\n"
    "--- !u!1001 &201\n"
    "PrefabInstance:\n"
    "  m_SourcePrefab: {fileID: 100100000, type: 3}\n";

TEST(UnityReader, reads_the_known_kinds) {
    auto parsed = parse(scene_text);
    ASSERT_TRUE(parsed) << parsed.error().to_string();
    // Only objects and instances enter the order, not transforms or renderers. Instance 201 is
    // dropped because it has no source GUID. Object 104 is listed even though it has no transform.
    EXPECT_EQ(parsed->order, (std::vector<std::int64_t>{100, 104, 200}));
    EXPECT_EQ(parsed->game_objects.at(100).name, "Cube");
    EXPECT_EQ(parsed->game_objects.at(100).tag, "Player");
    // Deeper indentation never matches a field; "Untagged" is no tag.
    EXPECT_EQ(parsed->game_objects.at(104).name, "");
    EXPECT_EQ(parsed->game_objects.at(104).tag, std::nullopt);
    const auto& t = parsed->transforms.at(101);
    // Document axes exchange y and z, so (1, 2, 3) becomes (1, 3, 2). The scale is first completed
    // with z = 1 and then exchanged: (2, 3, 1) becomes (2, 1, 3).
    EXPECT_EQ(t.position, (Vec3{1, 3, 2}));
    EXPECT_EQ(t.scale, (Vec3{2, 1, 3}));
    // The length is sqrt(0.5 + 1) = 1.2247, and 0.7071 / 1.2247 = 0.5774, negated by the change of
    // axes.
    EXPECT_NEAR(t.rotation.xy, -0.57735026f, 1e-6); // no w: w = 1, then divided by the length
    EXPECT_EQ(parsed->transform_of.at(100), 101);
    // The first material of the list stands for the object; mat2 is passed over.
    EXPECT_EQ(parsed->material_guids.at(100), "mat1");
    EXPECT_FALSE(parsed->material_guids.contains(104));
    const auto& p = parsed->prefab_instances.at(200);
    EXPECT_EQ(p.source_guid, "door");
    EXPECT_EQ(p.transform_parent, 101);
    // The name is taken from target 7 although target 6 is the root, so a name override need not
    // sit on the root. The second value line follows no new propertyPath and must not replace
    // "Gate".
    EXPECT_EQ(p.name_override, "Gate");
    // m_RootOrder outranks m_LocalPosition.x: target 6 is the root, at (0, y=4 → z).
    EXPECT_EQ(p.position, (Vec3{0, 0, 4}));
    EXPECT_FALSE(parsed->prefab_instances.contains(201));
}

TEST(UnityReader, headers) {
    // No documents is a valid result, not an error.
    EXPECT_TRUE(parse("")->order.empty());
    EXPECT_TRUE(parse("%YAML 1.1\n%TAG !u! tag:unity3d.com,2011:\n")->order.empty());
    auto negative = parse("--- !u!1 &-42\nGameObject:\n  m_Name: a\n");
    ASSERT_TRUE(negative);
    EXPECT_TRUE(negative->game_objects.contains(-42));
    // The three headers fail on an id that is no number, a missing ampersand and an ampersand with
    // nothing after it.
    for (std::string_view bad : {"--- !u!1 &abc\n", "--- !u!1 123\n", "--- !u!1 &\n"}) {
        auto r = parse(bad);
        ASSERT_FALSE(r) << bad;
        // Cuts the leading "--- " (4 characters) and the line end, 5 characters in all, because
        // the message quotes the header without them.
        std::string header(bad.substr(4, bad.size() - 5));
        EXPECT_EQ(r.error().to_string(), "malformed Unity document header: `" + header + "`");
    }
    // A later document of the same fileID wins, and stands twice in the order.
    auto twice = parse("--- !u!1 &1\nGameObject:\n  m_Name: a\n--- !u!1 &1\nGameObject:\n  m_Name: b\n");
    EXPECT_EQ(twice->order, (std::vector<std::int64_t>{1, 1}));
    EXPECT_EQ(twice->game_objects.at(1).name, "b");
}

// A project tree in a temporary folder, removed at the end.
class UnityProject : public ::testing::Test {
  protected:
    // mkdtemp writes the folder's final name over the X's, so the pattern must be a writable
    // array. Assets sits one level down, under Game, so that tests can put folders beside the
    // project and still have them removed.
    void SetUp() override {
        char pattern[] = "/tmp/unity-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        top = pattern;
        assets = top / "Game" / "Assets";
        fs::create_directories(assets);
    }
    // The unreadable_folder test leaves a folder without any permissions, which remove_all could
    // not list. Rights are restored first; this works during the walk because an entry is visited
    // before the iterator descends into it.
    void TearDown() override {
        for (auto& p : fs::recursive_directory_iterator(top, fs::directory_options::none))
            fs::permissions(p.path(), fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(top);
    }
    // Paths are relative to the Assets folder. The temporary stream closes at the end of its
    // statement, so the file is complete when this returns.
    void write(const fs::path& relative, std::string_view text) {
        fs::path p = assets / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    // Writes an asset with the .meta file that gives it its GUID. The suffix follows the full file
    // name, as in Door.prefab.meta, and the guid line starts in the first column, since an
    // indented one is not recognised.
    void asset(const fs::path& relative, std::string_view guid, std::string_view text = "") {
        write(relative, text);
        write(relative.string() + ".meta", "fileFormatVersion: 2\nguid: " + std::string(guid) + "\n");
    }
    // top is the temporary folder removed at the end; assets is the project's Assets folder inside
    // it.
    fs::path top, assets;
};

// A root object with one child. Transform 4 has transform 2 as its father, and only the child has
// a material and a tag.
constexpr std::string_view door_prefab =
    "--- !u!1 &1\nGameObject:\n  m_Name: DoorRoot\n"
    "--- !u!4 &2\nTransform:\n  m_GameObject: {fileID: 1}\n  m_Father: {fileID: 0}\n"
    "--- !u!1 &3\nGameObject:\n  m_Name: Cube\n  m_TagString: Handle\n"
    "--- !u!4 &4\nTransform:\n  m_GameObject: {fileID: 3}\n  m_Father: {fileID: 2}\n"
    "  m_LocalPosition: {x: 0, y: 1, z: 0}\n"
    "--- !u!23 &5\nMeshRenderer:\n  m_GameObject: {fileID: 3}\n  m_Materials:\n  - {guid: wood}\n";

// The doubled braces are fmt's escape for literal ones, giving {guid: door}. The extra text lands
// directly under m_Modification, so its lines must be indented by four spaces and end with a line
// break.
std::string instance(std::int64_t id, std::string_view guid, std::string_view extra = "") {
    return fmt::format("--- !u!1001 &{}\nPrefabInstance:\n  m_Modification:\n{}  m_SourcePrefab: {{guid: {}}}\n",
                       id, extra, guid);
}

TEST_F(UnityProject, assembles_scenes_instances_and_names) {
    asset("Props/Door.prefab", "door", door_prefab);
    asset("Models/Tree.fbx", "tree");
    asset("Materials/Wood.mat", "wood");
    // Covers each kind of source: door is a prefab that can be read, tree a model file, and lost a
    // GUID that no .meta file mentions. Instance 24 uses the door again under a name of its own.
    std::string text = "--- !u!1 &10\nGameObject:\n  m_Name: Cube\n"
                       "--- !u!4 &11\nTransform:\n  m_GameObject: {fileID: 10}\n"
                       "--- !u!23 &12\nMeshRenderer:\n  m_GameObject: {fileID: 10}\n  m_Materials:\n  - {guid: wood}\n" +
                       instance(20, "door") + instance(21, "door") + instance(22, "tree") + instance(23, "lost") +
                       instance(24, "door",
                                "    m_Modifications:\n    - target: {fileID: 1}\n      propertyPath: m_Name\n"
                                "      value: Gate\n") +
                       // a child of a transform inside instance 20
                       "--- !u!4 &30 stripped\nTransform:\n  m_PrefabInstance: {fileID: 20}\n"
                       "--- !u!1 &31\nGameObject:\n  m_Name: Door\n"
                       "--- !u!4 &32\nTransform:\n  m_GameObject: {fileID: 31}\n  m_Father: {fileID: 30}\n";
    write("Scenes/Level.unity", text);

    auto doc = Document::from_unity_file(assets / "Scenes/Level.unity");
    ASSERT_TRUE(doc) << doc.error().to_string();
    // Main and one scene for each distinct source: the three door instances share one.
    ASSERT_EQ(doc->scenes.size(), 4u);
    const Scene& main = doc->scenes[0];
    EXPECT_EQ(main.name, "Main");
    std::vector<std::string> names;
    // The prefab scenes have already taken Door, Cube, Tree and lost. Instances 20 and 21
    // therefore become Door_1 and Door_2, "Gate" is still free, and object 31, also called Door,
    // gets the next free number, 3.
    for (const auto& o : main.objects) names.push_back(o.name);
    // Prefab scenes are named first: the main file's second "Cube" and "Door" take suffixes.
    EXPECT_EQ(names, (std::vector<std::string>{"Cube_1", "Door_1", "Door_2", "Tree_1", "lost_1", "Gate", "Door_3"}));
    EXPECT_EQ(main.objects[0].material, "Wood");
    EXPECT_EQ(main.objects[1].parts().instance, "Door");
    EXPECT_EQ(main.objects[2].parts().instance, "Door");
    // The father, transform 30, is a stripped record that belongs to instance 20, so the parent is
    // that instance's object, Door_1.
    EXPECT_EQ(main.objects[6].parent, "Door_1");
    ASSERT_EQ(doc->materials.size(), 1u);
    EXPECT_EQ(doc->materials[0].name, "Wood");

    const Scene& door = doc->scenes[1];
    EXPECT_EQ(door.name, "Door");
    ASSERT_EQ(door.objects.size(), 2u);
    // The root takes the file's stem, not its own name DoorRoot. Its source tag holds the path
    // below Assets.
    EXPECT_EQ(door.objects[0].name, "Door");
    EXPECT_EQ(door.objects[0].tags, (std::vector<Tag>{{"source", "Props/Door.prefab"}}));
    EXPECT_EQ(door.objects[1].name, "Cube");
    EXPECT_EQ(door.objects[1].parent, "Door");
    EXPECT_EQ(door.objects[1].tags, (std::vector<Tag>{{"Handle", std::nullopt}}));
    EXPECT_EQ(door.objects[1].material, "Wood");
    EXPECT_EQ(door.objects[1].transform.translation, (Vec3{0, 0, 1}));

    EXPECT_EQ(doc->scenes[2].name, "Tree");
    EXPECT_EQ(doc->scenes[2].objects[0].tags, (std::vector<Tag>{{"source", "Models/Tree.fbx"}}));
    // With no path for the GUID, the GUID itself serves as the name and there is no source tag to
    // write.
    EXPECT_EQ(doc->scenes[3].name, "lost");
    EXPECT_TRUE(doc->scenes[3].objects[0].tags.empty());

    // The `.mesh` text of the import reads back to the same scenes.
    auto again = Document::parse(doc->to_text());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->scenes, doc->scenes);
    EXPECT_EQ(again->to_text(), doc->to_text());
}

TEST_F(UnityProject, asset_walk) {
    asset("A/x.prefab", "gx");
    // Indentation disqualifies the guid line, so this GUID must stay unresolved.
    write("B/y.prefab.meta", "  guid: indented\n");
    asset("dup.prefab", "same");
    fs::create_directories(top / "Outside");
    std::ofstream(top / "Outside" / "z.prefab.meta") << "guid: linked\n";
    // A linked folder must not be entered: the GUID in z.prefab.meta can be reached only through
    // this link.
    fs::create_directory_symlink(top / "Outside", assets / "Link");
    write("Level.unity", "");

    auto paths = resolve_asset_paths(assets / "Level.unity", {"gx", "same", "indented", "linked"});
    ASSERT_TRUE(paths) << paths.error().to_string();
    EXPECT_EQ(paths->at("gx"), fs::path("A/x.prefab"));
    EXPECT_EQ(paths->at("same"), fs::path("dup.prefab"));
    EXPECT_FALSE(paths->contains("indented"));
    EXPECT_FALSE(paths->contains("linked"));

    // No Assets folder (a lower-case one does not count): nothing is listed.
    fs::create_directories(top / "assets");
    std::ofstream(top / "assets" / "q.unity") << "";
    // The search goes upward from the file's folder, so Game/Assets, which lies beside this folder
    // and not above it, is not found either.
    EXPECT_TRUE(resolve_asset_paths(top / "assets" / "q.unity", {"gx"})->empty());

    // A non-UTF-8 .meta file ends the walk with its path.
    write("C/bad.meta", "guid: \xff\n");
    // No file has the wanted GUID, so finding it cannot end the walk before bad.meta is met.
    auto bad = resolve_asset_paths(assets / "Level.unity", {"missing"});
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().to_string().find("bad.meta`: "), std::string::npos);
}

TEST_F(UnityProject, unreadable_source_prefab_is_a_placeholder) {
    // The byte 0xff never occurs in UTF-8, so the prefab cannot be read as text. Its instance must
    // still get a scene with one tagged object, and the import goes on.
    asset("Door.prefab", "door", "\xff not text");
    write("Level.unity", instance(1, "door"));
    auto doc = Document::from_unity_file(assets / "Level.unity");
    ASSERT_TRUE(doc) << doc.error().to_string();
    ASSERT_EQ(doc->scenes.size(), 2u);
    ASSERT_EQ(doc->scenes[1].objects.size(), 1u);
    EXPECT_EQ(doc->scenes[1].objects[0].name, "Door");
    EXPECT_EQ(doc->scenes[1].objects[0].tags, (std::vector<Tag>{{"source", "Door.prefab"}}));
}

TEST_F(UnityProject, unreadable_folder_fails_the_import) {
    // Root can open a folder whatever its permission bits say, so the expected error would not
    // appear.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    fs::create_directories(assets / "Locked");
    fs::permissions(assets / "Locked", fs::perms::none);
    // The GUID belongs to no asset, so the walk cannot finish early and has to reach the locked
    // folder. Unlike a single bad prefab, this fails the whole import.
    write("Other.unity", instance(1, "nowhere"));
    auto failed = Document::from_unity_file(assets / "Other.unity");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().to_string(), "reading `" + (assets / "Locked").string() + "`: Permission denied");
}

// Unity names may hold any text; the converted scene must save as `.mesh` text that reopens
// with every object, under names that read back as themselves.
TEST_F(UnityProject, hostile_names_survive_save_and_reopen) {
    // Objects with a missing or empty name are called GameObject and numbered from 1, because the
    // prefab's nameless child takes the plain name first. Line breaks inside a name become spaces,
    // so "two\nlines\r" ends in one. Spaces inside quotes survive, since only the text outside
    // them is trimmed.
    struct Case {
        std::string_view name_line; // the m_Name line, or none
        std::string_view imported;
    } cases[] = {
        {"", "GameObject_1"},
        {"  m_Name: \n", "GameObject_2"},
        {"  m_Name: \"\"\n", "GameObject_3"},
        {"  m_Name: say \"hi\" now\n", "say \"hi\" now"},
        {"  m_Name: \"\\\"both\\\"\"\n", "\"both\""},
        {"  m_Name: \"two\\nlines\\r\"\n", "two lines "},
        {"  m_Name: \"  padded  \"\n", "  padded  "},
        {"  m_Name: \"\\\"half\"\n", "\"half"},
        {"  m_Name: in\"side\n", "in\"side"},
        {"  m_Name: '#hash'\n", "#hash"},
        {"  m_Name: \"tab\\t\\\"q\"\n", "tab\t\"q"},
    };
    // A hostile source prefab: its file stem, its child and its material are all hostile.
    asset("My \"Big\" Door.prefab", "door",
          "--- !u!1 &1\nGameObject:\n  m_Name: root\n"
          "--- !u!4 &2\nTransform:\n  m_GameObject: {fileID: 1}\n"
          "--- !u!1 &3\nGameObject:\n  m_TagString: a \"b\" c\n"
          "--- !u!4 &4\nTransform:\n  m_GameObject: {fileID: 3}\n  m_Father: {fileID: 2}\n"
          "--- !u!23 &5\nMeshRenderer:\n  m_GameObject: {fileID: 3}\n  m_Materials:\n  - {guid: oak}\n");
    asset("Dark \"Oak\" Wood.mat", "oak");
    std::string text;
    std::int64_t id = 100;
    for (const auto& c : cases) {
        // Each object hangs under the one before, so a lost name also loses a parent.
        text += fmt::format("--- !u!1 &{}\nGameObject:\n{}", id, c.name_line);
        text += fmt::format("--- !u!23 &{}\nMeshRenderer:\n  m_GameObject: {{fileID: {}}}\n  m_Materials:\n"
                            "  - {{guid: oak}}\n",
                            id + 2, id);
        // Every object uses three ids: id for itself, id + 1 for its transform and id + 2 for its
        // renderer. The previous transform is thus (id - 10) + 1 = id - 9: object 110 gets father
        // 101. The first object gets 0, meaning no father.
        text += fmt::format(
            "--- !u!4 &{}\nTransform:\n  m_GameObject: {{fileID: {}}}\n  m_Father: {{fileID: {}}}\n", id + 1,
            id, id == 100 ? 0 : id - 9);
        id += 10;
    }
    // Added last, so the instance is the last object of Main, which main.back() below relies on.
    text += instance(1, "door",
                     "    m_Modifications:\n    - target: {fileID: 1}\n      propertyPath: m_Name\n"
                     "      value: \"\"\n");
    write("Level.unity", text);

    auto doc = Document::from_unity_file(assets / "Level.unity");
    ASSERT_TRUE(doc) << doc.error().to_string();
    ASSERT_EQ(doc->scenes.size(), 2u);
    const auto& main = doc->scenes[0].objects;
    ASSERT_EQ(main.size(), std::size(cases) + 1);
    // Objects keep file order, so main[i] belongs to cases[i].
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(main[i].name, cases[i].imported) << cases[i].name_line;
        EXPECT_EQ(main[i].material, "Dark \"Oak\" Wood");
        if (i) {
            EXPECT_EQ(main[i].parent, main[i - 1].name);
        }
    }
    const Scene& door = doc->scenes[1];
    EXPECT_EQ(door.name, "My \"Big\" Door");
    // An empty name override falls back to the scene's name.
    EXPECT_EQ(main.back().name, "My \"Big\" Door_1");
    EXPECT_EQ(main.back().parts().instance, door.name);
    ASSERT_EQ(door.objects.size(), 2u);
    // Double quotes in the path become single quotes in the source tag, while scene, object and
    // material names and the child's own tag keep theirs.
    EXPECT_EQ(door.objects[0].tags, (std::vector<Tag>{{"source", "My 'Big' Door.prefab"}}));
    // Source prefabs are named first.
    EXPECT_EQ(door.objects[1].name, "GameObject");
    EXPECT_EQ(door.objects[1].tags, (std::vector<Tag>{{"a \"b\" c", std::nullopt}}));

    std::string saved = doc->to_text();
    auto reopened = Document::parse(saved);
    ASSERT_TRUE(reopened) << saved;
    // Comparing the scenes catches a name or parent changed on the way; comparing the text as well
    // shows that a second save changes nothing.
    EXPECT_EQ(reopened->scenes, doc->scenes) << saved;
    EXPECT_EQ(reopened->to_text(), saved);
}

TEST(UnityAssembly, empty_file_and_missing_file) {
    auto empty = parse("");
    Document doc = empty->assemble({}, std::nullopt);
    ASSERT_EQ(doc.scenes.size(), 1u);
    EXPECT_EQ(doc.scenes[0].name, "Main");
    EXPECT_TRUE(doc.scenes[0].objects.empty());
    auto missing = Document::from_unity_file("/nonexistent/x.unity");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), "reading `/nonexistent/x.unity`: No such file or directory");
}

TEST(UnityAssembly, unique_names) {
    // The set carries the names from call to call, so the order of calls decides the suffixes. A
    // taken name gets its suffix appended whole: Cube_1 becomes Cube_1_1 and is not counted on to
    // Cube_3.
    std::unordered_set<std::string> used;
    EXPECT_EQ(unique_name("Cube", used), "Cube");
    EXPECT_EQ(unique_name("Cube", used), "Cube_1");
    EXPECT_EQ(unique_name("Cube", used), "Cube_2");
    EXPECT_EQ(unique_name("Cube_1", used), "Cube_1_1");
}

TEST(UnityRobustness, random_and_mutated_texts) {
    // The fixed seed makes each run produce the same texts, so a failing round can be repeated.
    std::mt19937 random(7);
    const std::string seed = std::string(scene_text) + std::string(door_prefab) + instance(9, "door");
    // Fragments of the syntax the reader looks for, along with an unfinished escape and a byte
    // that is not UTF-8, reach its special cases far sooner than random bytes would.
    static const std::vector<std::string> words = {"--- !u!1 &", "\n", "  m_Name: ", "{fileID: ", "}", "\"\\u",
                                                   "'", "target:", "value:", "propertyPath: m_Name\n", "\xff"};
    for (int round = 0; round < 3000; ++round) {
        std::string text = seed;
        int edits = 1 + static_cast<int>(random() % 6);
        // Stops once the text is empty, because the modulo below would divide by zero.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            std::size_t at = random() % text.size();
            switch (random() % 4) {
            case 0: text[at] = static_cast<char>(random() % 256); break;
            // Here at is always inside the text, and erase stops at its end when the count runs
            // past it.
            case 1: text.erase(at, 1 + random() % 16); break;
            case 2: text.insert(at, words[random() % words.size()]); break;
            default: text.resize(at);
            }
        }
        auto parsed = parse(text);
        // A damaged header may be refused; any text that is accepted must pass the checks below.
        if (!parsed) continue;
        Document doc = parsed->assemble({{"door", "Door.prefab"}, {"mat1", "M.mat"}}, std::nullopt);
        ASSERT_FALSE(doc.scenes.empty());
        // Whatever was read prints as text that reads back to the same text: nothing is lost.
        std::string saved = doc.to_text();
        auto again = Document::parse(saved);
        ASSERT_TRUE(again) << saved;
        ASSERT_EQ(again->to_text(), saved);
    }
}

} // namespace
