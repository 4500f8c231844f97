/*
 * Registers the compiled-in resource collection named launcher on each call.
 */
#include "launcher_resources.h"

#include <QtGlobal>

void InitLauncherResources()
{
    Q_INIT_RESOURCE(launcher);
}
