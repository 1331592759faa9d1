#pragma once
// Adds the fighters and their punch to the component registry.
void registerFighterComponents();
