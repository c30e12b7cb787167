// The snapshot as JSON text, written by hand: one writer per record type and
// one table of the snapshot's top-level parts, each written on its own so
// that a change rewrites only the parts it touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "plugin_sys/in_zevra/CctvRecords.h"
#include "tools/zevrauid/ChangeMarks.h"

namespace zevrauid {

struct PanelState;

// Appends JSON values to a string. Texts are escaped; GBK fields are
// converted to UTF-8 first (see GbkText.h).
class CJsonText {
public:
    explicit CJsonText(std::string& out) : m_out(out) {}

    CJsonText& Key(const char* key);  // `"key":`, with the comma before it when needed
    CJsonText& Int(int64_t value);
    CJsonText& Bool(bool value);
    CJsonText& Null();
    CJsonText& String(const std::string& utf8);
    CJsonText& Gbk(const char* field, size_t size);
    template <size_t N>
    CJsonText& Gbk(const char (&field)[N]) {
        return Gbk(field, N);
    }
    CJsonText& Raw(const std::string& json);  // a value already written
    CJsonText& BeginObject();
    CJsonText& EndObject();
    CJsonText& BeginArray();
    CJsonText& EndArray();

private:
    void Comma();
    std::string& m_out;
    bool m_first = true;  // no value yet in the object or array just begun
};

// The records as the snapshot has them (the same fields as RecordJson.h).
// A marked screen (ChangeMarks.h) also carries "changedBy" with the name of
// the desk that changed it; marks and desks go together or not at all.
void WriteSlot(CJsonText& json, int screen, const ScreenSlot& slot, const ScreenMark* mark = nullptr,
               const DispatcherTable* desks = nullptr);
void WriteMonitor(CJsonText& json, const MonitorInfo& monitor, int32_t active1, int32_t active2, int32_t curScreenNum,
                  const ScreenMarks* marks = nullptr, const DispatcherTable* desks = nullptr);
void WriteLayout(CJsonText& json, const CurDisplayInfo& layout, const ScreenMarks* marks = nullptr,
                 const DispatcherTable* desks = nullptr);
void WriteFavorite(CJsonText& json, int index, const FavoriteInfo& favorite);
void WriteMode(CJsonText& json, int index, const DisplayModeInfo& mode);

// What of the panel's state a change touched. A part of the snapshot is
// written again when a change touches one of the inputs it is made of.
enum StateInput : unsigned {
    kSettings = 1u << 0,    // what "ShowDialog" handed over once: language, stations, groups, desks' names
    kOwnLayout = 1u << 1,   // the operator's current layout
    kOtherLayouts = 1u << 2,  // the other desks' layouts of the last refresh
    kFavorites = 1u << 3,
    kModes = 1u << 4,
    kOutcomes = 1u << 5,    // what the cameras answered (the gateway's outcomes)
    kHealth = 1u << 6,      // what keeps the panel from working (a model that cannot be written)
    kPictures = 1u << 7,    // the serial and time of each camera's latest picture
    kHolds = 1u << 8,       // which desk moves which camera (the gateway's PTZ holds)
    kEverything = ~0u,
};

// One top-level key of the snapshot: its name, what it is made of and its writer.
struct SnapshotPart {
    const char* key;
    unsigned inputs;
    void (*write)(CJsonText& json, const PanelState& state);
};
// Every part, in the snapshot's order ("rev" comes first, outside the table).
extern const SnapshotPart kSnapshotParts[];
extern const size_t kSnapshotPartCount;

}  // namespace zevrauid
