#pragma once
// Adds the engine's parts and every game component to the registry. Safe to call more than once.
void registerGameComponents();
