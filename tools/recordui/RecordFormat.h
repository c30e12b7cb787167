// Text forms of the records a UI library receives, for the recording library.
// A line is "<Entry> key=value ..."; lists are joined by '|', the fields of an
// item by ';', sub-lists by ',' and their fields by ':'. Every text leaf is
// percent-encoded, so no leaf ever holds a separator.
#pragma once

#include <string>

#include "plugin_sys/in_zevra/CctvRecords.h"

namespace recordui {

// Percent-encodes every byte outside [A-Za-z0-9._/-].
std::string Enc(const char* text);
std::string Enc(const std::string& text);
// "0x..." for a pointer, "null" for null.
std::string Hex(const void* pointer);

std::string SlotText(const ScreenSlot& slot);
// "no;monitorNo;screenNum;active1;active2;curScreenNum;splitScreenNum;s0,s1,...,s7"
// with each screen as group:pointCode:devNo:bayAreaNo:desc; "null" for null.
std::string LayoutText(const CurDisplayInfo* layout);
std::string CameraText(const CameraInfo& camera);
std::string FavoriteText(const FavoriteInfo& fav);
std::string ModeText(const DisplayModeInfo& mode);
std::string StationsText(const BayAreaTable* stations);
std::string DispatchersText(const DispatcherTable* table);
std::string CallbackTableText(const UiCallbackTable* table);
// " <prefix>.callbacks=... <prefix>.groupNames=..." for one desk context.
std::string DeskContextText(const std::string& prefix, const UiDeskContext* desk);

// Appends one line to the file named by ZEVRA_RECORDUI_LOG (nothing when unset).
void RecordLine(const std::string& line);

}  // namespace recordui
