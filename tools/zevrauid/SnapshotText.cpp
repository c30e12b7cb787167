// The hand-written JSON of the snapshot's records and parts.
#include "tools/zevrauid/SnapshotText.h"

#include "platform/QxDbOption.h"
#include "tools/zevrauid/CameraOutcomes.h"
#include "tools/zevrauid/GbkText.h"
#include "tools/zevrauid/PanelHealth.h"
#include "tools/zevrauid/PanelState.h"
#include "tools/zevrauid/PtzHolds.h"

namespace zevrauid {

// ---- the writer -------------------------------------------------------------

void CJsonText::Comma() {
    // m_first is true right after an opening bracket or a key, where no comma may stand. Starting
    // an object and writing key a, 1, key b, 2 gives {"a":1,"b":2}: only the second key finds the
    // flag false.
    if (!m_first) m_out += ',';
    m_first = false;
}

// Must be followed by exactly one value, a nested object or array included. The key is copied
// without escaping, so it must hold no quote, backslash or control character.
CJsonText& CJsonText::Key(const char* key) {
    Comma();
    m_out += '"';
    m_out += key;
    m_out += "\":";
    m_first = true;  // the value that follows takes no comma
    return *this;
}

CJsonText& CJsonText::Int(int64_t value) {
    Comma();
    m_out += std::to_string(value);
    return *this;
}

CJsonText& CJsonText::Bool(bool value) {
    Comma();
    m_out += value ? "true" : "false";
    return *this;
}

CJsonText& CJsonText::Null() {
    Comma();
    m_out += "null";
    return *this;
}

// Copies the text in runs and breaks off only at a byte JSON must escape. For a"b the run "a" is
// appended at the quote, then the escaped quote, and the last append brings "b". Bytes from 0x80
// up pass unchanged, so the text has to be UTF-8 already.
CJsonText& CJsonText::String(const std::string& utf8) {
    Comma();
    static const char kHex[] = "0123456789abcdef";
    m_out += '"';
    size_t plain = 0;  // the start of the bytes not yet copied
    for (size_t i = 0; i < utf8.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        m_out.append(utf8, plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"': m_out += "\\\""; break;
        case '\\': m_out += "\\\\"; break;
        case '\n': m_out += "\\n"; break;
        case '\r': m_out += "\\r"; break;
        case '\t': m_out += "\\t"; break;
        default:
            m_out += "\\u00";
            m_out += kHex[c >> 4];
            m_out += kHex[c & 0x0F];
        }
    }
    // When the last byte was escaped, plain equals the size and this appends nothing.
    m_out.append(utf8, plain, std::string::npos);
    m_out += '"';
    return *this;
}

// Conversion has to come before escaping: the second byte of a GBK character can be 0x5C, the
// backslash, and escaping the raw bytes would split such a character.
CJsonText& CJsonText::Gbk(const char* field, size_t size) { return String(Utf8FromGbkField(field, size)); }

// The text must be one complete JSON value; it is neither checked nor escaped, only given its
// comma.
CJsonText& CJsonText::Raw(const std::string& json) {
    Comma();
    m_out += json;
    return *this;
}

CJsonText& CJsonText::BeginObject() {
    Comma();
    m_out += '{';
    m_first = true;
    return *this;
}

// The closed object is itself a value of whatever encloses it, so the next sibling needs a comma.
// Setting the flag also matters for an empty object, where it is still true from BeginObject.
CJsonText& CJsonText::EndObject() {
    m_out += '}';
    m_first = false;
    return *this;
}

CJsonText& CJsonText::BeginArray() {
    Comma();
    m_out += '[';
    m_first = true;
    return *this;
}

// Clears the flag for the same reason as EndObject: without it, a key after an empty array would
// lack its comma.
CJsonText& CJsonText::EndArray() {
    m_out += ']';
    m_first = false;
    return *this;
}

// ---- records ------------------------------------------------------------------

namespace {

// Writes into an object the caller has opened and will close; codeKey names the field that carries
// the point code.
void WriteCameraFields(CJsonText& json, const CameraInfo& camera, const char* codeKey) {
    json.Key(codeKey).Gbk(camera.pointCode);
    json.Key("desc").Gbk(camera.pointDesc);
    json.Key("devNo").Gbk(camera.devNo);
    json.Key("station").Int(camera.bayAreaNo);
}

// Like WriteCameraFields, needs an open object. Both WriteOperator and WriteDesks add their own
// fields before it.
void WriteDeskFields(CJsonText& json, const DispatcherInfo& desk) {
    json.Key("name").Gbk(desk.desc);
    json.Key("code").Gbk(desk.code);
    json.Key("code2").Gbk(desk.code2);
    json.Key("ptzLevel").Int(desk.ptzLevel);
    json.Key("devNo").Gbk(desk.devNo);
}

}  // namespace

// Writes the fields of SlotJson, and "changedBy" as well when a mark names a known desk. mark and
// desks may each be null, which leaves that part out.
void WriteSlot(CJsonText& json, int screen, const ScreenSlot& slot, const ScreenMark* mark,
               const DispatcherTable* desks) {
    json.BeginObject();
    json.Key("screen").Int(screen);
    json.Key("group").Int(slot.groupIndex < 0 ? -1 : slot.groupIndex);
    WriteCameraFields(json, slot.camera, "camera");
    // The null tests come first, then the bounds: a negative desk, or one at or past either count
    // or kMaxDesks, writes no "changedBy", so items is not read outside those limits.
    if (mark != nullptr && desks != nullptr && mark->desk >= 0 && mark->desk < desks->count && mark->desk < kMaxDesks) {
        json.Key("changedBy").BeginObject();
        json.Key("desk").Int(mark->desk);
        json.Key("name").Gbk(desks->items[mark->desk].desc);
        json.Key("time").String(mark->time);
        json.EndObject();
    }
    json.EndObject();
}

// marks, when given, runs parallel to monitor.screens: entry s belongs to screen s. Null marks
// reach WriteSlot as a null mark for every screen.
void WriteMonitor(CJsonText& json, const MonitorInfo& monitor, int32_t active1, int32_t active2, int32_t curScreenNum,
                  const ScreenMarks* marks, const DispatcherTable* desks) {
    json.BeginObject();
    json.Key("no").Int(monitor.no);
    json.Key("code").Int(monitor.screenNum);
    json.Key("active").BeginArray().Int(active1).Int(active2).EndArray();
    json.Key("curScreenNum").Int(curScreenNum);
    json.Key("screens").BeginArray();
    for (int s = 0; s < kScreenCount; ++s)
        WriteSlot(json, s, monitor.screens[s], marks != nullptr ? &(*marks)[s] : nullptr, desks);
    json.EndArray();
    json.EndObject();
}

void WriteLayout(CJsonText& json, const CurDisplayInfo& layout, const ScreenMarks* marks,
                 const DispatcherTable* desks) {
    WriteMonitor(json, layout.monitor, layout.activeScreen1, layout.activeScreen2, layout.curScreenNum, marks, desks);
}

// Writes the slot's fields itself instead of calling WriteSlot, which would add a "screen" the
// favorite does not have.
void WriteFavorite(CJsonText& json, int index, const FavoriteInfo& favorite) {
    json.BeginObject();
    json.Key("index").Int(index);
    json.Key("no").Int(favorite.no);
    json.Key("name").Gbk(favorite.desc);
    json.Key("group").Int(favorite.slot.groupIndex < 0 ? -1 : favorite.slot.groupIndex);
    WriteCameraFields(json, favorite.slot.camera, "camera");
    json.EndObject();
}

void WriteMode(CJsonText& json, int index, const DisplayModeInfo& mode) {
    json.BeginObject();
    json.Key("index").Int(index);
    json.Key("no").Int(mode.no);
    json.Key("name").Gbk(mode.desc);
    // Key leaves the flag set, so the object WriteMonitor opens follows the colon without a comma.
    json.Key("layout");
    // The first screen of each half is sent as active, the same values ModeJson uses.
    WriteMonitor(json, mode.monitor, 0, kScreensPerHalf, 0);
    json.EndObject();
}

// ---- the parts of the snapshot ----------------------------------------------

namespace {

void WriteLang(CJsonText& json, const PanelState& s) { json.String(s.lang); }

void WriteRefreshSeconds(CJsonText& json, const PanelState& s) { json.Int(s.refreshSeconds); }

void WriteBackground(CJsonText& json, const PanelState& s) { json.String(s.background); }

// "index" is the station's place in the table, while "no" is the number its record carries; the
// two need not agree.
void WriteStations(CJsonText& json, const PanelState& s) {
    json.BeginArray();
    for (int i = 0; i < s.stations.count; ++i) {
        const BayAreaInfo& station = s.stations.areas[i];
        json.BeginObject();
        json.Key("index").Int(i);
        json.Key("no").Int(station.no);
        json.Key("code").Gbk(station.code);
        json.Key("name").Gbk(station.desc);
        json.EndObject();
    }
    json.EndArray();
}

void WriteGroups(CJsonText& json, const PanelState& s) {
    json.BeginArray();
    for (size_t i = 0; i < s.groupNames.size(); ++i) {
        json.BeginObject();
        json.Key("index").Int(static_cast<int64_t>(i));
        // The name's storage is passed with its full size, which bounds the read by the GroupName
        // and not by a NUL alone.
        json.Key("name").Gbk(s.groupNames[i].data(), sizeof(GroupName));
        json.EndObject();
    }
    json.EndArray();
}

void WriteOperator(CJsonText& json, const PanelState& s) {
    // The operator's desk is entry 0, so an empty table has none to read and the part becomes
    // null.
    if (s.dispatchers.count <= 0) {
        json.Null();
        return;
    }
    json.BeginObject();
    json.Key("desk").Int(0);
    WriteDeskFields(json, s.dispatchers.items[0]);
    json.EndObject();
}

// Passes the dispatcher table along with the marks, because WriteSlot needs it to turn a mark's
// desk number into a name.
void WriteOwnLayout(CJsonText& json, const PanelState& s) { WriteLayout(json, s.own, &s.marks.own, &s.dispatchers); }

void WriteFavorites(CJsonText& json, const PanelState& s) {
    json.BeginArray();
    for (size_t i = 0; i < s.favorites.size(); ++i) WriteFavorite(json, static_cast<int>(i), s.favorites[i]);
    json.EndArray();
}

void WriteModes(CJsonText& json, const PanelState& s) {
    json.BeginArray();
    for (size_t i = 0; i < s.modes.size(); ++i) WriteMode(json, static_cast<int>(i), s.modes[i]);
    json.EndArray();
}

// Desk 0 is the operator's own (its layout = "layout"); the others carry the
// layout of the last refresh, null for a desk past the four others.
void WriteDesks(CJsonText& json, const PanelState& s) {
    json.BeginArray();
    for (int i = 0; i < s.dispatchers.count; ++i) {
        json.BeginObject();
        json.Key("index").Int(i);
        json.Key("own").Bool(i == 0);
        WriteDeskFields(json, s.dispatchers.items[i]);
        json.Key("layout");
        // Desk 1 reads others[0] and desk 4 others[3]. Desk 0 would give -1, but it is handled by
        // the first branch and never indexes the array.
        int other = i - 1;
        if (i == 0)
            WriteLayout(json, s.own, &s.marks.own, &s.dispatchers);
        else if (other < kOtherDesks && s.otherShown[other])
            WriteLayout(json, s.others[other], &s.marks.others[other], &s.dispatchers);
        else
            json.Null();
        json.EndObject();
    }
    json.EndArray();
}

// What ShowDialog's check found (PanelHealth.h), and a model that refused
// a write because it cannot be written.
void WriteHealth(CJsonText& json, const PanelState& s) {
    // A copy, so the problems added below go into this text only and do not pile up in the state
    // from one snapshot to the next.
    Json health = s.health;
    if (s.modelReadOnly) AddHealthProblem(health, "modelReadOnly");
    if (s.modelUnreachable)
        AddHealthProblem(health, "modelUnreachable", Json{{"database", QX_DatabaseName()}, {"error", s.modelFailure}});
    // Written on one line. The replace handler puts U+FFFD in place of bytes that are not UTF-8,
    // where the default would throw and cost the whole snapshot.
    json.Raw(health.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void WriteOutcomes(CJsonText& json, const PanelState& s) {
    json.Raw(CameraOutcomesJson(s.own).dump(-1, ' ', false, Json::error_handler_t::replace));
}

void WriteHolds(CJsonText& json, const PanelState& s) {
    // The holds are filtered by the operator's own layout, so the result changes with s.own as
    // well as with s.holds.
    json.Raw(PtzHoldsJson(s.holds, s.own).dump(-1, ' ', false, Json::error_handler_t::replace));
}

// {"<point code>": {"serial", "at" (ms since 1970), "old", "problem"}}
void WritePictures(CJsonText& json, const PanelState& s) {
    // The object is opened before the loop and closed after it, so a state without pictures yields
    // {} and not a missing value.
    json.BeginObject();
    for (const auto& p : s.pictures) {
        json.Key(p.first.c_str()).BeginObject();
        json.Key("serial").Int(static_cast<int64_t>(p.second.serial));
        json.Key("at").Int(p.second.atMs);
        json.Key("old").Bool(p.second.old);
        json.Key("problem").String(p.second.problem);
        json.EndObject();
    }
    json.EndObject();
}

}  // namespace

// Each row joins a part's name, a set of state flags and the function that writes its value. Flags
// are combined where a writer draws on several areas: "holds" has kOwnLayout beside kHolds because
// it filters by the own layout, and "desks" has three, for the desk table, the own layout and the
// others.
const SnapshotPart kSnapshotParts[] = {
    {"lang", kSettings, &WriteLang},
    {"refreshSeconds", kSettings, &WriteRefreshSeconds},
    {"background", kSettings, &WriteBackground},
    {"stations", kSettings, &WriteStations},
    {"groups", kSettings, &WriteGroups},
    {"operator", kSettings, &WriteOperator},
    {"layout", kOwnLayout, &WriteOwnLayout},
    {"favorites", kFavorites, &WriteFavorites},
    {"modes", kModes, &WriteModes},
    {"desks", kSettings | kOwnLayout | kOtherLayouts, &WriteDesks},
    {"health", kSettings | kHealth, &WriteHealth},
    {"outcomes", kOwnLayout | kOutcomes, &WriteOutcomes},
    {"pictures", kPictures, &WritePictures},
    {"holds", kOwnLayout | kHolds, &WriteHolds},
};
// Derived from the table, so a row added or removed changes the count with it.
const size_t kSnapshotPartCount = sizeof kSnapshotParts / sizeof kSnapshotParts[0];

}  // namespace zevrauid
