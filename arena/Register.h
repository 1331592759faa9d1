#pragma once
// Adds the zone and the name list to the component registry.
void registerArenaComponents();
