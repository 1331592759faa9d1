#pragma once
// The simulator's and the window's view of the match in the current scene.
#include <string>

class Scene;
class SceneNode;
class gameManager;

// The scene's match controller (the node tagged "manager"), or null.
gameManager* findManager(const Scene& scene);
// Roster index of a fighter's node, or -1.
int rosterIndex(const gameManager& gm, const SceneNode* node);
// Whether the node is a control bound to "gameManager.<operation>".
bool boundTo(const SceneNode& node, const std::string& operation);
// Runs the control bound to "gameManager.<operation>" as a tap on it would;
// false when no control in the scene is bound to it.
bool pressBoundControl(const Scene& scene, const std::string& operation);
