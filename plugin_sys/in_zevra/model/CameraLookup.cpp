// Placeholder until this subsystem is written.
#include "plugin_sys/in_zevra/zevraplug.h"

int CCctvPlugIn::loadGroupCameras(const char*) { return 0; }
int CCctvPlugIn::getGroupCameras(CameraPointInfo**, int*, const char*) { return 0; }
int CCctvPlugIn::getCameraInfoByCode(CameraPointInfo*) { return 0; }
int CCctvPlugIn::getCameraInfoByCode(CameraInfo*, int*) { return 0; }
void CCctvPlugIn::getScreenInfo(ScreenSlot*) {}
void CCctvPlugIn::getDevNumberByCode(CameraInfo*, int) {}
int CCctvPlugIn::getCodeByDevNumber(CameraInfo*, int*) { return 0; }
int CCctvPlugIn::getScreenInfoByDevNumber(ScreenSlot*) { return 0; }
int CCctvPlugIn::findGroupIndex(const char*) const { return -1; }
const GroupInfo* CCctvPlugIn::groupAt(int) const { return nullptr; }
