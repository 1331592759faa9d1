/*
 * Finds the main camera's node once at setup and re-aims from it in each late update.
 */
#include "presentation/lookAtCam.h"

#include "platform/Appearance.h"
#include "platform/Runtime.h"
#include "platform/Scene.h"

void lookAtCam::setup() {
    Camera* main = scene().mainCamera();
    cam = main ? &main->node() : nullptr;
}

void lookAtCam::lateUpdate() {
    // Without a main camera the node keeps its rotation.
    if (!cam || !runtime().seen()) return;
    const Vec3 d = node().position() - cam->position();
    node().setRotation(Quat::lookRotation(d, Vec3::up()));
}

void lookAtCam::declare(Fields<lookAtCam>&) {}
