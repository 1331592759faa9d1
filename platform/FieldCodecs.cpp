// The component registry and the codecs of scene-file fields.
#include "platform/Component.h"
#include "platform/SceneFile.h"
#include "platform/SceneNode.h"

#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <sstream>
#include <utility>

// The component registry.

namespace {
// byName owns the types and byType points at the same objects, which stay in place when the map
// changes.
struct Registry {
    std::map<std::string, std::unique_ptr<ComponentType>> byName;
    std::map<std::type_index, const ComponentType*> byType;
};
Registry& registry() {
    // Built on first use, so a type can be registered even while other globals are still being
    // initialised.
    static Registry r;
    return r;
}
} // namespace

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

std::string unknownComponentType(const std::string& typeName) {
    return "unknown component type \"" + typeName + "\"";
}

void ComponentRegistry::insert(std::type_index type, std::unique_ptr<ComponentType> t) {
    Registry& r = registry();
    // The first registration of a name wins; a later one is dropped and byType is left alone.
    if (r.byName.count(t->name)) return; // registered before
    // Takes the address before the move below empties t.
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
    // An unregistered type still gets a name for messages, though only the compiler's own spelling
    // of it.
    const ComponentType* t = ComponentRegistry::find(type);
    return t ? t->name : type.name();
}

void expectType(const Json& j, Json::value_t type, const char* what, LoadContext& ctx,
                const std::string& path) {
    // number_float stands for any number, since the parser stores 3 as an integer and 3.5 as a
    // float. Every other type has to match exactly.
    const bool ok = j.type() == type || (type == Json::value_t::number_float && j.is_number());
    if (!ok) ctx.fail(path, std::string("expected ") + what + ", got " + jsonTypeName(j));
}

namespace {
// Numbers no scene needs beyond; they keep every later sum finite.
constexpr double kLargestNumber = 1e6;
// Fits a 32-bit int, and so does the sum of two such values: 2000000000 is below 2147483647.
constexpr long long kLargestInteger = 1000000000;

std::string numberText(double v, int digits = 6) {
    std::ostringstream out;
    out << std::setprecision(digits) << v;
    return out.str();
}

// A refused value in as many digits as it takes to show it outside the limits.
std::string outsideText(float v, Limits l) {
    // With a maximum of 1, the float just above it prints as "1" in six digits, which would read
    // as allowed. Nine digits show 1.00000012, and nine are enough to tell any two floats apart.
    const std::string shortText = numberText(v);
    const double shown = std::strtod(shortText.c_str(), nullptr);
    return shown >= l.min && shown <= l.max ? numberText(v, 9) : shortText;
}
} // namespace

void FieldCodec<int>::read(const Json& j, int& out, LoadContext& ctx, const std::string& path) {
    if (!j.is_number_integer()) ctx.fail(path, "expected an integer, got " + jsonTypeName(j));
    // Unsigned values are compared in their own type: 18446744073709551615 taken as a long long
    // would become -1 and pass.
    const bool fits = j.is_number_unsigned()
                          ? j.get<unsigned long long>() <= kLargestInteger
                          : j.get<long long>() >= -kLargestInteger && j.get<long long>() <= kLargestInteger;
    if (!fits) ctx.fail(path, "expected an integer from -1000000000 to 1000000000");
    out = j.get<int>();
}

void FieldCodec<float>::read(const Json& j, float& out, LoadContext& ctx, const std::string& path) {
    if (!j.is_number()) ctx.fail(path, "expected a number, got " + jsonTypeName(j));
    const double v = j.get<double>();
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused too.
    if (!(std::fabs(v) <= kLargestNumber)) ctx.fail(path, "expected a number from -1000000 to 1000000");
    out = static_cast<float>(v);
}

void checkLimits(int v, Limits l, LoadContext& ctx, const std::string& path) {
    if (v < l.min || v > l.max)
        ctx.fail(path, "must be from " + numberText(l.min) + " to " + numberText(l.max) + ", got " +
                           std::to_string(v));
}

// Both ends are allowed, and NaN fails the negated range test.
void checkLimits(float v, Limits l, LoadContext& ctx, const std::string& path) {
    // Compared as read: 0.01 read into a float lies just below the double 0.01.
    if (!(v >= static_cast<float>(l.min) && v <= static_cast<float>(l.max)))
        ctx.fail(path, "must be from " + numberText(l.min) + " to " + numberText(l.max) + ", got " +
                           outsideText(v, l));
}

// Each axis is checked on its own, so an error in y ends its path in "/1".
void checkLimits(const Vec3& v, Limits l, LoadContext& ctx, const std::string& path) {
    checkLimits(v.x, l, ctx, path + "/0");
    checkLimits(v.y, l, ctx, path + "/1");
    checkLimits(v.z, l, ctx, path + "/2");
}

namespace {
// Takes exactly count numbers: a short array is refused, not filled up. Each element goes through
// the float codec and so keeps its limits and gets its index in the path.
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
    // The general number limits let 1.5 through; in [1, 1.5, 0, 1] it fails here, at "/1". out is
    // written only once all four channels pass.
    for (std::size_t i = 0; i < 4; ++i)
        if (v[i] < 0 || v[i] > 1) ctx.fail(path + "/" + std::to_string(i), "colour channels run from 0 to 1");
    out = {v[0], v[1], v[2], v[3]};
}

// Works in two stages. Component and method are looked up in the registry at once; the target goes
// to deferNode, and the slot's call is filled in only when the lambda runs with the node.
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
    // Relies on ctx.fail not returning, as type is dereferenced next.
    if (!type) ctx.fail(path + "/component", unknownComponentType(typeName));
    auto m = type->methods.find(method);
    if (m == type->methods.end())
        ctx.fail(path + "/method", typeName + " has no bindable operation \"" + method + "\"");
    slot().description = typeName + "." + method;
    // Captures ctx by reference, so it must outlive the deferred lambda. The slot, operation and
    // path are copied, because this function's locals are gone by then.
    ctx.deferNode(j["target"], path + "/target", [slot, &ctx, type, fn = m->second, path](SceneNode* n) {
        if (!n) ctx.fail(path + "/target", "a binding needs a target");
        Component* target = nullptr;
        // Matches the exact dynamic type, so a class derived from the named one does not count.
        // The loop runs on after a match: with two of the same type on the node, the last is
        // bound.
        for (const auto& c : n->components())
            if (const Component& component = *c; std::type_index(typeid(component)) == type->typeIndex)
                target = c.get();
        if (!target) ctx.fail(path + "/target", "node \"" + n->name() + "\" has no " + type->name);
        // Holds a plain pointer: the binding does not keep its target alive and must not be called
        // after the component is destroyed.
        slot().call = [fn, target] { fn(*target); };
    });
}

// The pointers are in the node's own order and remain owned by the node, which must not be null.
std::vector<Component*> componentsOf(SceneNode* n) {
    std::vector<Component*> out;
    for (const auto& c : n->components())
        out.push_back(c.get());
    return out;
}

// Reads the node's name, so n must not be null.
void failMissingComponent(SceneNode* n, std::type_index type, LoadContext& ctx, const std::string& path) {
    ctx.fail(path, "node \"" + n->name() + "\" has no " + componentTypeName(type));
}
