// Placeholder until this subsystem is written.
#include "plugin_sys/in_zevra/zevraplug.h"

int CCctvPlugIn::Scan_Round(const ScreenRequest*, int, const CameraCommand*) { return 0; }
