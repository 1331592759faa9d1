#include "app/MatchView.h"

#include "fighters/player.h"
#include "match/gameManager.h"
#include "platform/Scene.h"
#include "platform/Ui.h"

gameManager* findManager(const Scene& scene) {
    SceneNode* n = scene.findWithTag("manager");
    return n ? n->get<gameManager>() : nullptr;
}

int rosterIndex(const gameManager& gm, const SceneNode* node) {
    for (std::size_t i = 0; i < gm.players.size(); ++i)
        if (&gm.players[i]->node() == node) return static_cast<int>(i);
    return -1;
}

bool pressBoundControl(const Scene& scene, const std::string& operation) {
    const std::string wanted = "gameManager." + operation;
    const Binding* found = nullptr;
    scene.forEachNode([&](SceneNode& n) {
        if (found) return;
        if (auto* b = n.get<Button>(); b && b->onClick.description == wanted) found = &b->onClick;
        if (auto* f = n.get<InputField>(); f && f->onEndEdit.description == wanted) found = &f->onEndEdit;
    });
    if (!found) return false;
    (*found)();
    return true;
}
