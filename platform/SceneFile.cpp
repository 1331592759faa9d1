#include "platform/SceneFile.h"

#include "platform/Component.h"
#include "platform/InputFile.h"
#include "platform/Navigation.h"
#include "platform/Runtime.h"
#include "platform/Scene.h"
#include "platform/SceneNode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <utility>

namespace fs = std::filesystem;

// ---------------------------------------------------------------- registry

namespace {
struct Registry {
    std::map<std::string, std::unique_ptr<ComponentType>> byName;
    std::map<std::type_index, const ComponentType*> byType;
};
Registry& registry() {
    static Registry r;
    return r;
}

std::string jsonTypeName(const Json& j) {
    switch (j.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "a boolean";
    case Json::value_t::string:
        return "a string";
    case Json::value_t::array:
        return "an array";
    case Json::value_t::object:
        return "an object";
    default:
        return "a number";
    }
}

// A type name the registry lacks; the component types that were renamed name their new one.
std::string unknownType(const std::string& typeName) {
    static constexpr std::pair<const char*, const char*> kRenamed[] = {
        {"MeshFilter", "Shape"}, {"CanvasGroup", "PanelFade"}, {"Animator", "AnimationController"}};
    for (const auto& [was, now] : kRenamed)
        if (typeName == was) return std::string("`") + was + "` is now `" + now + "`";
    return "unknown component type \"" + typeName + "\"";
}
} // namespace

void ComponentRegistry::insert(std::type_index type, std::unique_ptr<ComponentType> t) {
    Registry& r = registry();
    if (r.byName.count(t->name)) return; // registered before
    r.byType[type] = t.get();
    r.byName[t->name] = std::move(t);
}

const ComponentType* ComponentRegistry::find(const std::string& name) {
    auto it = registry().byName.find(name);
    return it == registry().byName.end() ? nullptr : it->second.get();
}

const ComponentType* ComponentRegistry::find(std::type_index type) {
    auto it = registry().byType.find(type);
    return it == registry().byType.end() ? nullptr : it->second;
}

std::string componentTypeName(std::type_index type) {
    const ComponentType* t = ComponentRegistry::find(type);
    return t ? t->name : type.name();
}

// ---------------------------------------------------------------- codecs

void expectType(const Json& j, Json::value_t type, const char* what, LoadContext& ctx,
                const std::string& path) {
    const bool ok = j.type() == type || (type == Json::value_t::number_float && j.is_number());
    if (!ok) ctx.fail(path, std::string("expected ") + what + ", got " + jsonTypeName(j));
}

namespace {
// Numbers no scene needs beyond; they keep every later sum finite.
constexpr double kLargestNumber = 1e6;
constexpr long long kLargestInteger = 1000000000;

std::string numberText(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}
} // namespace

void FieldCodec<int>::read(const Json& j, int& out, LoadContext& ctx, const std::string& path) {
    if (!j.is_number_integer()) ctx.fail(path, "expected an integer, got " + jsonTypeName(j));
    const bool fits = j.is_number_unsigned()
                          ? j.get<unsigned long long>() <= kLargestInteger
                          : j.get<long long>() >= -kLargestInteger && j.get<long long>() <= kLargestInteger;
    if (!fits) ctx.fail(path, "expected an integer from -1000000000 to 1000000000");
    out = j.get<int>();
}

void FieldCodec<float>::read(const Json& j, float& out, LoadContext& ctx, const std::string& path) {
    if (!j.is_number()) ctx.fail(path, "expected a number, got " + jsonTypeName(j));
    const double v = j.get<double>();
    if (!(std::fabs(v) <= kLargestNumber)) ctx.fail(path, "expected a number from -1000000 to 1000000");
    out = static_cast<float>(v);
}

void checkLimits(int v, Limits l, LoadContext& ctx, const std::string& path) {
    if (v < l.min || v > l.max)
        ctx.fail(path, "must be from " + numberText(l.min) + " to " + numberText(l.max) + ", got " +
                           std::to_string(v));
}

void checkLimits(float v, Limits l, LoadContext& ctx, const std::string& path) {
    if (!(v >= l.min && v <= l.max))
        ctx.fail(path,
                 "must be from " + numberText(l.min) + " to " + numberText(l.max) + ", got " + numberText(v));
}

void checkLimits(const Vec3& v, Limits l, LoadContext& ctx, const std::string& path) {
    checkLimits(v.x, l, ctx, path + "/0");
    checkLimits(v.y, l, ctx, path + "/1");
    checkLimits(v.z, l, ctx, path + "/2");
}

namespace {
// Equal and of the same JSON types throughout: the library's == takes 1 and 1.0
// as equal, which a field reading integers does not.
bool sameJson(const Json& a, const Json& b) {
    if (a.type() != b.type() || a.size() != b.size()) return false;
    if (a.is_object()) {
        for (auto i = a.begin(), k = b.begin(); i != a.end(); ++i, ++k)
            if (i.key() != k.key() || !sameJson(*i, *k)) return false;
        return true;
    }
    if (a.is_array()) return std::equal(a.begin(), a.end(), b.begin(), sameJson);
    return a == b;
}

std::vector<float> readNumbers(const Json& j, std::size_t count, const char* what, LoadContext& ctx,
                               const std::string& path) {
    if (!j.is_array() || j.size() != count)
        ctx.fail(path, std::string("expected ") + what + ", got " + jsonTypeName(j));
    std::vector<float> out;
    for (std::size_t i = 0; i < count; ++i) {
        float v = 0;
        FieldCodec<float>::read(j[i], v, ctx, path + "/" + std::to_string(i));
        out.push_back(v);
    }
    return out;
}
} // namespace

void FieldCodec<Vec3>::read(const Json& j, Vec3& out, LoadContext& ctx, const std::string& path) {
    const auto v = readNumbers(j, 3, "[x, y, z]", ctx, path);
    out = {v[0], v[1], v[2]};
}

void FieldCodec<Rgba>::read(const Json& j, Rgba& out, LoadContext& ctx, const std::string& path) {
    const auto v = readNumbers(j, 4, "[r, g, b, a]", ctx, path);
    for (std::size_t i = 0; i < 4; ++i)
        if (v[i] < 0 || v[i] > 1) ctx.fail(path + "/" + std::to_string(i), "colour channels run from 0 to 1");
    out = {v[0], v[1], v[2], v[3]};
}

void FieldCodec<Binding>::read(const Json& j, const Slot<Binding>& slot, LoadContext& ctx,
                               const std::string& path) {
    expectType(j, Json::value_t::object, "a binding {\"target\", \"component\", \"method\"}", ctx, path);
    for (const char* key : {"target", "component", "method"})
        if (!j.contains(key)) ctx.fail(path, std::string("binding lacks \"") + key + "\"");
    for (const auto& [key, value] : j.items())
        if (key != "target" && key != "component" && key != "method")
            ctx.fail(path + "/" + key, "unknown key");
    std::string typeName, method;
    FieldCodec<std::string>::read(j["component"], typeName, ctx, path + "/component");
    FieldCodec<std::string>::read(j["method"], method, ctx, path + "/method");
    const ComponentType* type = ComponentRegistry::find(typeName);
    if (!type) ctx.fail(path + "/component", unknownType(typeName));
    auto m = type->methods.find(method);
    if (m == type->methods.end())
        ctx.fail(path + "/method", typeName + " has no bindable operation \"" + method + "\"");
    slot().description = typeName + "." + method;
    ctx.deferNode(j["target"], path + "/target", [slot, &ctx, type, fn = m->second, path](SceneNode* n) {
        if (!n) ctx.fail(path + "/target", "a binding needs a target");
        Component* target = nullptr;
        for (const auto& c : n->components())
            if (const Component& component = *c; std::type_index(typeid(component)) == type->typeIndex)
                target = c.get();
        if (!target) ctx.fail(path + "/target", "node \"" + n->name() + "\" has no " + type->name);
        slot().call = [fn, target] { fn(*target); };
    });
}

std::vector<Component*> componentsOf(SceneNode* n) {
    std::vector<Component*> out;
    for (const auto& c : n->components())
        out.push_back(c.get());
    return out;
}

void failMissingComponent(SceneNode* n, std::type_index type, LoadContext& ctx, const std::string& path) {
    ctx.fail(path, "node \"" + n->name() + "\" has no " + componentTypeName(type));
}

// ---------------------------------------------------------------- loader

class SceneLoader : public LoadContext {
  public:
    explicit SceneLoader(Scene& scene) : scene_(scene) {}

    std::string currentFile() const override { return file_; }

    void deferNode(const Json& ref, const std::string& path,
                   std::function<void(SceneNode*)> assign) override {
        if (ref.is_null()) {
            assign(nullptr);
            return;
        }
        const std::string id = refName(ref, '@', "a node reference \"@id\" or null", path);
        deferred_.push_back({id, scope_, file_, path, reading_, std::move(assign)});
    }

    const Prefab* prefab(const Json& ref, const std::string& path) override {
        if (ref.is_null()) return nullptr;
        const std::string name = refName(ref, '$', "a template reference \"$name\" or null", path);
        const Prefab* p = scene_.prefab(name);
        if (!p) fail(path, "unknown template \"" + name + "\"");
        usedPrefabs_.insert(p);
        return p;
    }

    void loadFile(const fs::path& file) { loadDocument(file, readJson(file)); }

    void loadDocument(const fs::path& file, const Json& doc) {
        file_ = file.string();
        if (!doc.is_object()) fail("", "a scene file is a JSON object");
        for (const auto& [key, value] : doc.items())
            if (key != "templates" && key != "fixedStep" && key != "navigation" && key != "nodes")
                fail("/" + key, "unknown key");
        if (doc.contains("templates")) {
            std::string rel;
            FieldCodec<std::string>::read(doc["templates"], rel, *this, "/templates");
            loadTemplates(file.parent_path() / rel);
            file_ = file.string();
        }
        if (doc.contains("fixedStep")) {
            float step = 0;
            FieldCodec<float>::read(doc["fixedStep"], step, *this, "/fixedStep");
            checkLimits(step, kFixedStepLimits, *this, "/fixedStep");
            scene_.setFixedStep(step);
        }
        std::optional<NavSettings> nav;
        if (doc.contains("navigation")) nav = readNavigation(doc["navigation"]);
        if (!doc.contains("nodes")) fail("", "a scene file needs \"nodes\"");
        expectType(doc["nodes"], Json::value_t::array, "an array", *this, "/nodes");
        for (std::size_t i = 0; i < doc["nodes"].size(); ++i)
            buildNode(doc["nodes"][i], "/nodes/" + std::to_string(i), nullptr);
        finish();
        checkPrefabs();
        if (nav) {
            // What the bake refuses (a floor too large for the cells, or with no area) is the file's fault.
            try {
                scene_.navigation().bake(*nav, bakedMeshPath(file));
            } catch (const std::runtime_error& e) {
                std::string problem = e.what();
                if (problem.starts_with("navigation: ")) problem.erase(0, 12);
                fail("/navigation", problem);
            }
        }
    }

    // A shared template file: every template must build, with known parts and
    // well-typed fields. References and limits are checked where it is used.
    void checkTemplateFile(const fs::path& file, const Json& doc) {
        addTemplates(file, doc);
        for (const auto& p : scene_.prefabs()) {
            scope_ = p->name;
            const TemplateLevel level(*this, p->name, "/templates/" + p->name);
            buildTree(p->definition, "/templates/" + p->name, nullptr, nullptr);
        }
        deferred_.clear();
        checks_.clear();
    }

    static bool isTemplateFile(const Json& doc) {
        return doc.is_object() && doc.contains("templates") && doc["templates"].is_object() &&
               !doc.contains("nodes");
    }

    SceneNode& loadPrefab(const Prefab& prefab, Vec3 position) {
        file_ = prefab.file;
        scope_ = prefab.name + "#" + std::to_string(++instanceCounter());
        const TemplateLevel level(*this, prefab.name, "/templates/" + prefab.name);
        SceneNode& root = buildTree(prefab.definition, "/templates/" + prefab.name, nullptr, nullptr);
        root.setLocalPosition(position);
        root.setLocalRotation(Quat::identity());
        finish();
        return root;
    }

    // Builds the prefab's tree into a scratch scene to report its errors at load time.
    static void checkPrefab(Scene& scratch, const Prefab& prefab) {
        SceneLoader loader(scratch);
        loader.file_ = prefab.file;
        loader.scope_ = prefab.name;
        const TemplateLevel level(loader, prefab.name, "/templates/" + prefab.name);
        loader.buildTree(prefab.definition, "/templates/" + prefab.name, nullptr, nullptr);
        loader.resolve();
    }

  private:
    // The field a reference was read for; a later "set" of that field drops it.
    struct FieldOf {
        const Component* component = nullptr;
        std::string name;
        bool operator==(const FieldOf&) const = default;
    };
    struct Deferred {
        std::string id;
        std::string scope;
        std::string file;
        std::string path;
        FieldOf field;
        std::function<void(SceneNode*)> assign;
    };
    // One template being built inside another; refuses cycles and deep nesting.
    class TemplateLevel {
      public:
        TemplateLevel(SceneLoader& loader, const std::string& name, const std::string& path)
            : loader_(loader) {
            auto& stack = loader.templates_;
            std::string chain;
            for (const std::string& t : stack)
                chain += t + " -> ";
            chain += name;
            if (std::find(stack.begin(), stack.end(), name) != stack.end())
                loader.fail(path, "template \"" + name + "\" contains itself: " + chain);
            if (stack.size() >= kMaxTemplateDepth)
                loader.fail(path, "templates nest deeper than " + std::to_string(kMaxTemplateDepth) +
                                      " levels: " + chain);
            stack.push_back(name);
        }
        ~TemplateLevel() { loader_.templates_.pop_back(); }
        TemplateLevel(const TemplateLevel&) = delete;
        TemplateLevel& operator=(const TemplateLevel&) = delete;

      private:
        SceneLoader& loader_;
    };
    static constexpr std::size_t kMaxTemplateDepth = 16;
    static constexpr int kMaxNodeDepth = 100;
    static constexpr std::size_t kMaxSceneBytes = 8 * 1024 * 1024;
    static constexpr Limits kFixedStepLimits{0.001, 0.1};
    struct Built {
        SceneNode* node;
        bool active;
    };
    struct PendingCheck {
        Component* component;
        const ComponentType* type;
        std::string file;
        std::string path;
    };

    static int& instanceCounter() {
        static int n = 0;
        return n;
    }

  public:
    static Json readJson(const fs::path& file) {
        std::string problem;
        const auto text = readInputFile(file, kMaxSceneBytes, problem);
        if (!text) throw SceneError(file.string(), "", problem);
        auto doc = parseInputJson(*text, problem);
        if (!doc) throw SceneError(file.string(), "", problem);
        return std::move(*doc);
    }

  private:
    std::string refName(const Json& ref, char sigil, const char* what, const std::string& path) const {
        if (!ref.is_string()) fail(path, std::string("expected ") + what + ", got " + jsonTypeName(ref));
        const std::string s = ref.get<std::string>();
        if (s.size() < 2 || s[0] != sigil)
            fail(path, std::string("expected ") + what + ", got \"" + s + "\"");
        return s.substr(1);
    }

    void loadTemplates(const fs::path& file) { addTemplates(file, readJson(file)); }

    void addTemplates(const fs::path& file, const Json& doc) {
        file_ = file.string();
        if (!doc.is_object() || !doc.contains("templates") || !doc["templates"].is_object())
            fail("", "a template file is an object with \"templates\": { name: node }");
        for (const auto& [name, def] : doc["templates"].items()) {
            if (!def.is_object()) fail("/templates/" + name, "a template is a node object");
            scene_.addPrefab(Prefab{name, def, file_});
        }
    }

    NavSettings readNavigation(const Json& j) {
        expectType(j, Json::value_t::object, "an object", *this, "/navigation");
        NavSettings s;
        struct Setting {
            float* value;
            Limits limits;
        };
        // Sizes in world units; the slope in degrees, below vertical.
        const std::map<std::string, Setting> fields{{"cellSize", {&s.cellSize, {0.01, 10}}},
                                                    {"cellHeight", {&s.cellHeight, {0.01, 10}}},
                                                    {"agentHeight", {&s.agentHeight, {0.01, 100}}},
                                                    {"agentRadius", {&s.agentRadius, {0, 50}}},
                                                    {"agentMaxClimb", {&s.agentMaxClimb, {0, 100}}},
                                                    {"agentMaxSlope", {&s.agentMaxSlope, {0, 89.9}}}};
        for (const auto& [key, value] : j.items()) {
            const std::string path = "/navigation/" + key;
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

    std::string fullId(const std::string& id) const { return scope_.empty() ? id : scope_ + "/" + id; }

    SceneNode* lookup(const std::string& id, std::string scope) const {
        while (true) {
            auto it = ids_.find(scope.empty() ? id : scope + "/" + id);
            if (it != ids_.end()) return it->second;
            if (scope.empty()) return nullptr;
            const auto cut = scope.rfind('/');
            scope = cut == std::string::npos ? "" : scope.substr(0, cut);
        }
    }

    void readTransform(const Json& j, const std::string& path, SceneNode& node) {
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

    void registerId(const Json& j, const std::string& path, SceneNode& node) {
        if (!j.contains("id")) return;
        std::string id;
        FieldCodec<std::string>::read(j["id"], id, *this, path + "/id");
        if (id.empty() || id.find('/') != std::string::npos || id.find('#') != std::string::npos)
            fail(path + "/id", "an id is a non-empty name without '/' or '#'");
        const std::string full = fullId(id);
        if (!ids_.emplace(full, &node).second) fail(path + "/id", "duplicate id \"" + id + "\"");
    }

    void buildNode(const Json& j, const std::string& path, SceneNode* parent) {
        expectType(j, Json::value_t::object, "a node object", *this, path);
        if (j.contains("template")) {
            buildInstance(j, path, parent);
            return;
        }
        buildTree(j, path, parent, nullptr);
    }

    // A plain node and its subtree. `self` is a node already made for it (a template root).
    SceneNode& buildTree(const Json& j, const std::string& path, SceneNode* parent, SceneNode* self) {
        static const std::set<std::string> keys{"id",       "name",  "tag",        "active",  "position",
                                                "rotation", "scale", "components", "children"};
        expectType(j, Json::value_t::object, "a node object", *this, path);
        const NodeLevel level(*this, path);
        for (const auto& [key, value] : j.items())
            if (!keys.count(key)) fail(path + "/" + key, "unknown node key");
        std::string name = self ? self->name() : "node";
        if (!self && j.contains("id")) FieldCodec<std::string>::read(j["id"], name, *this, path + "/id");
        if (j.contains("name")) FieldCodec<std::string>::read(j["name"], name, *this, path + "/name");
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

    void buildChildren(const Json& j, const std::string& path, SceneNode& node) {
        if (!j.contains("children")) return;
        expectType(j["children"], Json::value_t::array, "an array", *this, path + "/children");
        for (std::size_t i = 0; i < j["children"].size(); ++i)
            buildNode(j["children"][i], path + "/children/" + std::to_string(i), &node);
    }

    // One level of the node tree, across templates too.
    class NodeLevel {
      public:
        NodeLevel(SceneLoader& loader, const std::string& path) : loader_(loader) {
            if (++loader.nodeDepth_ > kMaxNodeDepth)
                loader.fail(path, "nodes nest deeper than " + std::to_string(kMaxNodeDepth) + " levels");
        }
        ~NodeLevel() { --loader_.nodeDepth_; }
        NodeLevel(const NodeLevel&) = delete;
        NodeLevel& operator=(const NodeLevel&) = delete;

      private:
        SceneLoader& loader_;
    };

    void buildInstance(const Json& j, const std::string& path, SceneNode* parent) {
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
        registerId(j, path, root);
        {
            const TemplateLevel level(*this, templateName, path + "/template");
            file_ = p->file;
            scope_ = fullId(id);
            buildTree(p->definition, "/templates/" + templateName, parent, &root);
        }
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
            for (auto& b : built_)
                if (b.node == &root) b.active = active;
        }
        readTransform(j, path, root);
        if (j.contains("set")) {
            expectType(j["set"], Json::value_t::object, "an object", *this, path + "/set");
            for (const auto& [key, fields] : j["set"].items()) {
                const std::string setPath = path + "/set/" + key;
                const auto cut = key.rfind('/');
                SceneNode* target = &root;
                if (cut != std::string::npos) {
                    auto it = ids_.find(instanceScope + "/" + key.substr(0, cut));
                    if (it == ids_.end())
                        fail(setPath,
                             "template \"" + templateName + "\" has no node \"" + key.substr(0, cut) + "\"");
                    target = it->second;
                }
                const std::string typeName = cut == std::string::npos ? key : key.substr(cut + 1);
                const ComponentType* type = ComponentRegistry::find(typeName);
                if (!type) fail(setPath, unknownType(typeName));
                Component* c = nullptr;
                for (const auto& comp : target->components())
                    if (const Component& component = *comp;
                        std::type_index(typeid(component)) == type->typeIndex)
                        c = comp.get();
                if (!c) fail(setPath, "node \"" + target->name() + "\" has no " + typeName);
                applyFields(*c, *type, fields, setPath, true);
            }
        }
        buildChildren(j, path, root);
    }

    void addComponent(const Json& j, const std::string& path, SceneNode& node) {
        expectType(j, Json::value_t::object, "a component object", *this, path);
        if (!j.contains("type")) fail(path, "a component needs a \"type\"");
        std::string typeName;
        FieldCodec<std::string>::read(j["type"], typeName, *this, path + "/type");
        const ComponentType* type = ComponentRegistry::find(typeName);
        if (!type) fail(path + "/type", unknownType(typeName));
        std::unique_ptr<Component> c = type->create();
        Component& ref = *c;
        node.attach(std::move(c));
        applyFields(ref, *type, j, path, false);
        checks_.push_back({&ref, type, file_, path});
    }

    void applyFields(Component& c, const ComponentType& type, const Json& j, const std::string& path,
                     bool overriding) {
        expectType(j, Json::value_t::object, "an object of fields", *this, path);
        for (const auto& [key, value] : j.items()) {
            if (!overriding && key == "type") continue;
            if (key == "enabled") {
                bool enabled = true;
                FieldCodec<bool>::read(value, enabled, *this, path + "/enabled");
                c.enabled_ = enabled;
                continue;
            }
            auto it = type.fields.find(key);
            if (it == type.fields.end()) fail(path + "/" + key, type.name + " has no field \"" + key + "\"");
            reading_ = {&c, key};
            // The template's references for this field give way to the instance's.
            if (overriding)
                std::erase_if(deferred_, [this](const Deferred& d) { return d.field == reading_; });
            it->second(c, value, *this, path + "/" + key);
            reading_ = {};
        }
    }

    void resolve() {
        // Deferred assignments may themselves fail; they report their own file.
        for (std::size_t i = 0; i < deferred_.size(); ++i) {
            Deferred& d = deferred_[i];
            file_ = d.file;
            SceneNode* n = lookup(d.id, d.scope);
            if (!n) fail(d.path, "no node with id \"" + d.id + "\"");
            d.assign(n);
        }
        deferred_.clear();
        for (const auto& check : checks_) {
            file_ = check.file;
            for (const auto& fn : check.type->checks)
                fn(*check.component, *this, check.path);
        }
        checks_.clear();
    }

    void finish() {
        resolve();
        for (const auto& b : built_)
            for (const auto& c : b.node->components())
                c->onCreate();
        for (const auto& b : built_)
            if (b.active) b.node->setActive(true);
        built_.clear();
    }

    void checkPrefabs() {
        if (usedPrefabs_.empty()) return;
        // Every load of an arena checks the same templates again: the last set
        // that passed is kept and passes without being built.
        struct Passed {
            std::vector<Prefab> prefabs;
            std::vector<std::string> used;
        };
        static Passed passed;
        std::vector<std::string> used;
        for (const Prefab* p : usedPrefabs_)
            used.push_back(p->name);
        std::sort(used.begin(), used.end());
        const auto& prefabs = scene_.prefabs();
        const bool same = used == passed.used && prefabs.size() == passed.prefabs.size() &&
                          std::equal(prefabs.begin(), prefabs.end(), passed.prefabs.begin(),
                                     [](const std::unique_ptr<Prefab>& a, const Prefab& b) {
                                         return a->name == b.name && a->file == b.file &&
                                                sameJson(a->definition, b.definition);
                                     });
        if (same) return;
        Scene scratch(scene_.runtime());
        for (const auto& p : prefabs)
            scratch.addPrefab(*p);
        for (const Prefab* p : usedPrefabs_)
            checkPrefab(scratch, *scratch.prefab(p->name));
        passed.used = std::move(used);
        passed.prefabs.clear();
        for (const auto& p : prefabs)
            passed.prefabs.push_back(*p);
    }

    Scene& scene_;
    std::string file_;
    std::string scope_;
    std::map<std::string, SceneNode*> ids_;
    std::vector<Deferred> deferred_;
    std::vector<Built> built_;
    std::vector<PendingCheck> checks_;
    std::set<const Prefab*> usedPrefabs_;
    std::vector<std::string> templates_; // the templates being built, outermost first
    int nodeDepth_ = 0;
    FieldOf reading_;
};

namespace {
// A baked mesh file that a bake would write anew.
bool outOfDate(BakedMesh baked) {
    return baked == BakedMesh::Missing || baked == BakedMesh::Stale;
}

std::string bakedMeshProblem(BakedMesh baked, const fs::path& file) {
    const std::string name = bakedMeshPath(file).filename().string();
    return "the baked navigation mesh " + name + (baked == BakedMesh::Missing ? " is missing" : " is stale") +
           ": run ringout bake " + file.string();
}
} // namespace

void loadSceneFile(Scene& scene, const fs::path& file) {
    SceneLoader loader(scene);
    try {
        loader.loadFile(file);
    } catch (const std::bad_alloc&) {
        throw SceneError(file.string(), "", "too large to build");
    }
    const BakedMesh baked = scene.navigation().bakedMesh();
    static std::set<std::string> reported;
    if (outOfDate(baked) && reported.insert(file.string()).second)
        std::fprintf(stderr, "%s: %s; baked at load instead\n", file.string().c_str(),
                     bakedMeshProblem(baked, file).c_str());
}

void checkSceneFile(const fs::path& file) {
    Settings settings(fs::path{});
    Runtime runtime(settings, {});
    Scene scene(runtime);
    SceneLoader loader(scene);
    try {
        const Json doc = SceneLoader::readJson(file);
        if (SceneLoader::isTemplateFile(doc)) {
            loader.checkTemplateFile(file, doc);
            return;
        }
        loader.loadDocument(file, doc);
    } catch (const std::bad_alloc&) {
        throw SceneError(file.string(), "", "too large to build");
    }
    const BakedMesh baked = scene.navigation().bakedMesh();
    if (outOfDate(baked)) throw SceneError(file.string(), "/navigation", bakedMeshProblem(baked, file));
}

BakedMesh bakeSceneFile(const fs::path& file) {
    Settings settings(fs::path{});
    Runtime runtime(settings, {});
    Scene scene(runtime);
    SceneLoader loader(scene);
    const Json doc = SceneLoader::readJson(file);
    if (SceneLoader::isTemplateFile(doc)) return BakedMesh::None;
    loader.loadDocument(file, doc);
    const BakedMesh baked = scene.navigation().bakedMesh();
    if (outOfDate(baked)) {
        try {
            scene.navigation().saveBakedMesh();
        } catch (const std::runtime_error& e) {
            throw SceneError(file.string(), "/navigation", e.what());
        }
    }
    return baked;
}

SceneNode& instantiatePrefab(Scene& scene, const Prefab& prefab, Vec3 position) {
    SceneLoader loader(scene);
    return loader.loadPrefab(prefab, position);
}
