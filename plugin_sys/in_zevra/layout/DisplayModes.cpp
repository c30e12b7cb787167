// Placeholder until this subsystem is written.
#include "plugin_sys/in_zevra/zevraplug.h"

int CCctvPlugIn::Add_DisplayMode(DisplayModeInfo*) { return 0; }
int CCctvPlugIn::Modify_DisplayMode(const DisplayModeInfo*) { return 0; }
int CCctvPlugIn::Remove_DisplayMode(int) { return 0; }
int CCctvPlugIn::insertItem_DisplayMode(int, DisplayModeInfo&) { return 0; }
int CCctvPlugIn::deleteItem_DisplayMode(const DisplayModeInfo&) { return 0; }
