// Placeholder until this subsystem is written.
#include "plugin_sys/in_zevra/zevraplug.h"

int CCctvPlugIn::Operate_Camera(const ScreenRequest*, int, int, const CameraCommand*) { return 0; }
int CCctvPlugIn::controlCamera(const ScreenRequest*, int, const CameraCommand*) { return 0; }
