#pragma once
// Adds the match controller to the component registry.
void registerMatchComponents();
