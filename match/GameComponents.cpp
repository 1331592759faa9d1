/*
 * Calls the five registration functions in turn from a function-local static's initialiser, so the
 * first call does the work and later ones return at once.
 */
#include "match/GameComponents.h"

#include "arena/Register.h"
#include "fighters/Register.h"
#include "match/Register.h"
#include "platform/SceneFile.h"
#include "presentation/Register.h"

void registerGameComponents() {
    static const bool done = [] {
        registerPlatformParts();
        registerMatchComponents();
        registerFighterComponents();
        registerArenaComponents();
        registerPresentationComponents();
        return true;
    }();
    (void)done;
}
