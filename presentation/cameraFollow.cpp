#include "presentation/cameraFollow.h"

#include "match/GameComponents.h"
#include "platform/Scene.h"
#include "presentation/CameraDepthTextureMode.h"
#include "presentation/NormalsReplacementShader.h"
#include "presentation/WaterBob.h"
#include "presentation/lookAtCam.h"
#include "presentation/shineFx.h"
#include "presentation/skybox.h"
#include "presentation/tubes.h"

void cameraFollow::setup() {
    if (target) offset = target->position() - node().position();
}

void cameraFollow::update() {
    if (gameOver || !target) return;
    node().setPosition(target->position() - offset);
}

void cameraFollow::focusOnWinner(SceneNode* winner) {
    target = winner;
    gameOver = true;
    scene().tweens().move(node(), winner->position() - offset, 1);
}

void cameraFollow::declare(Fields<cameraFollow>& f) {
    f.field("target", &cameraFollow::target);
    f.check([](const cameraFollow& c, LoadContext& ctx, const std::string& path) {
        if (!c.target) ctx.fail(path + "/target", "the camera needs a target to follow");
    });
}

void registerPresentationComponents() {
    ComponentRegistry::add<cameraFollow>("cameraFollow");
    ComponentRegistry::add<lookAtCam>("lookAtCam");
    ComponentRegistry::add<shineFx>("shineFx");
    ComponentRegistry::add<skybox>("skybox");
    ComponentRegistry::add<tubes>("tubes");
    ComponentRegistry::add<WaterBob>("WaterBob");
    ComponentRegistry::add<NormalsReplacementShader>("NormalsReplacementShader");
    ComponentRegistry::add<CameraDepthTextureMode>("CameraDepthTextureMode");
}
