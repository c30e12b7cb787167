// Reset and Copy of the CCTV records: a reset record is all zero except that
// every ScreenSlot inside it has groupIndex -1.
#include "plugin_sys/in_zevra/CctvRecords.h"

#include <cstring>

#include "plugin_sys/in_zevra/TextCopy.h"

// Clears and copies the CCTV records in place. Reset zeroes the whole record with memset, so the
// records must stay plain data without constructors or owned memory. Copy resets the target, then
// assigns member by member, passing texts to CopyText and nested records to their own Copy. A
// member added to a copied record must be added to its Copy too, or it stays at its reset value.
void Reset(CameraInfo& rec) { std::memset(&rec, 0, sizeof rec); }
void Reset(CameraPointInfo& rec) { std::memset(&rec, 0, sizeof rec); }

void Reset(ScreenSlot& rec) {
    std::memset(&rec, 0, sizeof rec);
    rec.groupIndex = -1;
}

void Reset(MonitorInfo& rec) {
    std::memset(&rec, 0, sizeof rec);
    // Must come after the memset, which would otherwise turn each groupIndex back to 0, a value
    // that differs from the reset state.
    for (ScreenSlot& slot : rec.screens) Reset(slot);
}

void Reset(CurDisplayInfo& rec) {
    std::memset(&rec, 0, sizeof rec);
    Reset(rec.monitor);
}

void Reset(FavoriteInfo& rec) {
    std::memset(&rec, 0, sizeof rec);
    Reset(rec.slot);
}

void Reset(DisplayModeInfo& rec) {
    std::memset(&rec, 0, sizeof rec);
    Reset(rec.monitor);
}

void Reset(CameraCommand& rec) { std::memset(&rec, 0, sizeof rec); }
void Reset(CameraList& rec) { std::memset(&rec, 0, sizeof rec); }
void Reset(GroupTable& rec) { std::memset(&rec, 0, sizeof rec); }
void Reset(BayAreaTable& rec) { std::memset(&rec, 0, sizeof rec); }
void Reset(DispatcherTable& rec) { std::memset(&rec, 0, sizeof rec); }

void Copy(CameraInfo& dst, const CameraInfo& src) {
    // Copying a record onto itself must stop here, because the Reset below would wipe the source
    // before it is read.
    if (&dst == &src) return;
    Reset(dst);
    dst.bayAreaNo = src.bayAreaNo;
    CopyText(dst.devNo, src.devNo);
    CopyText(dst.pointCode, src.pointCode);
    CopyText(dst.pointDesc, src.pointDesc);
}

void Copy(ScreenSlot& dst, const ScreenSlot& src) {
    if (&dst == &src) return;
    Reset(dst);
    dst.groupIndex = src.groupIndex;
    Copy(dst.camera, src.camera);
    dst.reserved = src.reserved;
}

void Copy(MonitorInfo& dst, const MonitorInfo& src) {
    if (&dst == &src) return;
    Reset(dst);
    dst.no = src.no;
    dst.screenNum = src.screenNum;
    // Copies all kScreenCount slots whatever screenNum says, so slots beyond that number keep
    // their contents as well.
    for (int i = 0; i < kScreenCount; ++i) Copy(dst.screens[i], src.screens[i]);
}

void Copy(CurDisplayInfo& dst, const CurDisplayInfo& src) {
    if (&dst == &src) return;
    Reset(dst);
    dst.no = src.no;
    // Resets and fills the nested monitor again through its own Copy, which also carries over its
    // slots.
    Copy(dst.monitor, src.monitor);
    dst.activeScreen1 = src.activeScreen1;
    dst.splitScreenNum = src.splitScreenNum;
    dst.curScreenNum = src.curScreenNum;
    dst.activeScreen2 = src.activeScreen2;
}

void Copy(FavoriteInfo& dst, const FavoriteInfo& src) {
    if (&dst == &src) return;
    Reset(dst);
    dst.no = src.no;
    CopyText(dst.desc, src.desc);
    Copy(dst.slot, src.slot);
}

void Copy(DisplayModeInfo& dst, const DisplayModeInfo& src) {
    if (&dst == &src) return;
    Reset(dst);
    dst.no = src.no;
    CopyText(dst.desc, src.desc);
    Copy(dst.monitor, src.monitor);
}

void Copy(CameraCommand& dst, const CameraCommand& src) {
    if (&dst == &src) return;
    Reset(dst);
    dst.type = src.type;
    dst.param = src.param;
}
