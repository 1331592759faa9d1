#pragma once
// One scene object: hierarchy, activity, tag, transform and attached parts.
#include "platform/Component.h"
#include "platform/Math.h"

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

class Scene;

class SceneNode {
  public:
    SceneNode(Scene& scene, std::string name);
    ~SceneNode();
    SceneNode(const SceneNode&) = delete;
    SceneNode& operator=(const SceneNode&) = delete;

    Scene& scene() const { return *scene_; }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::string& tag() const { return tag_; }
    void setTag(std::string tag) { tag_ = std::move(tag); }
    bool hasTag(std::string_view tag) const { return tag_ == tag; }

    // Hierarchy. Children keep their sibling order; a null parent is the scene root.
    SceneNode* parent() const { return parent_; }
    void setParent(SceneNode* parent, bool keepWorldPlacement = true);
    std::size_t childCount() const { return children_.size(); }
    SceneNode* child(std::size_t index) const { return children_.at(index); }
    const std::vector<SceneNode*>& children() const { return children_; }
    int siblingIndex() const;
    void setSiblingIndex(int index);

    // Activity: the node's own flag, and whether it and every ancestor are
    // active. Becoming active in the scene runs the components' activation
    // step inside this call; becoming inactive stops the routines they own.
    bool active() const { return active_; }
    bool activeInScene() const { return activeInScene_; }
    void setActive(bool active);
    bool destroyed() const { return destroyed_; }

    // Transform.
    Vec3 localPosition() const { return localPosition_; }
    void setLocalPosition(Vec3 p);
    Quat localRotation() const { return localRotation_; }
    void setLocalRotation(Quat q);
    Vec3 localScale() const { return localScale_; }
    void setLocalScale(Vec3 s);
    Vec3 position() const {
        if (!parent_) return localPosition_;
        return worldKept_ & kWorldPosition ? worldPosition_ : keepWorldPosition();
    }
    void setPosition(Vec3 p);
    Quat rotation() const {
        if (!parent_) return localRotation_;
        return worldKept_ & kWorldRotation ? worldRotation_ : keepWorldRotation();
    }
    void setRotation(Quat q);
    Vec3 eulerAngles() const { return rotation().eulerAngles(); }
    void setEulerAngles(Vec3 degrees) { setRotation(Quat::euler(degrees)); }
    void setLocalEulerAngles(Vec3 degrees) { setLocalRotation(Quat::euler(degrees)); }
    Vec3 forward() const { return rotation() * Vec3::forward(); }
    // World scale, ignoring rotation (no skew).
    Vec3 worldScale() const {
        if (!parent_) return localScale_;
        return worldKept_ & kWorldScale ? worldScale_ : keepWorldScale();
    }
    // Counts every change of this node's transform or an ancestor's.
    unsigned transformVersion() const;

    // Parts and components.
    template <class T> T* get() const {
        for (const auto& c : components_)
            if (auto* t = as<T>(c.get())) return t;
        return nullptr;
    }
    template <class T> std::vector<T*> getAll() const {
        std::vector<T*> out;
        for (const auto& c : components_)
            if (auto* t = as<T>(c.get())) out.push_back(t);
        return out;
    }
    template <class T> T* getInChildren() const {
        if (auto* t = get<T>()) return t;
        for (auto* c : children_)
            if (auto* t = c->getInChildren<T>()) return t;
        return nullptr;
    }
    // Construction defaults; code that builds parts by hand applies its values, then calls onCreate().
    template <class T, class... Args> T& add(Args&&... args) {
        auto c = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *c;
        attach(std::move(c));
        return ref;
    }
    void attach(std::unique_ptr<Component> component);
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  private:
    // A final type is told by its exact type, cheaper than a cast's search.
    template <class T> static T* as(Component* c) {
        if constexpr (std::is_final_v<T>)
            return typeid(*c) == typeid(T) ? static_cast<T*>(c) : nullptr;
        else
            return dynamic_cast<T*>(c);
    }
    friend class Scene;
    void refreshActive(bool parentActive);
    void touchTransform();
    // This node's world placement, and that of everything below it, must be worked out again.
    void worldPlacementChanged();
    // Work out the world placement below the parent and keep it.
    Vec3 keepWorldPosition() const;
    Quat keepWorldRotation() const;
    Vec3 keepWorldScale() const;

    Scene* scene_;
    std::string name_;
    std::string tag_;
    SceneNode* parent_ = nullptr;
    std::vector<SceneNode*> children_;
    bool active_ = true;
    bool activeInScene_ = true;
    bool destroyed_ = false;
    Vec3 localPosition_;
    Quat localRotation_;
    Vec3 localScale_ = Vec3::one();
    unsigned version_ = 0;
    // World placement below a parent, worked out when first asked for and kept
    // until this node or an ancestor changes. A root keeps none: its placement
    // is its own. Below that, what a node keeps its parent keeps too.
    enum : unsigned char { kWorldPosition = 1, kWorldRotation = 2, kWorldScale = 4 };
    mutable unsigned char worldKept_ = 0;
    mutable Vec3 worldPosition_;
    mutable Quat worldRotation_;
    mutable Vec3 worldScale_;
    std::vector<std::unique_ptr<Component>> components_;
};

inline bool Component::isRunning() const {
    return setUp_ && enabled_ && node_->activeInScene();
}
