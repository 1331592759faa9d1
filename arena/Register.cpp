/*
 * Ties two component types to the string names they register under.
 */
#include "arena/Register.h"

#include "arena/nameManager.h"
#include "arena/zone.h"
#include "platform/SceneFile.h"

void registerArenaComponents() {
    ComponentRegistry::add<zone>("zone");
    ComponentRegistry::add<nameManager>("nameManager");
}
