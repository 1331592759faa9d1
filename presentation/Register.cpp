/*
 * Ties component classes to the names they are registered under.
 */
#include "presentation/Register.h"

#include "platform/SceneFile.h"
#include "presentation/CameraDepthTextureMode.h"
#include "presentation/NormalsReplacementShader.h"
#include "presentation/WaterBob.h"
#include "presentation/cameraFollow.h"
#include "presentation/lookAtCam.h"
#include "presentation/shineFx.h"
#include "presentation/skybox.h"
#include "presentation/tubes.h"

// Each name matches its class exactly. A new component in this folder needs its header included
// above and a line here; the checks and field ranges stay in the component's own declare.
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
