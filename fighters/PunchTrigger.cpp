/*
 * Passes each "Player" node that stays in the trigger to the owning fighter's punch, which decides
 * whether a blow lands; reports that come during a blow are dropped there.
 */
#include "fighters/PunchTrigger.h"

#include "fighters/player.h"
#include "platform/Physics.h"
#include "platform/SceneNode.h"

#include <algorithm>
#include <vector>

void PunchTrigger::triggerStayed(Collider& other) {
    if (other.node().hasTag("Player")) playerScript->punch(&other.node());
}

namespace {

void checkTrigger(const PunchTrigger& t, LoadContext& ctx, const std::string& path) {
    // triggerStayed uses playerScript without a null test and relies on this check.
    if (!t.playerScript) ctx.fail(path + "/playerScript", "is required");
    const std::vector<Collider*> colliders = t.node().getAll<Collider>();
    if (std::none_of(colliders.begin(), colliders.end(), [](const Collider* c) { return c->isTrigger; }))
        ctx.fail(path, "a PunchTrigger's node needs a Collider with isTrigger set");
}

} // namespace

void PunchTrigger::declare(Fields<PunchTrigger>& f) {
    f.field("playerScript", &PunchTrigger::playerScript).check(checkTrigger);
}
