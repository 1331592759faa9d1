/*
 * Lookups that read a running match from its scene: the manager, a fighter's place in the roster,
 * a displayed rank, and the control bound to a manager operation. Absence is reported by a null
 * pointer, -1, 0 or false.
 */
#include "app/MatchView.h"

#include "fighters/player.h"
#include "match/gameManager.h"
#include "platform/Scene.h"
#include "platform/Ui.h"

#include <cstdlib>

gameManager* findManager(const Scene& scene) {
    SceneNode* n = scene.findWithTag("manager");
    return n ? n->get<gameManager>() : nullptr;
}

int rosterIndex(const gameManager& gm, const SceneNode* node) {
    for (std::size_t i = 0; i < gm.players.size(); ++i)
        if (&gm.players[i]->node() == node) return static_cast<int>(i);
    return -1;
}

// Parses the leading digits of the card's first label; text without any gives 0, the same as no
// card.
int scoreboardRank(const player& p) {
    if (!p.scoreCard || p.scoreCard->childCount() == 0) return 0;
    const auto* rank = p.scoreCard->child(0)->get<TextLabel>();
    return rank ? std::atoi(rank->text.c_str()) : 0;
}

bool pressBoundControl(const Scene& scene, const std::string& operation) {
    const std::string wanted = "gameManager." + operation;
    const Binding* found = nullptr;
    scene.forEachNode([&](SceneNode& n) {
        if (found) return;
        if (auto* b = n.get<Button>(); b && b->onClick.description == wanted) found = &b->onClick;
        if (auto* f = n.get<InputField>(); f && f->onEndEdit.description == wanted) found = &f->onEndEdit;
    });
    // The handler runs after the walk, not from inside it.
    if (!found) return false;
    (*found)();
    return true;
}
