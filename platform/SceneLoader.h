#pragma once
// Builds scene-file JSON into a scene: nodes, components and their fields,
// template copies and the references between them, resolved once all exist.
#include "platform/SceneFile.h"

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

struct NavSettings;
class ExpansionCount;

class SceneLoader : public LoadContext {
  public:
    explicit SceneLoader(Scene& scene) : scene_(scene) {}

    void deferNode(const Json& ref, const std::string& path, std::function<void(SceneNode*)> assign) override;
    const Prefab* prefab(const Json& ref, const std::string& path) override;
    void countTriangles(double triangles, const std::string& path) override;
    void loadFile(const std::filesystem::path& file) { loadDocument(file, *parsedJson(file)); }

    void loadDocument(const std::filesystem::path& file, const Json& doc);

    // A shared template file: every template must build, with known parts and
    // well-typed fields. References and limits are checked where it is used.
    void checkTemplateFile(const std::filesystem::path& file, const Json& doc);
    static bool isTemplateFile(const Json& doc);
    SceneNode& loadPrefab(const Prefab& prefab, Vec3 position);

    // Builds the prefab's tree into a scratch scene to report its errors at load time.
    static void checkPrefab(Scene& scratch, const Prefab& prefab);

    // A scene-sized JSON file.
    static Json readJson(const std::filesystem::path& file);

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

    static constexpr std::size_t kMaxTemplateDepth = 16;
    static constexpr int kMaxNodeDepth = 100;
    static constexpr std::size_t kMaxSceneBytes = 8 * 1024 * 1024;
    static constexpr Limits kFixedStepLimits{0.001, 0.1};

    std::string currentFile() const override { return file_; }

    std::string refName(const Json& ref, char sigil, const char* what, const std::string& path) const;
    void loadTemplates(const std::filesystem::path& file) { addTemplates(file, *parsedJson(file)); }
    // The file's JSON, read anew and parsed only when its text changed since the last load.
    std::shared_ptr<const Json> parsedJson(const std::filesystem::path& file) const;

    // Refuses a tree that would build past the limits, before any of it is built.
    void checkSize(ExpansionCount& count, const Json& j, const std::string& path) const;

    // A file the scene names, which must lie in the scene's folder or below it;
    // anything else is refused before it is opened.
    std::filesystem::path insideFolder(const std::filesystem::path& folder, const std::string& name,
                                       const std::string& path) const;

    void addTemplates(const std::filesystem::path& file, const Json& doc);
    NavSettings readNavigation(const Json& j);
    std::string fullId(const std::string& id) const { return scope_.empty() ? id : scope_ + "/" + id; }

    SceneNode* lookup(const std::string& id, std::string scope) const;
    void readTransform(const Json& j, const std::string& path, SceneNode& node);
    void registerId(const Json& j, const std::string& path, SceneNode& node);
    void buildNode(const Json& j, const std::string& path, SceneNode* parent);

    // A plain node and its subtree. `self` is a node already made for it (a template root).
    SceneNode& buildTree(const Json& j, const std::string& path, SceneNode* parent, SceneNode* self);
    void buildChildren(const Json& j, const std::string& path, SceneNode& node);
    void buildInstance(const Json& j, const std::string& path, SceneNode* parent);
    void addComponent(const Json& j, const std::string& path, SceneNode& node);
    void setPart(const std::string& templateName, const std::string& instanceScope, SceneNode& root,
                 const std::string& key, const Json& fields, const std::string& setPath);
    void applyDifficulty(const std::string& templateName, const std::string& instanceScope, SceneNode& root);
    void applyFields(Component& c, const ComponentType& type, const Json& j, const std::string& path,
                     bool overriding);

    void resolve();
    void finish();
    void checkPrefabs();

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
    double triangles_ = 0;
    FieldOf reading_;
};
