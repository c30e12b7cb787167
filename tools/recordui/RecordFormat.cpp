// Text forms of the records handed to a UI library, and the record file.
#include "tools/recordui/RecordFormat.h"

#include <cstdio>
#include <cstdlib>

namespace recordui {

namespace {

// The ranges are spelled out instead of using isalnum, whose answer depends on the locale. Adding
// a separator such as ':', ';', ',' or '|' here, or '%' itself, would make the recorded lines
// ambiguous.
bool PlainByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '/' || c == '-';
}

// A text field of a record, read only up to its size.
template <size_t N>
std::string Field(const char (&text)[N]) {
    // A field that fills its whole array has no terminator, so the bound is tested before each
    // byte is read.
    size_t n = 0;
    while (n < N && text[n] != '\0') ++n;
    return Enc(std::string(text, n));
}

std::string Num(long long value) { return std::to_string(value); }

}  // namespace

std::string Enc(const std::string& text) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: a signed byte above 127 would give a negative index into
    // kDigits. A space, 0x20, becomes %20, and the byte 0xE9 splits into 14 and 9 and becomes %E9.
    for (unsigned char c : text) {
        if (PlainByte(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 15];
        }
    }
    return out;
}

// Null is written as empty text, so the two cannot be told apart in the log.
std::string Enc(const char* text) { return Enc(std::string(text == nullptr ? "" : text)); }

std::string Hex(const void* pointer) {
    // Null is handled apart because the C library chooses what %p prints for it; glibc, for one,
    // prints "(nil)".
    if (pointer == nullptr) return "null";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", pointer);
    return buffer;
}

std::string CameraText(const CameraInfo& camera) {
    return Field(camera.pointCode) + ":" + Field(camera.devNo) + ":" + Num(camera.bayAreaNo) + ":" +
           Field(camera.pointDesc);
}

// The group goes in front of the four camera fields. A slot fresh from EmptySlot reads "-1:::0:",
// where the empty fields keep their colons so that positions never shift.
std::string SlotText(const ScreenSlot& slot) { return Num(slot.groupIndex) + ":" + CameraText(slot.camera); }

std::string LayoutText(const CurDisplayInfo* layout) {
    if (layout == nullptr) return "null";
    const CurDisplayInfo& l = *layout;
    std::string text = Num(l.no) + ";" + Num(l.monitor.no) + ";" + Num(l.monitor.screenNum) + ";" +
                       Num(l.activeScreen1) + ";" + Num(l.activeScreen2) + ";" + Num(l.curScreenNum) + ";" +
                       Num(l.splitScreenNum) + ";";
    // All kScreenCount slots are written whatever screenNum says, so an item's position is its
    // screen index and leftovers in unused slots are visible.
    for (int s = 0; s < kScreenCount; ++s) text += (s ? "," : "") + SlotText(l.monitor.screens[s]);
    return text;
}

std::string FavoriteText(const FavoriteInfo& fav) {
    return Num(fav.no) + ";" + Field(fav.desc) + ";" + SlotText(fav.slot);
}

std::string ModeText(const DisplayModeInfo& mode) {
    std::string text = Num(mode.no) + ";" + Field(mode.desc) + ";" + Num(mode.monitor.no) + ";" +
                       Num(mode.monitor.screenNum) + ";";
    // As in LayoutText, the full slot array is written and not just the screens in use.
    for (int s = 0; s < kScreenCount; ++s) text += (s ? "," : "") + SlotText(mode.monitor.screens[s]);
    return text;
}

std::string StationsText(const BayAreaTable* stations) {
    if (stations == nullptr) return "null";
    // The count is printed as received, but the loop also stops at kMaxStations, so a count that
    // is too large cannot read past the table. The line may therefore state more stations than it
    // lists.
    std::string text = Num(stations->count);
    for (int i = 0; i < stations->count && i < kMaxStations; ++i) {
        const BayAreaInfo& a = stations->areas[i];
        text += "|" + Num(a.no) + ";" + Field(a.code) + ";" + Field(a.desc) + ";" + Num(a.assignment);
    }
    return text;
}

std::string DispatchersText(const DispatcherTable* table) {
    if (table == nullptr) return "null";
    std::string text = Num(table->count);
    // The raw count was already written above; the kMaxDesks limit only bounds the reads.
    for (int i = 0; i < table->count && i < kMaxDesks; ++i) {
        const DispatcherInfo& d = table->items[i];
        text += "|" + Num(d.ptzLevel) + ";" + Field(d.code) + ";" + Field(d.code2) + ";" + Field(d.desc) + ";" +
                Field(d.devNo);
    }
    return text;
}

std::string CallbackTableText(const UiCallbackTable* table) {
    if (table == nullptr) return "null";
    // the thirteen entries in table order
    const void* entries[] = {
        reinterpret_cast<const void*>(table->UpdateCamerasByGroup),
        reinterpret_cast<const void*>(table->UpdateScreenInfo),
        reinterpret_cast<const void*>(table->AddDisplayMode),
        reinterpret_cast<const void*>(table->ModifyDisplayMode),
        reinterpret_cast<const void*>(table->RemoveDisplayMode),
        reinterpret_cast<const void*>(table->UpdateCurDisplayInfo),
        reinterpret_cast<const void*>(table->AddFavorite),
        reinterpret_cast<const void*>(table->UpdateFavorite),
        reinterpret_cast<const void*>(table->RemoveFavorite),
        reinterpret_cast<const void*>(table->OperateOnCamera),
        reinterpret_cast<const void*>(table->ScanRoundMode),
        reinterpret_cast<const void*>(table->UpdateScreenInfoByDevNumber),
        reinterpret_cast<const void*>(table->UpdateUiState),
    };
    std::string text;
    // An empty text marks the first entry, which works because Hex never returns an empty string:
    // a missing entry reads "null". The other lists test the index instead.
    for (const void* entry : entries) text += (text.empty() ? "" : "|") + Hex(entry);
    return text;
}

std::string DeskContextText(const std::string& prefix, const UiDeskContext* desk) {
    // The result starts with a space, so callers can append it directly to a line they are
    // building. The prefix tells several desks in one line apart, as in " desk0.callbacks=".
    if (desk == nullptr) return " " + prefix + "=null";
    const std::string p = " " + prefix + ".";
    std::string text = p + "callbacks=" + Hex(desk->callbacks) + p + "groupNames=" + Hex(desk->groupNames);
    // Without a name list the three group keys are left out altogether, so a reader of the log has
    // to treat them as optional.
    if (desk->groupNames != nullptr) {
        const GroupNameList& g = *desk->groupNames;
        text += p + "groupCount=" + Num(g.count) + p + "groupArray=" + Hex(g.names) + p + "groups=";
        // The names pointer is tested inside the condition, so a positive count without an array
        // still writes the key with an empty list.
        for (int i = 0; g.names != nullptr && i < g.count; ++i) text += (i ? "|" : "") + Field(g.names[i]);
    }
    text += p + "dispatchers=" + Hex(desk->dispatchers) + p + "curDisplay=" + Hex(desk->curDisplay) + p +
            "cur=" + LayoutText(desk->curDisplay);
    // Count and pointer are both written before the list, so an empty modeList can be traced to a
    // zero count or to a null array.
    text += p + "modeCount=" + Num(desk->modeCount) + p + "modes=" + Hex(desk->modes) + p + "modeList=";
    for (int i = 0; desk->modes != nullptr && i < desk->modeCount; ++i)
        text += (i ? "|" : "") + ModeText(desk->modes[i]);
    text += p + "favoriteCount=" + Num(desk->favoriteCount) + p + "favorites=" + Hex(desk->favorites) + p +
            "favoriteList=";
    for (int i = 0; desk->favorites != nullptr && i < desk->favoriteCount; ++i)
        text += (i ? "|" : "") + FavoriteText(desk->favorites[i]);
    return text;
}

void RecordLine(const std::string& line) {
    // The variable is looked up for each line and no file handle is kept, so there is nothing to
    // open first or close at the end.
    const char* path = std::getenv("ZEVRA_RECORDUI_LOG");
    if (path == nullptr || *path == '\0') return;
    // opened and closed per line, so the file is whole even if the host dies
    std::FILE* file = std::fopen(path, "a");
    // A file that cannot be opened loses the line quietly, and the entry points carry on and
    // return their usual results.
    if (file == nullptr) return;
    std::fputs(line.c_str(), file);
    std::fputc('\n', file);
    std::fclose(file);
}

}  // namespace recordui
