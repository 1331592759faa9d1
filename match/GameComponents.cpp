#include "match/GameComponents.h"

#include "platform/SceneFile.h"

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
