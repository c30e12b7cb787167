// Placeholder until this subsystem is written.
#include "plugin_sys/in_zevra/zevraplug.h"

bool CCctvPlugIn::prepareSelection(const ScreenRequest&, uint8_t) { return false; }
bool CCctvPlugIn::applySingleScreenWindow(const ScreenRequest&) { return false; }
uint8_t CCctvPlugIn::decoderNumberOfWindow() { return 0; }
const char* CCctvPlugIn::monitorOfWindow() const { return ""; }
void CCctvPlugIn::sendSelection(const char*, const char*, uint8_t) {}
