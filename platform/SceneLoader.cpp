/*
 * Turns scene and template JSON into nodes and components, after counting what the templates
 * expand to and refusing a tree that is too large. A load runs in phases: buildTree and
 * buildInstance recurse through the JSON, creating inactive nodes and reading their fields, while
 * node references and component checks are queued; finish then resolves the queues, calls onCreate
 * and activates the nodes. The members file_ and scope_ hold the file that a failure names and the
 * prefix under which ids are registered and looked up, so buildInstance switches both for a
 * template's tree and puts them back. Templates must be in the scene before nodes that use them
 * are counted or built.
 */
#include "platform/SceneLoader.h"

#include "platform/Component.h"
#include "platform/InputFile.h"
#include "platform/Navigation.h"
#include "platform/Runtime.h"
#include "platform/Scene.h"
#include "platform/SceneNode.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

namespace fs = std::filesystem;

namespace {
// The largest scene a file may build, templates expanded: nodes, and JSON
// values read into them (a template's long lists are read again per copy).
constexpr double kMaxNodes = 20000;
constexpr double kMaxValues = 1000000;
// Triangles of the shapes drawn and collided with (one round shape of 1024
// segments makes two million).
constexpr double kMaxTriangles = 250000;

} // namespace

// What a subtree builds once its templates are expanded, counted from the
// JSON alone so that nothing is built past the limits.
class ExpansionCount {
  public:
    explicit ExpansionCount(const Scene& scene) : scene_(scene) {}

    // Doubles, because nested templates multiply: ten instances inside ten, twelve levels deep,
    // already make 10^12 nodes, past a 32-bit integer. A size exactly at a limit is accepted.
    struct Size {
        double nodes = 0;
        double values = 0;
        bool over() const { return nodes > kMaxNodes || values > kMaxValues; }
    };

    // A node list (a scene's "nodes") or one node tree (a template).
    Size of(const Json& j) {
        // Only the uses of the last tree are dropped. The expansions stay, so one ExpansionCount
        // can size many trees and walk a template shared by them once.
        uses_.clear();
        Size size;
        if (j.is_array())
            for (const Json& node : j)
                add(size, tree(node, uses_));
        else
            size = tree(j, uses_);
        return size;
    }

    // The templates that multiply most, outermost first: "4 x \"ring\" -> 8 x \"post\"".
    std::string chain() const {
        std::string text;
        // Starts from the uses of the tree last given to of(), then steps into the uses inside the
        // heaviest template, and so on inwards.
        const std::map<std::string, double>* uses = &uses_;
        for (std::size_t step = 0; step <= kMaxChain; ++step) {
            const auto heaviest =
                std::max_element(uses->begin(), uses->end(), [this](const auto& a, const auto& b) {
                    // Instances times size decides: 4 uses of a template weighing 100 (400) come
                    // before 8 uses of one weighing 10 (80).
                    return a.second * weight(a.first) < b.second * weight(b.first);
                });
            // max_element returns the end for an empty map, which is how the chain stops at a
            // template that contains no others.
            if (heaviest == uses->end()) break;
            text += (text.empty() ? "" : " -> ") + count(heaviest->second) + " x \"" + heaviest->first + "\"";
            const auto it = expansions_.find(heaviest->first);
            // A template that could not be expanded has no entry, so the chain ends with its name.
            if (it == expansions_.end()) break;
            uses = &it->second.uses;
        }
        return text;
    }

  private:
    // Bounds both how deep expansion() follows nested templates and how many steps chain() takes.
    static constexpr std::size_t kMaxChain = 16;
    struct Expansion {
        Size size;
        std::map<std::string, double> uses; // instances of each template inside it
    };

    static void add(Size& to, Size more) {
        to.nodes += more.nodes;
        to.values += more.values;
    }

    // Counts the value itself and everything inside it: [1, 2, 3] gives 4, one for the array and
    // three for its items.
    static double values(const Json& j) {
        double n = 1;
        if (j.is_structured())
            for (const Json& v : j)
                n += values(v);
        return n;
    }

    double weight(const std::string& name) const {
        const auto it = expansions_.find(name);
        return it == expansions_.end() ? 1 : it->second.size.nodes + it->second.size.values;
    }

    // The default precision of six digits would print 1234567 as 1.23457e+06; fifteen digits keep
    // such counts whole.
    static std::string count(double n) {
        std::ostringstream out;
        out << std::setprecision(15) << n;
        return out.str();
    }

    // Counts one node for j itself, then its values, its template and its children. Malformed
    // parts are passed over without a message, because the build that follows checks their types.
    // Instances are tallied in `uses`, which belongs to the tree or template being walked.
    Size tree(const Json& j, std::map<std::string, double>& uses) {
        Size size{1, 0};
        if (!j.is_object()) return size;
        for (const auto& [key, value] : j.items())
            if (key != "children") size.values += values(value);
        if (const auto t = j.find("template"); t != j.end() && t->is_string()) {
            const std::string name = t->get<std::string>();
            add(size, expansion(name));
            // For example, an instance of a five-node template with one plain child of its own
            // makes 1 + 5 - 1 + 1 = 6 nodes.
            size.nodes -= 1; // the instance is the template's root
            uses[name] += 1;
        }
        if (const auto children = j.find("children"); children != j.end() && children->is_array())
            for (const Json& child : *children)
                add(size, tree(child, uses));
        return size;
    }

    // Unknown, self-containing and too deeply nested templates count as one node
    // here; building them reports them.
    Size expansion(const std::string& name) {
        // A template is walked once and its size reused for later instances; otherwise the count
        // itself would take as long as the multiplied tree is large.
        if (const auto it = expansions_.find(name); it != expansions_.end()) return it->second.size;
        const Prefab* p = scene_.prefab(name);
        // counting_ holds the templates being walked now, so a failed insert means that this one
        // contains itself. The depth is tested before the insert, so a template refused for depth
        // leaves no entry behind.
        if (!p || counting_.size() > kMaxChain || !counting_.insert(name).second) return {1, 0};
        Expansion e;
        e.size = tree(p->definition, e.uses);
        counting_.erase(name);
        return expansions_.emplace(name, std::move(e)).first->second.size;
    }

    const Scene& scene_;
    std::map<std::string, Expansion> expansions_;
    std::set<std::string> counting_;
    std::map<std::string, double> uses_;
};

namespace {
// Equal and of the same JSON types throughout: the library's == takes 1 and 1.0
// as equal, which a field reading integers does not.
bool sameJson(const Json& a, const Json& b) {
    // Checking the sizes first lets the object and array walks below follow b with a's end alone.
    if (a.type() != b.type() || a.size() != b.size()) return false;
    if (a.is_object()) {
        // Json objects keep their keys sorted, so equal objects meet the same key at each step
        // whatever order the files list them in.
        for (auto i = a.begin(), k = b.begin(); i != a.end(); ++i, ++k)
            if (i.key() != k.key() || !sameJson(*i, *k)) return false;
        return true;
    }
    if (a.is_array()) return std::equal(a.begin(), a.end(), b.begin(), sameJson);
    return a == b;
}
} // namespace

void SceneLoader::deferNode(const Json& ref, const std::string& path,
                            std::function<void(SceneNode*)> assign) {
    // Null needs no lookup and is assigned at once.
    if (ref.is_null()) {
        assign(nullptr);
        return;
    }
    const std::string id = refName(ref, '@', "a node reference \"@id\" or null", path);
    // The scope, file and path are kept with the reference because they will have changed by the
    // time resolve() runs. The lookup starts from where the reference was written, and a failure
    // names that place. reading_ marks the field so that applyFields can withdraw the reference
    // later.
    deferred_.push_back({id, scope_, file_, path, reading_, std::move(assign)});
}

const Prefab* SceneLoader::prefab(const Json& ref, const std::string& path) {
    if (ref.is_null()) return nullptr;
    const std::string name = refName(ref, '$', "a template reference \"$name\" or null", path);
    // Unlike a node, a template is looked up at once, since templates are loaded before any field
    // is read. Its use is recorded for checkPrefabs.
    const Prefab* p = scene_.prefab(name);
    if (!p) fail(path, "unknown template \"" + name + "\"");
    usedPrefabs_.insert(p);
    return p;
}

void SceneLoader::countTriangles(double triangles, const std::string& path) {
    // The total runs over the whole life of this loader, so the path in the message is that of the
    // shape that crossed the limit, not necessarily the largest one.
    if ((triangles_ += triangles) <= kMaxTriangles) return;
    std::ostringstream problem;
    problem << std::setprecision(15) << "the scene's shapes reach " << triangles_
            << " triangles here, more than the " << kMaxTriangles << " a scene may hold";
    fail(path, problem.str());
}

void SceneLoader::loadDocument(const fs::path& file, const Json& doc) {
    file_ = file.string();
    if (!doc.is_object()) fail("", "a scene file is a JSON object");
    // Unknown keys are refused, not ignored, so a misspelt key does not quietly leave a default in
    // place.
    for (const auto& [key, value] : doc.items())
        if (key != "templates" && key != "fixedStep" && key != "navigation" && key != "nodes")
            fail("/" + key, "unknown key");
    if (doc.contains("templates")) {
        std::string rel;
        FieldCodec<std::string>::read(doc["templates"], rel, *this, "/templates");
        loadTemplates(insideFolder(file.parent_path(), rel, "/templates"));
        // Loading templates moves file_ to their file; the failures below must name the scene
        // again.
        file_ = file.string();
    }
    if (doc.contains("fixedStep")) {
        float step = 0;
        FieldCodec<float>::read(doc["fixedStep"], step, *this, "/fixedStep");
        checkLimits(step, kFixedStepLimits, *this, "/fixedStep");
        scene_.setFixedStep(step);
    }
    // The settings are read before any node is built, so a bad one fails early. The bake itself
    // waits until the nodes are finished.
    std::optional<NavSettings> nav;
    if (doc.contains("navigation")) nav = readNavigation(doc["navigation"]);
    if (!doc.contains("nodes")) fail("", "a scene file needs \"nodes\"");
    expectType(doc["nodes"], Json::value_t::array, "an array", *this, "/nodes");
    ExpansionCount count(scene_);
    // The node list is sized as a whole, so the limits hold for the sum of its trees and not for
    // each root alone.
    checkSize(count, doc["nodes"], "/nodes");
    for (std::size_t i = 0; i < doc["nodes"].size(); ++i)
        buildNode(doc["nodes"][i], "/nodes/" + std::to_string(i), nullptr);
    finish();
    // Comes after the build because reading the fields is what fills usedPrefabs_.
    checkPrefabs();
    if (nav) {
        // What the bake refuses (a floor too large for the cells, or with no area) is the file's fault.
        try {
            scene_.navigation().bake(*nav, bakedMeshPath(file));
        } catch (const std::runtime_error& e) {
            std::string problem = e.what();
            // The path already says /navigation, so the twelve characters of the prefix would only
            // repeat it.
            if (problem.starts_with("navigation: ")) problem.erase(0, 12);
            fail("/navigation", problem);
        }
    }
}

// A shared template file: every template must build, with known parts and
// well-typed fields. References and limits are checked where it is used.
void SceneLoader::checkTemplateFile(const fs::path& file, const Json& doc) {
    addTemplates(file, doc);
    ExpansionCount count(scene_);
    for (const auto& p : scene_.prefabs()) {
        checkSize(count, p->definition, "/templates/" + p->name);
        // Each template's ids go under its own name, so two templates may both have a node "post"
        // without being duplicates.
        scope_ = p->name;
        const TemplateLevel level(*this, p->name, "/templates/" + p->name);
        buildTree(p->definition, "/templates/" + p->name, nullptr, nullptr);
    }
    // The queues are dropped unresolved: a reference may name a node that exists only in a scene
    // using the template. finish() is not called either, so no component gets onCreate and no node
    // is activated.
    deferred_.clear();
    checks_.clear();
}

bool SceneLoader::isTemplateFile(const Json& doc) {
    return doc.is_object() && doc.contains("templates") && doc["templates"].is_object() &&
           !doc.contains("nodes");
}

SceneNode& SceneLoader::loadPrefab(const Prefab& prefab, Vec3 position) {
    file_ = prefab.file;
    // The running number gives each copy made under this Runtime its own scope, such as "ring#1"
    // and then "ring#2". registerId refuses '#' in an id, so such a scope cannot be mistaken for
    // one made of ids alone.
    scope_ = prefab.name + "#" + std::to_string(++scene_.runtime().sceneFiles().copies);
    const TemplateLevel level(*this, prefab.name, "/templates/" + prefab.name);
    SceneNode& root = buildTree(prefab.definition, "/templates/" + prefab.name, nullptr, nullptr);
    // Position and rotation replace whatever the template's root states, while its scale stays.
    // This is done before finish(), so onCreate and activation see the node in its final place.
    root.setLocalPosition(position);
    root.setLocalRotation(Quat::identity());
    finish();
    return root;
}

// Builds the prefab's tree into a scratch scene to report its errors at load time.
void SceneLoader::checkPrefab(Scene& scratch, const Prefab& prefab) {
    // A loader of its own keeps this template's ids, queued references and triangle count apart
    // from those of the scene being loaded.
    SceneLoader loader(scratch);
    loader.file_ = prefab.file;
    loader.scope_ = prefab.name;
    ExpansionCount count(scratch);
    loader.checkSize(count, prefab.definition, "/templates/" + prefab.name);
    const TemplateLevel level(loader, prefab.name, "/templates/" + prefab.name);
    loader.buildTree(prefab.definition, "/templates/" + prefab.name, nullptr, nullptr);
    // Stops at resolve(): references and component checks are tested, but onCreate and activation
    // do not run.
    loader.resolve();
}

namespace {

std::string sceneText(const fs::path& file, std::size_t maxBytes) {
    std::string problem;
    auto text = readInputFile(file, maxBytes, problem);
    if (!text) throw SceneError(file.string(), "", problem);
    return std::move(*text);
}

Json sceneJson(const fs::path& file, const std::string& text) {
    std::string problem;
    auto doc = parseInputJson(text, problem);
    if (!doc) throw SceneError(file.string(), "", problem);
    return std::move(*doc);
}

} // namespace

std::shared_ptr<const Json> SceneLoader::parsedJson(const fs::path& file) const {
    std::string text = sceneText(file, kMaxSceneBytes);
    // The first load of a file creates an empty entry here, whose null doc forces a parse.
    SceneFileMemory::Parsed& kept = scene_.runtime().sceneFiles().parsed[file.string()];
    if (kept.doc && kept.text == text) return kept.doc;
    // The parse comes before the entry is touched, so a text that fails to parse leaves the
    // earlier text and JSON in memory.
    auto doc = std::make_shared<const Json>(sceneJson(file, text));
    kept = {std::move(text), std::move(doc)};
    // The pointer is shared, so a caller's document stays alive even if a later load replaces the
    // entry.
    return kept.doc;
}

Json SceneLoader::readJson(const fs::path& file) {
    return sceneJson(file, sceneText(file, kMaxSceneBytes));
}

std::string SceneLoader::refName(const Json& ref, char sigil, const char* what,
                                 const std::string& path) const {
    if (!ref.is_string()) fail(path, std::string("expected ") + what + ", got " + jsonTypeName(ref));
    const std::string s = ref.get<std::string>();
    // The length test refuses a bare sigil such as "@" and also guards s[0] against an empty
    // string. "@door" returns "door".
    if (s.size() < 2 || s[0] != sigil) fail(path, std::string("expected ") + what + ", got \"" + s + "\"");
    return s.substr(1);
}

// Refuses a tree that would build past the limits, before any of it is built.
void SceneLoader::checkSize(ExpansionCount& count, const Json& j, const std::string& path) const {
    const ExpansionCount::Size size = count.of(j);
    if (!size.over()) return;
    std::ostringstream problem;
    problem << std::setprecision(15);
    // When both limits are passed, the message names the nodes.
    if (size.nodes > kMaxNodes)
        problem << "builds " << size.nodes << " nodes, more than the " << kMaxNodes << " a scene may hold";
    else
        problem << "reads " << size.values << " JSON values into its nodes, more than the " << kMaxValues
                << " a scene may hold";
    // Reads the uses left by the of() call above, so no other tree may be counted in between.
    const std::string chain = count.chain();
    if (!chain.empty()) problem << "; the templates multiply: " << chain;
    fail(path, problem.str());
}

// A file the scene names, which must lie in the scene's folder or below it;
// anything else is refused before it is opened.
fs::path SceneLoader::insideFolder(const fs::path& folder, const std::string& name,
                                   const std::string& path) const {
    const fs::path rel(name);
    if (rel.empty()) fail(path, "names no file");
    // Both tests are needed: on Windows a path such as "C:x" has a root name without a root
    // directory.
    if (rel.has_root_name() || rel.has_root_directory())
        fail(path, "a file named by a scene is relative to its folder, not absolute");
    for (const fs::path& part : rel)
        if (part == "..") fail(path, "a file named by a scene lies inside its folder (no \"..\")");
    // A scene given as a bare file name has an empty parent path, which stands for the current
    // folder.
    const fs::path base = folder.empty() ? fs::path(".") : folder;
    std::error_code ec, baseEc;
    // Links are followed as far as the path exists, and a missing file is no error at this point;
    // opening it reports that.
    const fs::path real = fs::weakly_canonical(base / rel, ec);
    const fs::path realBase = fs::weakly_canonical(base, baseEc);
    // With the base /a/arena and a link leading to /b/x, the relative path is ../../b/x. Its first
    // part gives away that it leaves the folder.
    const fs::path within = real.lexically_relative(realBase);
    if (ec || baseEc || within.empty() || *within.begin() == "..")
        fail(path, "a file named by a scene lies inside its folder (a link leads out of it)");
    return folder / rel;
}

void SceneLoader::addTemplates(const fs::path& file, const Json& doc) {
    file_ = file.string();
    if (!doc.is_object() || !doc.contains("templates") || !doc["templates"].is_object())
        fail("", "a template file is an object with \"templates\": { name: node }");
    for (const auto& [name, def] : doc["templates"].items()) {
        if (!def.is_object()) fail("/templates/" + name, "a template is a node object");
        // The template keeps the name of its file, so that failures in later copies point to the
        // template and not to the scene.
        scene_.addPrefab(Prefab{name, def, file_});
    }
}

NavSettings SceneLoader::readNavigation(const Json& j) {
    expectType(j, Json::value_t::object, "an object", *this, "/navigation");
    NavSettings s;
    // Pairs a setting with its range. The pointers lead into the local `s`, so the table must not
    // outlive it. A setting missing from the JSON keeps its NavSettings default.
    struct Setting {
        float* value;
        Limits limits;
    };
    // Sizes in world units; the slope in degrees, below vertical.
    const std::map<std::string, Setting> fields{
        {"cellSize", {&s.cellSize, {0.01, 10}}},         {"cellHeight", {&s.cellHeight, {0.01, 10}}},
        {"agentHeight", {&s.agentHeight, {0.01, 100}}},  {"agentRadius", {&s.agentRadius, {0, 50}}},
        {"agentMaxClimb", {&s.agentMaxClimb, {0, 100}}}, {"agentMaxSlope", {&s.agentMaxSlope, {0, 89.9}}}};
    for (const auto& [key, value] : j.items()) {
        const std::string path = "/navigation/" + key;
        // Handled apart because it is an integer, while the table holds pointers to floats.
        if (key == "maxAgents") {
            FieldCodec<int>::read(value, s.maxAgents, *this, path);
            checkLimits(s.maxAgents, {1, 1024}, *this, path);
            continue;
        }
        auto it = fields.find(key);
        if (it == fields.end()) fail(path, "unknown navigation setting");
        FieldCodec<float>::read(value, *it->second.value, *this, path);
        checkLimits(*it->second.value, it->second.limits, *this, path);
    }
    return s;
}

// Searches from the innermost scope outwards, so a template's own node hides one of the same id
// around it. For "post" in scope "ring/left" it tries "ring/left/post", "ring/post" and then
// "post". Returns null when none of them exists.
SceneNode* SceneLoader::lookup(const std::string& id, std::string scope) const {
    while (true) {
        auto it = ids_.find(scope.empty() ? id : scope + "/" + id);
        if (it != ids_.end()) return it->second;
        if (scope.empty()) return nullptr;
        const auto cut = scope.rfind('/');
        scope = cut == std::string::npos ? "" : scope.substr(0, cut);
    }
}

// A key that is absent leaves the node as it is. That lets buildInstance call this a second time
// on a template's root and replace just the values the instance gives.
void SceneLoader::readTransform(const Json& j, const std::string& path, SceneNode& node) {
    if (j.contains("position")) {
        Vec3 p;
        FieldCodec<Vec3>::read(j["position"], p, *this, path + "/position");
        checkLimits(p, {-10000, 10000}, *this, path + "/position");
        node.setLocalPosition(p);
    }
    if (j.contains("rotation")) {
        Vec3 e;
        FieldCodec<Vec3>::read(j["rotation"], e, *this, path + "/rotation");
        checkLimits(e, {-3600, 3600}, *this, path + "/rotation");
        node.setLocalEulerAngles(e);
    }
    if (j.contains("scale")) {
        Vec3 s;
        FieldCodec<Vec3>::read(j["scale"], s, *this, path + "/scale");
        checkLimits(s, {-1000, 1000}, *this, path + "/scale");
        node.setLocalScale(s);
    }
}

void SceneLoader::registerId(const Json& j, const std::string& path, SceneNode& node) {
    if (!j.contains("id")) return;
    std::string id;
    FieldCodec<std::string>::read(j["id"], id, *this, path + "/id");
    // '/' joins scopes and ids into full ids, and '#' marks the scope of a copy made by
    // loadPrefab; either one inside an id would make those names ambiguous.
    if (id.empty() || id.find('/') != std::string::npos || id.find('#') != std::string::npos)
        fail(path + "/id", "an id is a non-empty name without '/' or '#'");
    const std::string full = fullId(id);
    // Uniqueness is per scope: "left/post" and "right/post" can stand side by side.
    if (!ids_.emplace(full, &node).second) fail(path + "/id", "duplicate id \"" + id + "\"");
}

void SceneLoader::buildNode(const Json& j, const std::string& path, SceneNode* parent) {
    expectType(j, Json::value_t::object, "a node object", *this, path);
    // Only nodes that come through here may be instances. A template's own root goes straight to
    // buildTree, which refuses the key "template".
    if (j.contains("template")) {
        buildInstance(j, path, parent);
        return;
    }
    buildTree(j, path, parent, nullptr);
}

// A plain node and its subtree. `self` is a node already made for it (a template root).
SceneNode& SceneLoader::buildTree(const Json& j, const std::string& path, SceneNode* parent,
                                  SceneNode* self) {
    static const std::set<std::string> keys{"id",       "name",  "tag",        "active",  "position",
                                            "rotation", "scale", "components", "children"};
    expectType(j, Json::value_t::object, "a node object", *this, path);
    const NodeLevel level(*this, path);
    for (const auto& [key, value] : j.items())
        if (!keys.count(key)) fail(path + "/" + key, "unknown node key");
    // The name falls back from "name" to "id" to "node". A template root starts with the
    // instance's id as its name, and an "id" in the template does not replace it.
    std::string name = self ? self->name() : "node";
    if (!self && j.contains("id")) FieldCodec<std::string>::read(j["id"], name, *this, path + "/id");
    if (j.contains("name")) FieldCodec<std::string>::read(j["name"], name, *this, path + "/name");
    // Created inactive whatever the file says, so no activation step runs on a half-read tree.
    SceneNode& node = self ? *self : scene_.createNode(name, parent, false);
    node.setName(name);
    registerId(j, path, node);
    if (j.contains("tag")) {
        std::string tag;
        FieldCodec<std::string>::read(j["tag"], tag, *this, path + "/tag");
        node.setTag(tag);
    }
    bool active = true;
    if (j.contains("active")) FieldCodec<bool>::read(j["active"], active, *this, path + "/active");
    // Recorded before the children are built, so built_ lists parents ahead of their children;
    // finish() creates and activates in that order.
    built_.push_back({&node, active});
    readTransform(j, path, node);
    if (j.contains("components")) {
        expectType(j["components"], Json::value_t::array, "an array", *this, path + "/components");
        for (std::size_t i = 0; i < j["components"].size(); ++i)
            addComponent(j["components"][i], path + "/components/" + std::to_string(i), node);
    }
    buildChildren(j, path, node);
    return node;
}

void SceneLoader::buildChildren(const Json& j, const std::string& path, SceneNode& node) {
    if (!j.contains("children")) return;
    expectType(j["children"], Json::value_t::array, "an array", *this, path + "/children");
    for (std::size_t i = 0; i < j["children"].size(); ++i)
        buildNode(j["children"][i], path + "/children/" + std::to_string(i), &node);
}

// Values are laid over each other in a fixed order, the later ones winning: the template's, then
// the instance's own keys and "set", then the difficulty level's.
void SceneLoader::buildInstance(const Json& j, const std::string& path, SceneNode* parent) {
    static const std::set<std::string> keys{"template", "id",       "name",  "tag", "active",
                                            "position", "rotation", "scale", "set", "children"};
    for (const auto& [key, value] : j.items())
        if (!keys.count(key)) fail(path + "/" + key, "unknown instance key");
    std::string templateName, id;
    FieldCodec<std::string>::read(j["template"], templateName, *this, path + "/template");
    if (!j.contains("id")) fail(path, "a template instance needs an id");
    FieldCodec<std::string>::read(j["id"], id, *this, path + "/id");
    const Prefab* p = scene_.prefab(templateName);
    if (!p) fail(path + "/template", "unknown template \"" + templateName + "\"");

    const std::string outerFile = file_, outerScope = scope_;
    SceneNode& root = scene_.createNode(id, parent, false);
    // Must come before scope_ changes: the instance's id belongs to the scope around it, where its
    // neighbours can refer to it.
    registerId(j, path, root);
    {
        const TemplateLevel level(*this, templateName, path + "/template");
        file_ = p->file;
        // Ids inside the template now go under the instance's id, so "post" in the instance "left"
        // becomes "left/post".
        scope_ = fullId(id);
        buildTree(p->definition, "/templates/" + templateName, parent, &root);
    }
    // Taken before scope_ is put back, because setPart still needs it to find nodes inside the
    // template.
    const std::string instanceScope = scope_;
    file_ = outerFile;
    scope_ = outerScope;

    // Instance values over the template's.
    if (j.contains("name")) {
        std::string name;
        FieldCodec<std::string>::read(j["name"], name, *this, path + "/name");
        root.setName(name);
    }
    if (j.contains("tag")) {
        std::string tag;
        FieldCodec<std::string>::read(j["tag"], tag, *this, path + "/tag");
        root.setTag(tag);
    }
    if (j.contains("active")) {
        bool active = true;
        FieldCodec<bool>::read(j["active"], active, *this, path + "/active");
        // buildTree has already listed the root, so its entry is changed. A second entry would
        // make finish() call onCreate twice on the root's components.
        for (auto& b : built_)
            if (b.node == &root) b.active = active;
    }
    readTransform(j, path, root);
    if (j.contains("set")) {
        expectType(j["set"], Json::value_t::object, "an object", *this, path + "/set");
        // By now scope_ and file_ are the outer ones again. An "@id" among these fields is
        // therefore looked up from the scene or template around the instance, while the key itself
        // is searched for inside it.
        for (const auto& [key, fields] : j["set"].items())
            setPart(templateName, instanceScope, root, key, fields, path + "/set/" + key);
    }
    applyDifficulty(templateName, instanceScope, root);
    // These children are added to the template's own. Their ids belong to the outer scope, as the
    // instance's id does.
    buildChildren(j, path, root);
}

// One entry of an instance's "set": "Type" on its root, "<child id>/Type" below it.
void SceneLoader::setPart(const std::string& templateName, const std::string& instanceScope, SceneNode& root,
                          const std::string& key, const Json& fields, const std::string& setPath) {
    // Cuts at the last '/', since the node part may itself pass through nested instances:
    // "left/post/Light" means the type "Light" on the node "left/post".
    const auto cut = key.rfind('/');
    SceneNode* target = &root;
    if (cut != std::string::npos) {
        // A direct find and not lookup(), which would climb outwards and could change a node that
        // is not part of this instance.
        auto it = ids_.find(instanceScope + "/" + key.substr(0, cut));
        if (it == ids_.end())
            fail(setPath, "template \"" + templateName + "\" has no node \"" + key.substr(0, cut) + "\"");
        target = it->second;
    }
    const std::string typeName = cut == std::string::npos ? key : key.substr(cut + 1);
    const ComponentType* type = ComponentRegistry::find(typeName);
    if (!type) fail(setPath, unknownComponentType(typeName));
    Component* c = nullptr;
    // Compares the exact dynamic type, so a component derived from the named type does not match.
    for (const auto& comp : target->components())
        if (const Component& component = *comp; std::type_index(typeid(component)) == type->typeIndex)
            c = comp.get();
    if (!c) fail(setPath, "node \"" + target->name() + "\" has no " + typeName);
    applyFields(*c, *type, fields, setPath, true);
}

// The difficulty level's values for this template, over the instance's own.
void SceneLoader::applyDifficulty(const std::string& templateName, const std::string& instanceScope,
                                  SceneNode& root) {
    const Difficulty& level = scene_.runtime().difficulty();
    if (!level.values.contains(templateName)) return;
    const std::string outerFile = file_;
    // A failure in these values must name the difficulty file. Their paths start at the level's
    // name for the same reason.
    file_ = level.file;
    for (const auto& [key, fields] : level.values[templateName].items())
        setPart(templateName, instanceScope, root, key, fields,
                "/" + level.name + "/" + templateName + "/" + key);
    file_ = outerFile;
}

void SceneLoader::addComponent(const Json& j, const std::string& path, SceneNode& node) {
    expectType(j, Json::value_t::object, "a component object", *this, path);
    if (!j.contains("type")) fail(path, "a component needs a \"type\"");
    std::string typeName;
    FieldCodec<std::string>::read(j["type"], typeName, *this, path + "/type");
    const ComponentType* type = ComponentRegistry::find(typeName);
    if (!type) fail(path + "/type", unknownComponentType(typeName));
    std::unique_ptr<Component> c = type->create();
    Component& ref = *c;
    // Attaching moves ownership of the component but not the object, so `ref` stays valid for the
    // calls below.
    node.attach(std::move(c));
    applyFields(ref, *type, j, path, false);
    // The checks are queued, not run, because a "set" or the difficulty level may still change the
    // fields and the references are not resolved yet.
    checks_.push_back({&ref, type, file_, path});
}

void SceneLoader::applyFields(Component& c, const ComponentType& type, const Json& j, const std::string& path,
                              bool overriding) {
    expectType(j, Json::value_t::object, "an object of fields", *this, path);
    for (const auto& [key, value] : j.items()) {
        // In a component object "type" has already been used to pick the class. In a "set" it gets
        // no such pass and must be a declared field like any other key.
        if (!overriding && key == "type") continue;
        // Accepted for every component type without being declared.
        if (key == "enabled") {
            bool enabled = true;
            FieldCodec<bool>::read(value, enabled, *this, path + "/enabled");
            c.enabled_ = enabled;
            continue;
        }
        auto it = type.fields.find(key);
        if (it == type.fields.end()) fail(path + "/" + key, type.name + " has no field \"" + key + "\"");
        // Tags references read from here with their component and field. Without the tag, a
        // template's list of three references overridden by a list of one would leave assignments
        // to elements 1 and 2 that no longer exist, and a null override would be overwritten when
        // the old reference resolved.
        reading_ = {&c, key};
        // The template's references for this field give way to the instance's.
        if (overriding) std::erase_if(deferred_, [this](const Deferred& d) { return d.field == reading_; });
        it->second(c, value, *this, path + "/" + key);
        // Cleared so that a later reference does not carry this field's tag.
        reading_ = {};
    }
}

void SceneLoader::resolve() {
    // Deferred assignments may themselves fail; they report their own file.
    for (std::size_t i = 0; i < deferred_.size(); ++i) {
        Deferred& d = deferred_[i];
        file_ = d.file;
        // The nodes have all been built by now, so a reference may point to one that comes later
        // in the file.
        SceneNode* n = lookup(d.id, d.scope);
        if (!n) fail(d.path, "no node with id \"" + d.id + "\"");
        d.assign(n);
    }
    deferred_.clear();
    // Runs after the last assignment, so a check can look at the components its fields refer to.
    for (const auto& check : checks_) {
        file_ = check.file;
        for (const auto& fn : check.type->checks)
            fn(*check.component, *this, check.path);
    }
    checks_.clear();
}

void SceneLoader::finish() {
    // Three full passes, in this order: onCreate finds the references in place, and the first
    // activation comes after onCreate has run on the components of all built nodes, including
    // nodes that stay inactive.
    resolve();
    for (const auto& b : built_)
        for (const auto& c : b.node->components())
            c->onCreate();
    for (const auto& b : built_)
        if (b.active) b.node->setActive(true);
    built_.clear();
}

void SceneLoader::checkPrefabs() {
    // Holds the templates named by "$name" fields. Those placed as instances were built along with
    // the scene and need no second check.
    if (usedPrefabs_.empty()) return;
    // Every load of an arena checks the same templates again: the last set
    // that passed is kept and passes without being built.
    SceneFileMemory& passed = scene_.runtime().sceneFiles();
    // Names, because the pointers belong to this scene's templates and mean nothing in the next
    // load.
    std::vector<std::string> used;
    for (const Prefab* p : usedPrefabs_)
        used.push_back(p->name);
    // The set orders pointers, not names, so sorting is what makes two loads comparable.
    std::sort(used.begin(), used.end());
    const auto& prefabs = scene_.prefabs();
    const bool same =
        used == passed.checkedUses && prefabs.size() == passed.checkedPrefabs.size() &&
        std::equal(prefabs.begin(), prefabs.end(), passed.checkedPrefabs.begin(),
                   [](const std::unique_ptr<Prefab>& a, const Prefab& b) {
                       // The whole set of templates is compared, not just those used, since a used
                       // template may contain any of the others.
                       return a->name == b.name && a->file == b.file && sameJson(a->definition, b.definition);
                   });
    if (same) return;
    // Receives copies of all the templates so that nested ones are found, and is dropped on return
    // with whatever was built in it.
    Scene scratch(scene_.runtime());
    for (const auto& p : prefabs)
        scratch.addPrefab(*p);
    for (const Prefab* p : usedPrefabs_)
        checkPrefab(scratch, *scratch.prefab(p->name));
    // Reached only when each used template has passed; a failure throws before this and leaves the
    // remembered set as it was.
    passed.checkedUses = std::move(used);
    passed.checkedPrefabs.clear();
    for (const auto& p : prefabs)
        passed.checkedPrefabs.push_back(*p);
}
