/*
 * Ties the fighter component types to the names the registry knows them by.
 */
#include "fighters/Register.h"

#include "fighters/PunchTrigger.h"
#include "fighters/player.h"
#include "platform/SceneFile.h"

void registerFighterComponents() {
    ComponentRegistry::add<player>("player");
    ComponentRegistry::add<PunchTrigger>("PunchTrigger");
}
