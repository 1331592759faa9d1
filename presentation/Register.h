#pragma once
// Adds the camera rig and the ambient effects to the component registry.
void registerPresentationComponents();
