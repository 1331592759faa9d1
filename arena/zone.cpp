/*
 * Adds a node tagged "Player" to the gameManager's playersInZone when it enters the trigger and
 * takes it out when it leaves; player::chooseTarget reads that list to pick a bot's opponent.
 * Without a gameManager both handlers do nothing.
 */
#include "arena/zone.h"

#include "arena/nameManager.h"
#include "match/gameManager.h"
#include "platform/Physics.h"
#include "platform/Scene.h"

#include <algorithm>

void zone::setup() {
    SceneNode* manager = scene().findWithTag("manager");
    gameManagerScript = manager ? manager->get<gameManager>() : nullptr;
}

void zone::triggerEntered(Collider& other) {
    if (!gameManagerScript || !other.node().hasTag("Player")) return;
    gameManagerScript->playersInZone.push_back(&other.node());
}

void zone::triggerLeft(Collider& other) {
    if (!gameManagerScript || !other.node().hasTag("Player")) return;
    auto& list = gameManagerScript->playersInZone;
    auto it = std::find(list.begin(), list.end(), &other.node());
    // A node that is not in the list is passed over, and one exit removes one entry.
    if (it != list.end()) list.erase(it);
}

void zone::declare(Fields<zone>& f) {
    f.field("wayPoints", &zone::wayPoints);
    f.check([](const zone& z, LoadContext& ctx, const std::string& path) {
        bool manager = false;
        z.scene().forEachNode(
            [&](SceneNode& n) { manager = manager || (n.hasTag("manager") && n.get<gameManager>()); });
        if (!manager) ctx.fail(path, "the zone needs a node tagged \"manager\" with a gameManager");
    });
}
