// Damaged and hostile inputs, through the binary: every one ends with a clear
// message and exit status, never a crash, a hang or a lost file.
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Reads in binary, so bytes that are not valid text come through unchanged. A file that can't be
// opened gives an empty string and no error, so a check on its words then fails with "missing" or
// "lacks".
std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A shipped scene file with some values replaced (JSON pointer -> JSON text).
std::string shipped(const std::string& name,
                    const std::vector<std::pair<std::string, std::string>>& changes = {}) {
    // RINGOUT_SCENE_DIR comes from the build. An unreadable scene would reach the parser as empty
    // text, which throws.
    json doc = json::parse(slurp(fs::path(RINGOUT_SCENE_DIR) / name));
    // Each value is parsed as JSON, so a number is given as "5000" and a list as its full text. A
    // pointer to an existing place replaces what is there; one to a key that does not exist adds
    // it.
    for (const auto& [pointer, value] : changes)
        doc[json::json_pointer(pointer)] = json::parse(value);
    // The library writes object keys in sorted order, so the text differs from the shipped file
    // even without changes. Array indices stay as they were, and messages that name /nodes/8 still
    // point to the same node.
    return doc.dump(1);
}

// Builds the text with loops and not by recursion, so a depth of 100000 costs no stack in the test
// itself. nested("[", "", "]", 3) gives [[[]]].
std::string nested(const std::string& open, const std::string& inner, const std::string& close, int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += open;
    s += inner;
    for (int i = 0; i < depth; ++i)
        s += close;
    return s;
}

// A walkable floor baked with `navigation` (a JSON object's inside) and scaled by `scale`.
std::string floorScene(const std::string& navigation, const std::string& scale = "[1, 1, 1]",
                       const std::string& top = "") {
    // Joins the pieces as plain text, so a case can put in values a JSON writer would refuse or
    // reformat. navigation goes inside braces that are already there, and top, when given, has to
    // end with its own comma. The floor is a 10 by 10 box before scaling.
    return "{" + top + "\"navigation\": {" + navigation +
           "}, \"nodes\": [{\"id\": \"floor\", \"scale\": " + scale +
           ", \"components\": [{\"type\": \"Collider\", \"shape\": \"box\", \"size\": [10, 1, 10], "
           "\"walkable\": true}]}]}";
}

// One entry to create in the case's folder. Entries are made in the order listed, so a folder must
// come before the files in it.
struct File {
    std::string name;
    std::string text;  // a folder when the name ends in '/'
    // The target is stored as written and is resolved from the folder the link lies in:
    // "../outside.json" in s/ leads to the file beside s/.
    bool link = false; // a symbolic link to `text`
};

// [{"a":1},{"a":1},...] of about `bytes`: every object closing inside an array.
std::string arrayOfObjects(std::size_t bytes) {
    // Objects of 7 characters and a comma follow the opening bracket, so the length grows in steps
    // of 8.
    std::string text = "[";
    // The margin of 9 keeps the result below `bytes`. For 400 the loop stops after 49 objects, at
    // 393 characters. At least one object must fit, so `bytes` has to be above 10.
    while (text.size() + 9 < bytes)
        text += "{\"a\":1},";
    // Turns the last comma into the closing bracket, since JSON allows no trailing comma.
    text.back() = ']';
    return text;
}

// `count` templates each holding `fanOut` instances of the next, used once by a scene.
std::vector<File> multiplyingTemplates(int count, int fanOut) {
    // Template t0 holds fanOut copies of t1, and so on down, so a small file describes a tree that
    // grows as a power. Ten templates with a fan-out of 4 make 1 + 4 + ... + 4^9 = (4^10 - 1) / 3
    // = 349525 nodes.
    std::string t = R"({"templates": {)";
    for (int i = 0; i < count; ++i) {
        t += "\"t" + std::to_string(i) + "\": {\"children\": [";
        // The last template gets no children, as there is no next one to name. The ids c0, c1 and
        // so on keep siblings apart.
        for (int k = 0; k < fanOut && i + 1 < count; ++k)
            t += std::string(k ? ", " : "") + "{\"template\": \"t" + std::to_string(i + 1) +
                 "\", \"id\": \"c" + std::to_string(k) + "\"}";
        t += "]}" + std::string(i + 1 < count ? ", " : "");
    }
    // t.json can also be checked alone, without the scene: eight templates with a fan-out of 8
    // then give (8^8 - 1) / 7 = 2396745 nodes for t0.
    return {{"t.json", t + "}}"},
            {"a.json", R"({"templates": "t.json", "nodes": [{"template": "t0", "id": "top"}]})"}};
}

// A valid template file outside the scene's folder s/: a scene that used it would pass.
const File kOutside{"outside.json", R"({"templates": {"a": {}}})"};
// The tail of a scene whose text begins with {"templates": "...". It really uses template a, so
// the scene would load if the file outside were accepted, and a refusal can't be put down to a
// missing template.
const std::string kUsesA = R"(, "nodes": [{"template": "a", "id": "x"}]})";

// One run of the program: the files it finds, the command line and what must come of it. The cases
// fill the fields by position, so their order here matters; the last two may be left out.
struct Damaged {
    const char* name;
    std::vector<File> files;
    // Goes to the shell as it stands, so spaces separate arguments.
    std::string args;               // run in the folder holding the files
    // In the cases below 0 means the run went through, 1 that a checked file was refused, and 2
    // that the command line or its script could not be used.
    int status;                     // expected exit status
    // Matched as pieces of the combined output, so a case can give just the part of a message it
    // cares about.
    std::vector<std::string> words; // each appears in the output
    std::string kept = "";          // a file that must hold `keptWords` afterwards
    // The spacing tells who wrote the file: the cases put a space after the colon, as in
    // "username": "Ada", while the expected text of a saved file has none, as in "username":"Bo".
    std::vector<std::string> keptWords = {};
};

// A floor scene (see floorScene) that `check` refuses with `word`.
Damaged refusedFloor(const char* name, const std::string& navigation, std::string word,
                     const std::string& scale = "[1, 1, 1]") {
    // The file is always a.json, which is why the messages begin with that name and a missing mesh
    // is called a.navmesh. Cases at the very end of a range use this too: their value passes, and
    // the refusal is then about the mesh that has not been baked.
    return {name, {{"a.json", floorScene(navigation, scale)}}, "check a.json", 1, {std::move(word)}};
}

// The byte 0xff occurs nowhere in UTF-8. The literal is split because e is a hex digit and would
// otherwise be read as part of the escape. The trace and the settings are expected to hold U+FFFD,
// the bytes EF BF BD, in its place.
const std::string kStrayByte = "Ann\xff"
                               "e";

// The table of runs. A case depends on nothing from the one before it, since the test empties the
// folder each time, so cases can be added or moved freely. Where a limit is tested, the input
// stays within the other limits that could answer first, so that the expected message names the
// right one; keep this in mind when changing a size or a limit.
std::vector<Damaged> cases() {
    return {
        // A template's list of references replaced by a longer one in an instance.
        {"instanceSetsALongerList",
         {{"templates.json",
           shipped("templates.json", {{"/templates/bot/components/4/bones", R"(["@model"])"}})},
          {"arena.navmesh", slurp(fs::path(RINGOUT_SCENE_DIR) / "arena0.navmesh")}, // arena 0's floor
          {"arena.json",
           shipped("arena0.json",
                   {{"/nodes/8/set/player/bones",
                     R"(["@bot1/model", "@bot1/punch", "@bot1/crown", "@bot1/trail", "@bot1/model",
                                        "@bot1/punch", "@bot1/crown", "@bot1/trail", "@bot1/model"])"}})}},
         "check arena.json",
         0,
         {"arena.json: ok"}},

        // Values that once escaped as foreign exceptions.
        {"numberBeyondADouble",
         {{"a.json", R"({"fixedStep": 1e400, "nodes": []})"}},
         "check a.json",
         1,
         {"a.json: /: bad JSON at line 1, column 19: number overflow"}},
        refusedFloor("slopeOfNinety", R"("agentMaxSlope": 90)",
                     "a.json: /navigation/agentMaxSlope: must be from 0 to 89.9"),
        refusedFloor("agentHeightZero", R"("agentHeight": 0)", "/navigation/agentHeight: must be from 0.01"),
        refusedFloor("maxAgentsZero", R"("maxAgents": 0)", "/navigation/maxAgents: must be from 1 to 1024"),
        refusedFloor("maxAgentsBeyondAnInt", R"("maxAgents": 2147483648)",
                     "/navigation/maxAgents: expected an integer from"),
        refusedFloor("cellSizeTiny", R"("cellSize": 0.0001)",
                     "/navigation/cellSize: must be from 0.01 to 10"),
        refusedFloor("cellSizeVanishing", R"("cellSize": 1e-30)",
                     "/navigation/cellSize: must be from 0.01 to 10"),
        refusedFloor("platformScaledHuge", R"("cellSize": 0.1)",
                     "/nodes/0/scale/0: expected a number from -1000000 to 1000000", "[1e30, 1, 1e30]"),
        refusedFloor("platformScaledLarge", R"("cellSize": 0.1)",
                     "a.json: /navigation: the walkable area is too large", "[900, 1, 900]"),
        {"checkAFolder", {{"d/", ""}}, "check d", 1, {"d: /: is a folder, not a file"}},
        {"buildListIsAFolder",
         {{"build.json/", ""}},
         "check build.json",
         1,
         {"build.json: /: is a folder, not a file"}},
        {"soundBankIsAFolder",
         {{"sounds.json/", ""}},
         "check sounds.json",
         1,
         {"sounds.json: /: is a folder, not a file"}},

        // Templates that never end, and trees too deep to walk.
        {"templateContainsItself",
         {{"t.json", R"({"templates": {"a": {"children": [{"template": "a", "id": "x"}]}}})"}},
         "check t.json",
         1,
         {"t.json: /templates/a/children/0/template: template \"a\" contains itself: a -> a"}},
        {"templatesContainEachOther",
         {{"t.json", R"({"templates": {"a": {"children": [{"template": "b", "id": "x"}]},
                                      "b": {"children": [{"template": "a", "id": "y"}]}}})"}},
         "check t.json",
         1,
         {"template \"a\" contains itself: a -> b -> a"}},
        {"usedTemplateContainsItself",
         {{"t.json", R"({"templates": {"a": {"children": [{"template": "a", "id": "x"}]}}})"},
          {"a.json", R"({"templates": "t.json", "nodes": [{"template": "a", "id": "top"}]})"}},
         "check a.json",
         1,
         {"t.json: /templates/a/children/0/template: template \"a\" contains itself: a -> a"}},
        {"templatesNestTooDeep",
         {{"t.json",
           [] {
               // Twenty-one templates in a chain, more than the 16 levels allowed. They stand side
               // by side in one object, so the JSON itself stays shallow and its own depth limit
               // does not come into play.
               std::string s = R"({"templates": {)";
               for (int i = 0; i < 20; ++i)
                   s += "\"t" + std::to_string(i) + "\": {\"children\": [{\"template\": \"t" +
                        std::to_string(i + 1) + "\", \"id\": \"c\"}]}, ";
               // The last template is empty and ends the chain, so t19 names something that exists
               // and the depth is the one thing wrong.
               return s + R"("t20": {}}})";
           }()}},
         "check t.json",
         1,
         {"templates nest deeper than 16 levels: t0 -> t1 ->"}},
        {"templatesNestFiftyThousandDeep",
         {{"t.json",
           [] {
               // The same chain with 50000 links. The message has to be the one for 20 links,
               // which means the walk stops at the limit and does not first follow the chain to
               // its end.
               std::string s = R"({"templates": {)";
               for (int i = 0; i < 50000; ++i)
                   s += "\"t" + std::to_string(i) + "\": {\"children\": [{\"template\": \"t" +
                        std::to_string(i + 1) + "\", \"id\": \"c\"}]}, ";
               return s + R"("t50000": {}}})";
           }()},
          {"a.json", R"({"templates": "t.json", "nodes": [{"template": "t0", "id": "top"}]})"}},
         "check a.json",
         1,
         {"templates nest deeper than 16 levels: t0 -> t1 ->"}},
        {"childrenTenThousandDeep",
         {{"a.json", "{\"nodes\": [" + nested("{\"children\": [", "{}", "]}", 10000) + "]}"}},
         "check a.json",
         1,
         {"a.json: /: JSON nested deeper than 100 levels"}},
        {"childrenAcrossTemplatesTooDeep",
         {{"t.json",
           [] {
               // Three templates of 40 levels, each holding the next at its bottom.
               std::string s = R"({"templates": {)";
               // No single limit but the one on nodes is passed. Each level takes an object and an
               // array, so 40 levels nest about 83 deep in JSON, below 100, and four templates in
               // a row are below 16. Put together, 3 * 40 = 120 levels of nodes go beyond 100.
               for (int i = 0; i < 3; ++i)
                   s +=
                       "\"d" + std::to_string(i) + "\": " +
                       nested("{\"children\": [",
                              "{\"template\": \"d" + std::to_string(i + 1) + "\", \"id\": \"c\"}", "]}", 40) +
                       ", ";
               // d3 gives the last of the three something to refer to and adds no depth worth
               // counting.
               return s + R"("d3": {}}})";
           }()}},
         "check t.json",
         1,
         {"nodes nest deeper than 100 levels"}},
        {"jsonHundredThousandDeepInATemplate",
         {{"t.json", "{\"templates\": {\"a\": {\"components\": [{\"type\": \"TextLabel\", \"text\": " +
                         nested("[", "", "]", 100000) + "}]}}}"}},
         "check t.json",
         1,
         {"t.json: /: JSON nested deeper than 100 levels"}},

        // A walkable floor with no area.
        refusedFloor("floorScaledToZero", R"("cellSize": 0.1)",
                     "a.json: /navigation: the walkable floor has no area", "[0, 1, 0]"),

        // Text that is not UTF-8 reaches the trace and the settings.
        {"strayByteInAName",
         {{"s.txt", "0 saveUserName " + kStrayByte + "\n"}},
         "sim --script s.txt --trace t.jsonl --seconds 0.1 --settings settings.json",
         0,
         {"arena: 0"},
         "t.jsonl",
         {"\"settingsWrite\"", "Ann\xEF\xBF\xBD"
                               "e"}},
        {"strayByteSaved",
         {{"s.txt", "0 saveUserName " + kStrayByte + "\n"}},
         "sim --script s.txt --seconds 0.1 --settings settings.json",
         0,
         {"arena: 0"},
         "settings.json",
         {"\"username\":\"Ann\xEF\xBF\xBD"
          "e\""}},

        // Work without end.
        {"fixedStepTiny",
         {{"a.json", R"({"fixedStep": 1e-9, "nodes": []})"}},
         "check a.json",
         1,
         {"a.json: /fixedStep: must be from 0.001 to 0.1"}},
        refusedFloor("maxAgentsHuge", R"("maxAgents": 100000000)",
                     "/navigation/maxAgents: must be from 1 to 1024"),
        {"checkEndlessDevice", {}, "check /dev/zero", 1, {"/dev/zero: /: is not a regular file"}},
        {"scriptEndlessDevice",
         {},
         "sim --script /dev/zero",
         2,
         {"cannot read script /dev/zero: it is not a regular file"}},
        {"settingsHuge",
         {{"settings.json",
           "{\"username\": \"Ada\", \"pad\": \"" + std::string(2 * 1024 * 1024, 'x') + "\"}"},
          {"s.txt", "0 saveUserName Bo\n"}},
         "sim --script s.txt --seconds 0.1 --settings settings.json",
         0,
         {"settings.json is larger than 1 MB; left as it is"},
         "settings.json",
         {"\"username\": \"Ada\", \"pad\": \"xxxx"}},

        // Settings entries the store does not know.
        {"settingsOfOtherTypes",
         {{"settings.json", R"({"username": "Ada", "volume": 0.5, "keys": {"up": "w"}})"},
          {"s.txt", "0 saveUserName Bo\n"}},
         "sim --script s.txt --seconds 0.1 --settings settings.json",
         0,
         {"arena: 0"},
         "settings.json",
         {"\"username\":\"Bo\"", "\"volume\":0.5", "\"up\":\"w\""}},

        // Command lines that hung or ran nothing.
        {"benchFramesAlone", {}, "--bench-frames 10", 2, {"--bench-frames needs --autoplay"}},
        {"scriptIsAFolder", {{"d/", ""}}, "sim --script d", 2, {"cannot read script d: it is a folder"}},

        // Every numeric field has its range beside its declaration.
        {"fieldOutsideItsRange",
         {{"templates.json", shipped("templates.json")},
          {"arena.json", shipped("arena0.json", {{"/nodes/8/set/player/punchForce", "5000"}})}},
         "check arena.json",
         1,
         {"arena.json: /nodes/8/set/player/punchForce: must be from 0 to 1000, got 5000"}},

        // Found by fuzzing.
        {"idNotAString",
         {{"a.json", R"({"nodes": [{"id": 5}]})"}},
         "check a.json",
         1,
         {"a.json: /nodes/0/id: expected a string, got a number"}},
        {"popupTypeNotAString",
         {{"templates.json", shipped("templates.json", {{"/templates/scorePopup/components/0/type", "5"}})},
          {"arena.json", shipped("arena0.json")}},
         "check arena.json",
         1,
         {"the pop-up template needs a WorldTextLabel"}},
        {"integerAtTheEndOfLongLong",
         {{"a.json",
           R"({"nodes": [{"components": [{"type": "InputField", "characterLimit": -9223372036854775808}]}]})"}},
         "check a.json",
         1,
         {"/nodes/0/components/0/characterLimit: expected an integer from"}},

        // Readers in linear time: objects closing inside long arrays.
        {"megabyteArrayInASettingsFile",
         {{"settings.json", "{\"username\": \"Ada\", \"pad\": " + arrayOfObjects(1000 * 1000) + "}"}},
         "sim --seconds 0.1 --settings settings.json",
         0,
         {"arena: 0"}},
        {"megabyteArrayInAScene",
         {{"a.json", "{\"nodes\": [], \"pad\": " + arrayOfObjects(4 * 1000 * 1000) + "}"}},
         "check a.json",
         1,
         {"a.json: /pad: unknown key"}},
        {"plainNodesPastTheLimit",
         {{"a.json", "{\"nodes\": [" +
                         [] {
                             // A flat list of 200000 empty nodes without a template, so the count
                             // is reached by length alone and not by nesting or multiplying.
                             std::string s;
                             // The comma goes before each node but the first, which leaves none at
                             // the end.
                             for (int i = 0; i < 200000; ++i)
                                 s += i ? ",{}" : "{}";
                             return s;
                         }() +
                         "]}"}},
         "check a.json",
         1,
         {"a.json: /nodes: builds 200000 nodes, more than the 20000 a scene may hold"}},

        // Templates that multiply: counted before anything is built.
        {"templatesFourByFourTenDeep",
         multiplyingTemplates(10, 4),
         "check a.json",
         1,
         {"a.json: /nodes: builds 349525 nodes, more than the 20000",
          "the templates multiply: 1 x \"t0\" -> 4 x \"t1\" -> 4 x \"t2\""}},
        {"templatesEightByEightAlone",
         multiplyingTemplates(8, 8),
         "check t.json",
         1,
         {"t.json: /templates/t0: builds 2396745 nodes", "the templates multiply: 8 x \"t1\" -> 8 x \"t2\""}},
        {"templateListsCopiedPastTheLimit",
         {{"t.json", "{\"templates\": {\"a\": {\"components\": [{\"type\": \"TextLabel\", \"text\": \"" +
                         std::string(10, 'x') + "\"}], \"tag\": \"x\", \"children\": " +
                         [] {
                             // Each child's tag holds a list of 49 small objects. Counting the
                             // child, the list, the objects and their numbers, that is 100 JSON
                             // values, so 4000 children come to about 400000.
                             std::string s = "[";
                             for (int i = 0; i < 4000; ++i)
                                 s += std::string(i ? "," : "") + "{\"tag\": " + arrayOfObjects(400) + "}";
                             return s + "]";
                         }() +
                         "}}}"},
          {"a.json", "{\"templates\": \"t.json\", \"nodes\": [" +
                         [] {
                             // Four uses of the template bring the values to about 1.6 million,
                             // past the limit of 1000000, while the nodes number 4 * 4001 = 16004
                             // and stay below 20000. With two uses neither limit would be reached.
                             std::string s;
                             for (int i = 0; i < 4; ++i)
                                 s += std::string(i ? "," : "") + "{\"template\": \"a\", \"id\": \"x" +
                                      std::to_string(i) + "\"}";
                             return s;
                         }() +
                         "]}"}},
         "check a.json",
         1,
         {"a.json: /nodes: reads", "JSON values into its nodes, more than the 1000000"}},

        // Shapes whose triangles multiply with their segments and their copies.
        {"sphereOfAThousandSegments",
         {{"a.json",
           R"({"nodes": [{"components": [{"type": "Shape", "shape": "sphere", "segments": 1024}]}]})"}},
         "check a.json",
         1,
         {"a.json: /nodes/0/components/0/segments: the scene's shapes reach 2097152 triangles here, more "
          "than the "
          "250000"}},
        {"manySpheres",
         {{"a.json",
           "{\"nodes\": [" +
               [] {
                   // A sphere has 2 * segments^2 triangles, here 2 * 64 * 64 = 8192. Thirty of
                   // them make 245760, which still fits; the thirty-first makes 253952 and passes
                   // 250000. Its index is 30, hence /nodes/30 in the message.
                   std::string s;
                   for (int i = 0; i < 40; ++i)
                       s += std::string(i ? "," : "") +
                            R"({"components": [{"type": "Shape", "shape": "sphere", "segments": 64}]})";
                   // Forty spheres leave some after the one that passes the limit, so the message
                   // must name the place where it was passed and not the end of the list.
                   return s;
               }() +
               "]}"}},
         "check a.json",
         1,
         {"a.json: /nodes/30/components/0/segments: the scene's shapes reach 253952 triangles here"}},

        // Files a scene names stay inside its folder, and are refused unopened.
        {"templatesAbsolute",
         {kOutside,
          {"s/", ""},
          {"s/a.json", "{\"templates\": \"" + std::string("/etc/passwd") + "\"" + kUsesA}},
         "check s/a.json",
         1,
         {"s/a.json: /templates: a file named by a scene is relative to its folder, not absolute"}},
        {"templatesUpAndOut",
         {kOutside, {"s/", ""}, {"s/a.json", "{\"templates\": \"../outside.json\"" + kUsesA}},
         "check s/a.json",
         1,
         {"s/a.json: /templates: a file named by a scene lies inside its folder (no \"..\")"}},
        {"templatesDownUpAndOut",
         {kOutside, {"s/d/", ""}, {"s/a.json", "{\"templates\": \"d/../../outside.json\"" + kUsesA}},
         "check s/a.json",
         1,
         {"/templates: a file named by a scene lies inside its folder (no \"..\")"}},
        {"templatesThroughALinkOut",
         {kOutside,
          {"s/", ""},
          {"s/t.json", "../outside.json", true},
          {"s/a.json", "{\"templates\": \"t.json\"" + kUsesA}},
         "check s/a.json",
         1,
         {"s/a.json: /templates: a file named by a scene lies inside its folder (a link leads out of it)"}},
        {"templatesThroughAFolderLinkOut",
         {kOutside,
          {"s/", ""},
          {"s/up", "..", true},
          {"s/a.json", "{\"templates\": \"up/outside.json\"" + kUsesA}},
         "check s/a.json",
         1,
         {"/templates: a file named by a scene lies inside its folder (a link leads out of it)"}},
        {"templatesThroughALinkInside",
         {{"s/", ""},
          {"s/real.json", R"({"templates": {"a": {}}})"},
          {"s/t.json", "real.json", true},
          {"s/a.json", "{\"templates\": \"t.json\"" + kUsesA}},
         "check s/a.json",
         0,
         {"s/a.json: ok"}},
        {"templatesNotJson",
         {{"t.json", "root:x:0:0:root:/root:/bin/bash\n"},
          {"a.json", R"({"templates": "t.json", "nodes": []})"}},
         "check a.json",
         1,
         {"t.json: /: bad JSON at line 1, column 1"}},

        // Sound banks that ask for gigabytes or minutes, told apart from scenes by their content.
        {"bankOfGigabytes",
         {{"bank.json",
           R"({"sampleRate": 96000, "sounds": {"a": {"variants": 16, "layers": [{"wave": "sine", "length": 30, "start": 30, "repeat": {"count": 64, "firstGap": 10, "lastGap": 10}}]}}})"}},
         "check bank.json",
         1,
         {"bank.json: /sounds/a: makes 4043.0 MB of samples; a sound makes at most 16.0 MB"}},
        {"bankLoopOfMinutes",
         {{"bank.json",
           R"({"sounds": {"a": {"loop": {"bpm": 20, "steps": 256}, "layers": [{"length": 30, "notes": "x"}]}}})"}},
         "check bank.json",
         1,
         {"bank.json: /sounds/a: makes 64.6 MB of samples"}},
        {"bankLoopOfLongNotes",
         {{"bank.json",
           R"({"sounds": {"a": {"loop": {"bpm": 300, "steps": 256, "stepsPerBeat": 8}, "layers": [{"length": 30, "notes": "x"}]}}})"}},
         "check bank.json",
         1,
         {"bank.json: /sounds/a: brings the samples computed for the bank to 338.7 million samples; a bank "
          "computes at most 75.0 million samples"}},
        {"bankUnderAnotherName",
         {{"bank.json", slurp(fs::path(RINGOUT_SCENE_DIR) / "sounds.json")}},
         "check bank.json",
         0,
         {"bank.json: ok"}},

        // Limits that hold their own ends.
        refusedFloor("cellSizeAtItsLeast", R"("cellSize": 0.01, "cellHeight": 0.01)",
                     "the baked navigation mesh a.navmesh is missing"),
        refusedFloor("slopeAtItsMost", R"("agentMaxSlope": 89.9)",
                     "the baked navigation mesh a.navmesh is missing"),
        refusedFloor("cellSizeJustBelow", R"("cellSize": 0.00999999)",
                     "/navigation/cellSize: must be from 0.01 to 10, got 0.00999999"),
        {"fixedStepAtItsMost",
         {{"a.json", R"({"fixedStep": 0.1, "nodes": []})"}},
         "check a.json",
         0,
         {"a.json: ok"}},
        {"checkHelp", {}, "check --help", 0, {"usage: ringout check FILE..."}},
        {"checkUnknownOption", {}, "check --fast a.json", 2, {"ringout check: unknown option \"--fast\""}},

        // Number conversions out of range.
        refusedFloor("agentRadiusHuge", R"("agentRadius": 100000)",
                     "/navigation/agentRadius: must be from 0 to 50"),
    };
}

class DamagedFiles : public ::testing::Test {
  protected:
    // The process id keeps test runs that go on at the same time out of each other's files.
    fs::path dir = fs::temp_directory_path() / ("ringout-damaged-" + std::to_string(::getpid()));
    // Runs after a failed ASSERT as well, so the folder does not stay behind.
    void TearDown() override { fs::remove_all(dir); }
};

// Runs the real program once per case through a shell, so exit status, output and files are seen
// as a user would see them.
TEST_F(DamagedFiles, EndWithAMessageAndAStatus) {
    for (const Damaged& c : cases()) {
        // Adds the case's name to a failure, as the cases share the same lines of code.
        SCOPED_TRACE(c.name);
        // Clears what the previous case left, such as a settings.json or a trace that could
        // otherwise satisfy the next one.
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const File& f : c.files) {
            // The link flag is tested first, because text then holds a target and not contents.
            // The target need not exist. In the last branch the stream is a temporary that closes
            // at the end of its statement, so the file is complete before the program starts.
            if (f.link)
                fs::create_symlink(f.text, dir / f.name);
            else if (f.name.ends_with('/'))
                fs::create_directories(dir / f.name);
            else
                std::ofstream(dir / f.name, std::ios::binary) << f.text;
        }
        const fs::path out = dir / "out.txt";
        // The cd makes the relative names in args, and those in the messages, refer to this
        // folder. RINGOUT_SETTINGS names a file that no case creates, which keeps the settings of
        // whoever runs the tests out of it. Errors are sent to the same file as normal output, so
        // words may appear in either.
        const std::string cmd = "cd " + dir.string() +
                                " && RINGOUT_SETTINGS=" + (dir / "none.json").string() + " " +
                                RINGOUT_BINARY + " " + c.args + " > " + out.string() + " 2>&1";
        // This is a wait status and not an exit code, so it has to be taken apart with the macros
        // below.
        const int raw = std::system(cmd.c_str());
        const std::string output = slurp(out);
        // Without a normal exit the status below would mean nothing, so the test ends here and the
        // remaining cases are not run.
        ASSERT_TRUE(WIFEXITED(raw)) << output;
        // Catches a crash too: the shell reports a program killed by a signal as a status above
        // 128, which no case expects.
        EXPECT_EQ(WEXITSTATUS(raw), c.status) << output;
        for (const std::string& w : c.words)
            EXPECT_NE(output.find(w), std::string::npos) << "missing \"" << w << "\" in:\n" << output;
        if (!c.kept.empty()) {
            // Read after the program has ended. If the file is gone the text is empty and each
            // word is reported as lacking, which is how a lost file shows up.
            const std::string kept = slurp(dir / c.kept);
            for (const std::string& w : c.keptWords)
                EXPECT_NE(kept.find(w), std::string::npos) << c.kept << " lacks \"" << w << "\"";
        }
    }
}

} // namespace
