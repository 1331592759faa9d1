#pragma once
// Scene files: JSON node trees whose components declare their fields once.
// The loader and the validator (`ringout check`) both read those declarations.
#include "platform/Math.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
#include <vector>

class Component;
class Scene;
class SceneNode;
struct NavSettings;
enum class BakedMesh;

using Json = nlohmann::json;

// A failure naming the file, the JSON path and the problem.
class SceneError : public std::runtime_error {
  public:
    SceneError(const std::string& file, const std::string& path, const std::string& problem)
        : std::runtime_error(file + ": " + (path.empty() ? "/" : path) + ": " + problem) {}
};

// A node tree from the shared template file, copied by Scene::instantiate.
struct Prefab {
    std::string name;
    Json definition;
    std::string file;
};

// A scene-file binding of a control to a public no-argument operation.
struct Binding {
    std::function<void()> call;
    std::string description; // "gameManager.searchMatch"
    explicit operator bool() const { return static_cast<bool>(call); }
    void operator()() const {
        if (call) call();
    }
};

// Reaches a field (or an element of a list field) from its component each
// time it is called, so a reference fix-up never holds a pointer into a list
// that a later "set" may replace.
template <class M> using Slot = std::function<M&()>;

// The inclusive range a numeric field accepts (each part of a vector, each
// element of a list).
struct Limits {
    double min;
    double max;
};

class LoadContext {
  public:
    virtual ~LoadContext() = default;
    [[noreturn]] void fail(const std::string& path, const std::string& problem) const {
        throw SceneError(currentFile(), path, problem);
    }
    // "@id" or null; `assign` runs once every node exists.
    virtual void deferNode(const Json& ref, const std::string& path,
                           std::function<void(SceneNode*)> assign) = 0;
    // "$name" of a template.
    virtual const Prefab* prefab(const Json& ref, const std::string& path) = 0;
    // Adds to the triangles the scene's shapes will make, refused past the scene's limit.
    virtual void countTriangles(double triangles, const std::string& path) = 0;

  protected:
    virtual std::string currentFile() const = 0;
};

std::string componentTypeName(std::type_index type);

template <class M, class = void> struct FieldCodec;

// "a string", "an array", ... as messages name a value's type.
std::string jsonTypeName(const Json& j);
// The message for a type name the registry lacks.
std::string unknownComponentType(const std::string& typeName);
void expectType(const Json& j, Json::value_t type, const char* what, LoadContext& ctx,
                const std::string& path);

template <> struct FieldCodec<bool> {
    static void read(const Json& j, bool& out, LoadContext& ctx, const std::string& path) {
        expectType(j, Json::value_t::boolean, "a boolean", ctx, path);
        out = j.get<bool>();
    }
};
template <> struct FieldCodec<int> {
    static void read(const Json& j, int& out, LoadContext& ctx, const std::string& path);
};
template <> struct FieldCodec<float> {
    static void read(const Json& j, float& out, LoadContext& ctx, const std::string& path);
};
template <> struct FieldCodec<std::string> {
    static void read(const Json& j, std::string& out, LoadContext& ctx, const std::string& path) {
        expectType(j, Json::value_t::string, "a string", ctx, path);
        out = j.get<std::string>();
    }
};
template <> struct FieldCodec<Vec3> {
    static void read(const Json& j, Vec3& out, LoadContext& ctx, const std::string& path);
};
template <> struct FieldCodec<Rgba> {
    static void read(const Json& j, Rgba& out, LoadContext& ctx, const std::string& path);
};
template <> struct FieldCodec<SceneNode*> {
    static void read(const Json& j, const Slot<SceneNode*>& slot, LoadContext& ctx, const std::string& path) {
        ctx.deferNode(j, path, [slot](SceneNode* n) { slot() = n; });
    }
};
template <> struct FieldCodec<const Prefab*> {
    static void read(const Json& j, const Prefab*& out, LoadContext& ctx, const std::string& path) {
        out = ctx.prefab(j, path);
    }
};
template <> struct FieldCodec<Binding> {
    static void read(const Json& j, const Slot<Binding>& slot, LoadContext& ctx, const std::string& path);
};

// Node reference resolved to a component of kind C on that node.
std::vector<Component*> componentsOf(SceneNode* n);
[[noreturn]] void failMissingComponent(SceneNode* n, std::type_index type, LoadContext& ctx,
                                       const std::string& path);

template <class C> struct FieldCodec<C*, std::enable_if_t<std::is_base_of_v<Component, C>>> {
    static void read(const Json& j, const Slot<C*>& slot, LoadContext& ctx, const std::string& path) {
        ctx.deferNode(j, path, [slot, &ctx, path](SceneNode* n) {
            C* found = nullptr;
            if (n)
                for (Component* c : componentsOf(n))
                    if ((found = dynamic_cast<C*>(c))) break;
            if (n && !found) failMissingComponent(n, typeid(C), ctx, path);
            slot() = found;
        });
    }
};

// Values are read in place; references are read through a slot.
template <class M>
void readField(const Json& j, const Slot<M>& slot, LoadContext& ctx, const std::string& path) {
    if constexpr (std::is_invocable_v<decltype(&FieldCodec<M>::read), const Json&, M&, LoadContext&,
                                      const std::string&>)
        FieldCodec<M>::read(j, slot(), ctx, path);
    else
        FieldCodec<M>::read(j, slot, ctx, path);
}

template <class E> struct FieldCodec<std::vector<E>> {
    static constexpr std::size_t kMaxLength = 4096;
    static void read(const Json& j, const Slot<std::vector<E>>& slot, LoadContext& ctx,
                     const std::string& path) {
        expectType(j, Json::value_t::array, "an array", ctx, path);
        if (j.size() > kMaxLength)
            ctx.fail(path, "a list holds at most " + std::to_string(kMaxLength) + " items");
        slot().assign(j.size(), E{});
        for (std::size_t i = 0; i < j.size(); ++i)
            readField<E>(j[i], Slot<E>([slot, i]() -> E& { return slot()[i]; }), ctx,
                         path + "/" + std::to_string(i));
    }
};

// Declared ranges of numbers, vectors and lists of them.
void checkLimits(int v, Limits l, LoadContext& ctx, const std::string& path);
void checkLimits(float v, Limits l, LoadContext& ctx, const std::string& path);
void checkLimits(const Vec3& v, Limits l, LoadContext& ctx, const std::string& path);
template <class E>
void checkLimits(const std::vector<E>& v, Limits l, LoadContext& ctx, const std::string& path) {
    for (std::size_t i = 0; i < v.size(); ++i)
        checkLimits(v[i], l, ctx, path + "/" + std::to_string(i));
}

// The declared fields and bindable operations of one component type.
class ComponentType {
  public:
    using Reader = std::function<void(Component&, const Json&, LoadContext&, const std::string&)>;
    using Check = std::function<void(const Component&, LoadContext&, const std::string&)>;
    using Method = std::function<void(Component&)>;

    std::string name;
    std::type_index typeIndex = typeid(void);
    std::function<std::unique_ptr<Component>()> create;
    std::map<std::string, Reader> fields;
    std::vector<std::string> fieldOrder;
    std::map<std::string, Method> methods;
    std::vector<Check> checks; // run once every reference is resolved
};

template <class T> class Fields {
  public:
    explicit Fields(ComponentType& type) : type_(type) {}

    template <class M> Fields& field(const char* name, M T::*member) {
        type_.fieldOrder.push_back(name);
        type_.fields[name] = [member](Component& c, const Json& j, LoadContext& ctx,
                                      const std::string& path) {
            T& owner = static_cast<T&>(c);
            readField<M>(j, Slot<M>([&owner, member]() -> M& { return owner.*member; }), ctx, path);
        };
        return *this;
    }
    // A numeric field, or a vector or list of numbers, within `limits`.
    template <class M> Fields& field(const char* name, M T::*member, Limits limits) {
        type_.fieldOrder.push_back(name);
        type_.fields[name] = [member, limits](Component& c, const Json& j, LoadContext& ctx,
                                              const std::string& path) {
            T& owner = static_cast<T&>(c);
            readField<M>(j, Slot<M>([&owner, member]() -> M& { return owner.*member; }), ctx, path);
            checkLimits(owner.*member, limits, ctx, path);
        };
        return *this;
    }
    template <class E> Fields& enumField(const char* name, E T::*member, std::map<std::string, E> values) {
        type_.fieldOrder.push_back(name);
        type_.fields[name] = [member, values](Component& c, const Json& j, LoadContext& ctx,
                                              const std::string& path) {
            std::string s;
            FieldCodec<std::string>::read(j, s, ctx, path);
            auto it = values.find(s);
            if (it == values.end()) {
                std::string names;
                for (const auto& [k, v] : values)
                    names += (names.empty() ? "" : ", ") + k;
                ctx.fail(path, "unknown value \"" + s + "\" (one of: " + names + ")");
            }
            static_cast<T&>(c).*member = it->second;
        };
        return *this;
    }
    Fields& method(const char* name, void (T::*fn)()) {
        type_.methods[name] = [fn](Component& c) { (static_cast<T&>(c).*fn)(); };
        return *this;
    }
    // A limit the scene must satisfy; call ctx.fail to reject it.
    Fields& check(std::function<void(const T&, LoadContext&, const std::string&)> fn) {
        type_.checks.push_back([fn](const Component& c, LoadContext& ctx, const std::string& path) {
            fn(static_cast<const T&>(c), ctx, path);
        });
        return *this;
    }

  private:
    ComponentType& type_;
};

class ComponentRegistry {
  public:
    // T provides `static void declare(Fields<T>&)`.
    template <class T> static void add(const std::string& name) {
        auto type = std::make_unique<ComponentType>();
        type->name = name;
        type->typeIndex = typeid(T);
        type->create = [] { return std::make_unique<T>(); };
        Fields<T> fields(*type);
        T::declare(fields);
        insert(typeid(T), std::move(type));
    }
    static const ComponentType* find(const std::string& name);
    static const ComponentType* find(std::type_index type);

  private:
    static void insert(std::type_index type, std::unique_ptr<ComponentType> t);
};

// What loads of scene files keep from one scene to the next (the Runtime holds
// it): the templates last checked whole, so that reloading the same set passes
// without building them; the scenes whose stale baked mesh was reported; the
// template copies made; each scene-sized file's last text and its JSON, parsed
// again only when the text changes.
struct SceneFileMemory {
    struct Parsed {
        std::string text;
        std::shared_ptr<const Json> doc;
    };
    std::vector<Prefab> checkedPrefabs;
    std::vector<std::string> checkedUses;
    std::set<std::string> reportedStale;
    std::map<std::string, Parsed> parsed;
    int copies = 0;
};

// Registers the engine's own parts (colliders, labels, cameras, ...).
void registerPlatformParts();

// The JSON of a scene-sized file (a scene, templates, a sound bank). Throws SceneError.
Json readSceneJson(const std::filesystem::path& file);
// Builds `file` into `scene`, which must be empty. Throws SceneError; the
// caller then drops the scene, so nothing half-loaded stays.
void loadSceneFile(Scene& scene, const std::filesystem::path& file);
// Validates without running: builds into a throwaway scene with no frames.
// A shared template file (only "templates") has each template built on its own.
void checkSceneFile(const std::filesystem::path& file);
// Loads `file` and writes its baked navigation mesh unless the one beside it
// matches; returns how that one stood (None: the scene has no mesh).
BakedMesh bakeSceneFile(const std::filesystem::path& file);
// Copies a template's tree into `scene` at `position` with identity rotation;
// used by Scene::instantiate.
SceneNode& instantiatePrefab(Scene& scene, const Prefab& prefab, Vec3 position);
