/*
 * Finds the match controller, fighters and bound controls by searching the scene on each call,
 * keeping nothing between calls. Controls are matched by their binding's description text, so a
 * renamed description no longer matches.
 */
#include "app/sim/MatchView.h"

#include "fighters/player.h"
#include "match/gameManager.h"
#include "platform/Scene.h"
#include "platform/Ui.h"

gameManager* findManager(const Scene& scene) {
    SceneNode* n = scene.findWithTag("manager");
    return n ? n->get<gameManager>() : nullptr;
}

int rosterIndex(const gameManager& gm, const SceneNode* node) {
    // Compares addresses, so a null or foreign node gives -1.
    for (std::size_t i = 0; i < gm.players.size(); ++i)
        if (&gm.players[i]->node() == node) return static_cast<int>(i);
    return -1;
}

namespace {
const Binding* bindingTo(const SceneNode& node, const std::string& operation) {
    const std::string wanted = "gameManager." + operation;
    if (auto* b = node.get<Button>(); b && b->onClick.description == wanted) return &b->onClick;
    if (auto* f = node.get<InputField>(); f && f->onEndEdit.description == wanted) return &f->onEndEdit;
    return nullptr;
}
} // namespace

bool boundTo(const SceneNode& node, const std::string& operation) {
    return bindingTo(node, operation) != nullptr;
}

bool pressBoundControl(const Scene& scene, const std::string& operation) {
    const Binding* found = nullptr;
    // The walk only notes the first match; the binding runs afterwards, so whatever it changes in
    // the scene cannot disturb the walk.
    scene.forEachNode([&](SceneNode& n) {
        if (!found) found = bindingTo(n, operation);
    });
    if (!found) return false;
    (*found)();
    return true;
}
