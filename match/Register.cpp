/*
 * Puts gameManager in the component registry under its own class name.
 */
#include "match/Register.h"

#include "match/gameManager.h"
#include "platform/SceneFile.h"

void registerMatchComponents() {
    ComponentRegistry::add<gameManager>("gameManager");
}
