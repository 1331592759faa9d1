// Scene files: building, templates, references, bindings and every kind of error.
#include "platform/Appearance.h"
#include "platform/InputFile.h"
#include "platform/Runtime.h"
#include "platform/Scene.h"
#include "platform/SceneFile.h"
#include "platform/Ui.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

// A component with one field of each kind the loader reads.
struct Gadget : Component {
    bool flag = false;
    int count = 0;
    float speed = 0;
    std::string label;
    Vec3 where;
    Rgba tint;
    SceneNode* other = nullptr;
    TextLabel* text = nullptr;
    std::vector<SceneNode*> many;
    const Prefab* effect = nullptr;
    // Not declared to the loader, so a scene file cannot set it. It counts calls of press(), which
    // lets a test see that a button's binding reached this very component.
    int pressed = 0;
    bool createdWithTree = false;

    void press() { ++pressed; }
    void onCreate() override { createdWithTree = other == nullptr || !other->name().empty(); }

    // Ties each JSON key to a member, and "press" to the operation a binding may name. The error
    // cases below rest on this list: "sped" and "fly" fail because they are not in it, so adding a
    // name here can change what those cases prove.
    static void declare(Fields<Gadget>& f) {
        f.field("flag", &Gadget::flag)
            .field("count", &Gadget::count)
            .field("speed", &Gadget::speed)
            .field("label", &Gadget::label)
            .field("where", &Gadget::where)
            .field("tint", &Gadget::tint)
            .field("other", &Gadget::other)
            .field("text", &Gadget::text)
            .field("many", &Gadget::many)
            .field("effect", &Gadget::effect)
            .method("press", &Gadget::press)
            .check([](const Gadget& g, LoadContext& ctx, const std::string& path) {
                // The check receives the component's own path and appends the key, which gives
                // "/nodes/0/components/0/count" in the failedCheck case. Zero passes; only a count
                // below it is refused.
                if (g.count < 0) ctx.fail(path + "/count", "must not be negative");
            });
    }
};

// Gives each test a scratch directory and a runtime to build scenes in. The process id in the
// directory name keeps test binaries running side by side out of each other's files.
struct SceneFiles : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("ringout-scenes-" + std::to_string(::getpid()));
    // Must stay above runtime: members are constructed in the order they are declared, and
    // runtime's initialiser takes settings.
    Settings settings{fs::path{}};
    Runtime runtime{settings, {}};

    // Runs once before the first test of a suite. BadScenes inherits it and is a suite of its own,
    // so a full run registers the same types twice in one process, and registration has to bear
    // that.
    static void SetUpTestSuite() {
        registerPlatformParts();
        ComponentRegistry::add<Gadget>("Gadget");
    }
    void SetUp() override { fs::create_directories(dir); }
    // Clears the directory after each test, so a test must write its own templates.json and cannot
    // lean on one left by another.
    void TearDown() override { fs::remove_all(dir); }

    // The stream is a temporary that closes at the end of its statement, so the text is on disk
    // before the path is returned. Writing a name again replaces the old content, which the loop
    // over list cases uses.
    fs::path write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name) << text;
        return dir / name;
    }
    // Two templates for the tests to write out as templates.json: "thing" carries a Gadget that
    // refers to its own child by id, and "popup" is a single label used as an effect to copy.
    const char* templates() const {
        return R"({"templates": {
            "thing": {"name": "Thing", "tag": "Player", "components": [{"type": "Gadget", "other": "@inner"}],
                      "children": [{"id": "inner", "components": [{"type": "TextLabel", "text": "hi"}]}]},
            "popup": {"components": [{"type": "TextLabel", "text": "+1"}]}
        }})";
    }
};

// The scene is written so that "main" refers to "@t1" before the node with that id appears in the
// list. References can therefore only be settled once the nodes exist, and a loader resolving them
// on sight would fail here.
TEST_F(SceneFiles, BuildsNodesFieldsReferencesTemplatesAndBindings) {
    write("templates.json", templates());
    const auto file = write("a.json", R"({
        "templates": "templates.json",
        "fixedStep": 0.01,
        "nodes": [
          {"id": "main", "tag": "manager", "position": [1, 2, 3], "components": [
            {"type": "Gadget", "flag": true, "count": 3, "speed": 1.5, "label": "Azúcar", "where": [1, 0, 0],
             "tint": [1, 0, 0, 1], "other": "@t1", "text": "@t1/inner", "many": ["@main", "@t1"],
             "effect": "$popup"}]},
          {"template": "thing", "id": "t1", "position": [0, 0, 5], "set": {"inner/TextLabel": {"text": "set"}}},
          {"id": "button", "active": false, "components": [
            {"type": "Button", "onClick": {"target": "@main", "component": "Gadget", "method": "press"}},
            {"type": "Camera", "enabled": false}]}
        ]})");
    Scene scene(runtime);
    loadSceneFile(scene, file);
    EXPECT_FLOAT_EQ(scene.fixedStep(), 0.01f);
    SceneNode* main = scene.findWithTag("manager");
    // Fatal, unlike the EXPECT checks, because the lines below go through this pointer. The same
    // holds for the asserts on other, text and effect.
    ASSERT_TRUE(main);
    auto* g = main->get<Gadget>();
    EXPECT_TRUE(g->flag);
    EXPECT_EQ(g->count, 3);
    EXPECT_EQ(g->label, "Azúcar");
    EXPECT_EQ(g->tint, Rgba::red());
    ASSERT_TRUE(g->other);
    // The instance gives an id but no name, so the name comes from the template. The position
    // checked next comes from the instance.
    EXPECT_EQ(g->other->name(), "Thing");
    EXPECT_EQ(g->other->position(), Vec3(0, 0, 5));
    ASSERT_TRUE(g->text);
    // The template says "hi"; the instance's key "inner/TextLabel" names the child, then the
    // component type, and its value wins.
    EXPECT_EQ(g->text->text, "set");
    EXPECT_EQ(g->many.size(), 2u);
    ASSERT_TRUE(g->effect);
    // Inside the template, "@inner" is the instance's own child.
    EXPECT_EQ(g->other->get<Gadget>()->other, g->other->child(0));

    // Roots keep the order of the file: 0 is "main", 1 is the template instance, 2 is the button.
    SceneNode* button = scene.roots()[2];
    EXPECT_FALSE(button->active());
    EXPECT_FALSE(button->get<Camera>()->enabled());
    // Calls the bound operation directly, with no pointer input, so the button's node being
    // inactive does not matter. The count goes from 0 to 1 on the Gadget of "main", the binding's
    // target.
    button->get<Button>()->onClick();
    EXPECT_EQ(g->pressed, 1);

    // A copy of a template at a position, with identity rotation.
    SceneNode& copy = scene.instantiate(*g->effect, {4, 5, 6});
    EXPECT_EQ(copy.position(), Vec3(4, 5, 6));
    EXPECT_EQ(copy.get<TextLabel>()->text, "+1");
    // A prefab can be copied repeatedly, and each copy is a node of its own.
    SceneNode& again = scene.instantiate(*g->effect, {0, 0, 0});
    EXPECT_NE(&copy, &again);
}

// An instance's "set" replaces a list of references the template filled: the
// template's fix-ups give way, so nothing is written through a stale list.
TEST_F(SceneFiles, InstanceListsReplaceTheTemplatesReferences) {
    // "@ghost" names no node, so a template reference that was still resolved after being replaced
    // would fail the load as dangling. Each case below loading without an error shows that the
    // three template references were dropped.
    write("templates.json", R"({"templates": {
        "holder": {"components": [{"type": "Gadget", "many": ["@a", "@b", "@ghost"]}],
                   "children": [{"id": "a"}, {"id": "b"}]}}})");
    struct Case {
        const char* name;
        const char* many;
        std::vector<std::string> expected;
    };
    // The template's list has three entries. Eleven outgrow it, one falls short of it, and an
    // empty list must clear it instead of counting as "nothing set".
    const Case cases[] = {
        {"longer",
         R"(["@h/a", "@h/b", "@h/a", "@h/b", "@h/a", "@h/b", "@h/a", "@h/b", "@h/a", "@h/b", "@h/a"])",
         {"a", "b", "a", "b", "a", "b", "a", "b", "a", "b", "a"}},
        {"shorter", R"(["@h/b"])", {"b"}},
        {"empty", "[]", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's list is spliced in as raw JSON. The closing text then ends, in order, the
        // Gadget, the "set" object, the node, the node list and the document.
        const auto file = write("a.json", std::string(R"({"templates": "templates.json", "nodes": [
            {"template": "holder", "id": "h", "set": {"Gadget": {"many": )") +
                                              c.many + "}}}]}");
        Scene scene(runtime);
        loadSceneFile(scene, file);
        const auto* g = scene.roots()[0]->get<Gadget>();
        std::vector<std::string> names;
        // The children have an id and no name, and the id serves as their name. A null entry is
        // written as "null", so an unresolved reference shows up as a mismatch in the list and not
        // as a crash.
        for (const SceneNode* n : g->many)
            names.push_back(n ? n->name() : "null");
        EXPECT_EQ(names, c.expected);
    }
}

struct BadCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    const char* scene;
    const char* expected; // part of the message: "<file>: <path>: <problem>"
};

// SceneFiles already derives from gtest's Test, so only the parameter interface is added here.
// Deriving from TestWithParam as well would bring in a second Test base.
class BadScenes : public SceneFiles, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadScenes, FailWithFilePathAndProblem) {
    // Written for each case, so that unknownTemplate finds a readable file that lacks "ghost",
    // while unreadableTemplates names a file that is not there.
    write("templates.json", templates());
    const auto file = write("bad.json", GetParam().scene);
    Scene scene(runtime);
    try {
        loadSceneFile(scene, file);
        // Reached only if the load did not throw. An exception of another type is not caught
        // below, and gtest reports it as a failure too.
        FAIL() << "loaded";
    } catch (const SceneError& e) {
        // A substring match, so a case may leave out the file name or the start of the path when
        // only the end matters.
        EXPECT_NE(std::string(e.what()).find(GetParam().expected), std::string::npos) << e.what();
    }
}

// Positions count from 1. The badJson text is 11 characters long, so it ends early at column 12;
// in badJsonWhere the stray "r" is the tenth character of the second line. Numbers in a path count
// from 0, as in "/nodes/1/id" for the second node. ringWithoutHole sets both radii to 8 to pin the
// limit: equal is already refused.
INSTANTIATE_TEST_SUITE_P(
    Errors, BadScenes,
    ::testing::Values(
        BadCase{"badJson", R"({"nodes": [)", "bad.json: /: bad JSON: it ends early, at line 1, column 12"},
        BadCase{"badJsonWhere", "{\"nodes\": [\n  {\"id\": rx}]}",
                "bad.json: /: bad JSON at line 2, column 10"},
        BadCase{"unknownComponent", R"({"nodes": [{"components": [{"type": "Nope"}]}]})",
                "bad.json: /nodes/0/components/0/type: unknown component type \"Nope\""},
        BadCase{"unknownField", R"({"nodes": [{"components": [{"type": "Gadget", "sped": 1}]}]})",
                "/nodes/0/components/0/sped: Gadget has no field \"sped\""},
        BadCase{"wrongType", R"({"nodes": [{"components": [{"type": "Gadget", "speed": "fast"}]}]})",
                "/nodes/0/components/0/speed: expected a number, got a string"},
        BadCase{"wrongInt", R"({"nodes": [{"components": [{"type": "Gadget", "count": 1.5}]}]})",
                "/count: expected an integer"},
        BadCase{"badVector", R"({"nodes": [{"position": [1, 2]}]})", "/nodes/0/position: expected [x, y, z]"},
        BadCase{"dangling", R"({"nodes": [{"components": [{"type": "Gadget", "other": "@ghost"}]}]})",
                "/nodes/0/components/0/other: no node with id \"ghost\""},
        BadCase{"wrongKind", R"({"nodes": [{"id": "a", "components": [{"type": "Gadget", "text": "@a"}]}]})",
                "/nodes/0/components/0/text: node \"a\" has no TextLabel"},
        BadCase{"duplicateId", R"({"nodes": [{"id": "a"}, {"id": "a"}]})", "/nodes/1/id: duplicate id \"a\""},
        BadCase{"unknownTemplate",
                R"({"templates": "templates.json", "nodes": [{"template": "ghost", "id": "g"}]})",
                "/nodes/0/template: unknown template \"ghost\""},
        BadCase{"unreadableTemplates", R"({"templates": "missing.json", "nodes": []})",
                "missing.json: /: cannot be read"},
        BadCase{
            "badBinding",
            R"({"nodes": [{"id": "a", "components": [{"type": "Button", "onClick": {"target": "@a", "component": "Gadget", "method": "press"}}]}]})",
            "/onClick/target: node \"a\" has no Gadget"},
        BadCase{
            "unknownMethod",
            R"({"nodes": [{"id": "a", "components": [{"type": "Gadget"}, {"type": "Button", "onClick": {"target": "@a", "component": "Gadget", "method": "fly"}}]}]})",
            "/onClick/method: Gadget has no bindable operation \"fly\""},
        BadCase{"failedCheck", R"({"nodes": [{"components": [{"type": "Gadget", "count": -1}]}]})",
                "/nodes/0/components/0/count: must not be negative"},
        BadCase{
            "prismSides",
            R"({"nodes": [{"components": [{"type": "Collider", "shape": "prism", "radius": 8, "sides": 2}]}]})",
            "/nodes/0/components/0/sides: a prism or ring has 3 to 1024 sides"},
        BadCase{
            "ringWithoutHole",
            R"({"nodes": [{"components": [{"type": "Collider", "shape": "ring", "radius": 8, "innerRadius": 8}]}]})",
            "/nodes/0/components/0/innerRadius: a ring's innerRadius must be above 0 and below its radius"},
        BadCase{"unknownNodeKey", R"({"nodes": [{"colour": 1}]})", "/nodes/0/colour: unknown node key"},
        BadCase{"colourRange", R"({"nodes": [{"components": [{"type": "Gadget", "tint": [2, 0, 0, 1]}]}]})",
                "/tint/0: colour channels run from 0 to 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that is not JSON may be anything (a password file named by a scene):
// the message gives a position, never its bytes.
TEST_F(SceneFiles, ParseErrorsNameAPositionNotTheContent) {
    // Each text breaks in a different way: no JSON at all, a string left open, a bare word, a
    // number too large for a double, a byte that is not UTF-8, and text after a complete value.
    for (const char* text : {"root:x:0:0:secret", "{\"a\": \"secret", "[1, secret]", "{\"a\": 1e999}",
                             "\"secret\xff\"", "{\"a\": 1} secret"}) {
        std::string problem;
        EXPECT_FALSE(parseInputJson(text, problem)) << text;
        EXPECT_TRUE(problem.starts_with("bad JSON")) << problem;
        EXPECT_EQ(problem.find("secret"), std::string::npos) << problem;
        // This and the next check cover the ways a parser's message tends to quote its input: a
        // "last read" clause and text in single quotes. They also guard the overflowing number,
        // which does not contain the word searched for above.
        EXPECT_EQ(problem.find("last read"), std::string::npos) << problem;
        EXPECT_EQ(problem.find('\''), std::string::npos) << problem;
    }
}

TEST_F(SceneFiles, MissingFileIsReportedByName) {
    Scene scene(runtime);
    EXPECT_THROW(
        {
            try {
                loadSceneFile(scene, dir / "nowhere.json");
            } catch (const SceneError& e) {
                EXPECT_NE(std::string(e.what()).find("nowhere.json: /: cannot be read"), std::string::npos);
                // Thrown on after its message is checked, because EXPECT_THROW must see the
                // exception itself; swallowed here, it would count as "nothing thrown".
                throw;
            }
        },
        SceneError);
}

} // namespace
