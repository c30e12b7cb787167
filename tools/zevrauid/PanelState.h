// What the panel keeps of the module's records: copies taken when the panel
// is shown and after every call, since the arrays "ShowDialog" receives die
// when it returns. The snapshot the page draws is built from these copies.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/CctvGateway.h"
#include "plugin_sys/in_zevra/CctvRecords.h"
#include "tools/zevrauid/ChangeMarks.h"
#include "tools/zevrauid/EventHub.h"
#include "tools/zevrauid/Pictures.h"
#include "tools/zevrauid/RecordJson.h"
#include "tools/zevrauid/SnapshotText.h"

namespace zevrauid {

using GroupNameText = std::array<char, sizeof(GroupName)>;

struct PanelState {
    std::string lang = "zh";
    int32_t refreshSeconds = 0;
    std::string background = "#000000";
    BayAreaTable stations{};
    std::vector<GroupNameText> groupNames;  // GBK; position = group index
    DispatcherTable dispatchers{};
    CurDisplayInfo own{};                   // the operator's current layout
    std::vector<FavoriteInfo> favorites;    // in the module's list order
    std::vector<DisplayModeInfo> modes;     // in the module's list order
    CurDisplayInfo others[kOtherDesks]{};   // the other desks' layouts of the last refresh
    bool otherShown[kOtherDesks]{};
    std::map<int32_t, std::vector<CameraInfo>> cameras;  // by group index, as last loaded
    ChangeMarks marks;  // screens another desk's write changed
    bool modelReadOnly = false;  // the model refused a write: it cannot be written
    bool modelAnswered = false;     // the model database answered a question once
    bool modelUnreachable = false;  // it answered once and not the last question: an outage
    std::string modelFailure;       // its cause, as the database said it
    Json health = Json{{"modelLoaded", true}, {"problems", Json::array()}};  // see PanelHealth.h
    PictureStamps pictures;  // the cameras fetched now, see Pictures.h
    std::vector<CctvPtzHoldView> holds;  // which desk moves which camera, as last read
};

// Copies of what "ShowDialog" hands over; counts are clamped to the tables.
PanelState StateFromShowDialog(const UiDisplayParams* params, const UiDeskContext* operatorDesk,
                               const BayAreaTable* stations, const UiDeskContext* desks, int deskCount);
// Takes the other desks' layouts of a refresh.
void TakeOtherDesks(PanelState& state, const UiDeskContext* desks, int deskCount);
// Which of the favorites and the display modes a refresh hands over (a list
// another desk of the level changed; an array of count 0 is an emptied list,
// no array a list that did not change), as StateInput bits.
unsigned HandedLists(const UiDeskContext* desks, int deskCount);
// Takes the lists handed over.
void TakeHandedLists(PanelState& state, const UiDeskContext* desks, int deskCount);

// The whole snapshot's JSON, every part written.
std::string SnapshotText(const PanelState& state, uint64_t rev);

// The state behind one lock; every change publishes a new snapshot. The
// snapshot's parts are kept as text: a change writes again only the parts
// made of the inputs it names, and the hub gets the whole snapshot and the
// change event, {"rev":N,"base":N-1,"set":{part:value,...}} with the parts
// whose text changed.
class CPanelModel {
public:
    explicit CPanelModel(CEventHub& hub) : m_hub(hub) {}

    // A new panel: the state replaced, the hub opened with its snapshot.
    void Reset(PanelState state);
    // Takes whether the model can be written from the platform; publishes
    // the snapshot when that changed.
    void RefreshHealth();
    // Takes the model database's answer to the probe (ModelProbe.h);
    // publishes the snapshot when its state or cause changed. A database
    // that never answered is no outage: the model's load said so already
    // ("noModel"). Returns whether the database is in an outage now.
    bool NoteModelAnswer(bool answered, const std::string& failure);
    // Changes the state and publishes the snapshot when it changed; inputs
    // (StateInput bits) names what the change may touch.
    void Change(const std::function<void(PanelState&)>& change, unsigned inputs = kEverything);
    // Changes what the snapshot does not show (the camera cache).
    void Keep(const std::function<void(PanelState&)>& change);

    template <typename Reader>
    auto Read(Reader reader) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return reader(m_state);
    }

private:
    // Writes the parts made of inputs again; the change event's data.
    // Writes the parts made of inputs again; false when none changed, else
    // *change is the change event's data, for the next rev.
    bool Rewrite(unsigned inputs, std::string* change);
    std::string Whole() const;
    void PublishChange(unsigned inputs);

    mutable std::mutex m_mutex;
    PanelState m_state;
    std::vector<std::string> m_parts;  // by kSnapshotParts
    uint64_t m_rev = 0;
    CEventHub& m_hub;
};

}  // namespace zevrauid
