#pragma once

// Registers the launcher's pictures and icons (":/bitmap/130", ":/png/138" to ":/png/143",
// ":/icon/129", ":/icon/131"), which live in a static library and so are not registered by
// themselves. May be called more than once.
void InitLauncherResources();
