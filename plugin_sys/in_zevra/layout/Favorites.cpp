// Placeholder until this subsystem is written.
#include "plugin_sys/in_zevra/zevraplug.h"

int CCctvPlugIn::Add_Favorite(FavoriteInfo*) { return 0; }
int CCctvPlugIn::Update_Favorite(const FavoriteInfo*) { return 0; }
int CCctvPlugIn::Remove_Favorite(int) { return 0; }
