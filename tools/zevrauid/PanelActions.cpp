// One function per action of the page, listed in one table; each runs on the
// executor thread and answers with the module's result.
#include "tools/zevrauid/PanelActions.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/CctvGateway.h"
#include "tools/zevrauid/GbkText.h"
#include "tools/zevrauid/ModelProbe.h"
#include "tools/zevrauid/PtzHolds.h"

namespace zevrauid {

namespace {

// The longest a camera command's reply waits for the gateway's PTZ hold decision.
const int kHoldDecisionMs = 300;

// A request the panel refuses before it reaches the module (200, result 0):
// the English message and the key and arguments the page words it with.
class CRefused : public std::runtime_error {
public:
    CRefused(const std::string& message, std::string key, Json args = Json::object())
        : std::runtime_error(message), m_key(std::move(key)), m_args(std::move(args)) {}
    const std::string& key() const { return m_key; }
    const Json& args() const { return m_args; }

private:
    std::string m_key;
    Json m_args;
};

template <typename Fn>
Fn Callback(Fn fn, const char* name) {
    if (fn == nullptr) throw CRefused(std::string("the module offers no ") + name, "noCallback", Json{{"name", name}});
    return fn;
}

// A refusal's answer body.
Json Refusal(int32_t result, const std::string& message, const std::string& key, const Json& args) {
    return Json{{"ok", false}, {"result", result}, {"message", message}, {"key", key}, {"args", args}};
}

// The answer to a callback's result: 1 done; 0 refused (key); -1 camera not
// in the model (key "cameraNotInModel", with the refusal's key as "refusal").
Json Outcome(int32_t result, const std::string& refusal, const std::string& key, Json args = Json::object()) {
    if (result == 1) return Json{{"ok", true}, {"result", 1}};
    if (result == -1) {
        args["refusal"] = key;
        return Refusal(result, refusal + ": the camera is not in the model", "cameraNotInModel", args);
    }
    return Refusal(result, refusal, key, args);
}

Json Done() { return Json{{"ok", true}, {"result", 1}}; }

// Screens count from 0 in the records and from 1 in messages: index 0 reads "screen 1".
std::string ScreenName(int32_t screen) { return "screen " + std::to_string(screen + 1); }

// Screens are numbered from 1 in every message, as the page draws them.
Json ScreenArgs(int32_t screen) { return Json{{"screen", screen + 1}}; }

// Which list an action works on, for the messages.
const char* ListName(const std::vector<FavoriteInfo> PanelState::*) { return "favorite"; }
const char* ListName(const std::vector<DisplayModeInfo> PanelState::*) { return "mode"; }

// Another entry of the list already carries the name (GBK bytes compared),
// other than the entry at `except`.
template <typename Record>
bool NameTaken(const CPanelModel& model, std::vector<Record> PanelState::*list, const Record& named, int except) {
    return model.Read([&](const PanelState& s) {
        const auto& entries = s.*list;
        for (size_t i = 0; i < entries.size(); ++i)
            if (static_cast<int>(i) != except && std::strcmp(entries[i].desc, named.desc) == 0) return true;
        return false;
    });
}

template <typename Record>
void RefuseTakenName(const CPanelModel& model, std::vector<Record> PanelState::*list, const Record& named,
                     int except, const Json& body) {
    if (!NameTaken(model, list, named, except)) return;
    std::string name = body.value("name", "");
    throw CRefused("a " + std::string(ListName(list)) + " named \"" + name + "\" exists already: choose another name",
                   "nameExists", Json{{"name", name}, {"list", ListName(list)}});
}

// Screens 0 to 3 suffice for a code of 4 or less.
bool UsesSecondHalf(int32_t code) { return code > kScreensPerHalf; }

// An "index" into the favorites or the display modes. With "no", the entry
// at that index must still carry that row number: a page that drew the list
// before another page removed an entry above it is refused, instead of
// renaming or removing the entry that moved into the position.
template <typename Record>
int32_t ListedIndex(const CPanelModel& model, std::vector<Record> PanelState::*list, const Json& body) {
    size_t count = model.Read([&](const PanelState& s) { return (s.*list).size(); });
    if (count == 0) throw CRefused("the list is empty", "listEmpty", Json{{"list", ListName(list)}});
    if (!body.contains("no")) return RequireInt(body, "index", 0, static_cast<int32_t>(count) - 1);
    int32_t index = RequireInt(body, "index", 0, INT32_MAX);
    int32_t no = RequireInt(body, "no", INT32_MIN, INT32_MAX);
    bool same = model.Read([&](const PanelState& s) {
        const auto& entries = s.*list;
        return static_cast<size_t>(index) < entries.size() && entries[static_cast<size_t>(index)].no == no;
    });
    if (!same)
        throw CRefused("the list changed meanwhile (entry " + std::to_string(index + 1) +
                           " is another one now or gone): nothing was changed, choose the entry again",
                       "listChanged", Json{{"entry", index + 1}, {"list", ListName(list)}});
    return index;
}

// What a change of a list touches, for the snapshot's parts.
unsigned InputOf(std::vector<FavoriteInfo> PanelState::*) { return kFavorites; }
// The overload is picked by the type of the list pointer, which lets the templates below name the
// right part without a further argument. A list of another record type needs its own overload.
unsigned InputOf(std::vector<DisplayModeInfo> PanelState::*) { return kModes; }

// Appends a record the module stored; its index in the list.
template <typename Record>
int AppendListed(CPanelModel& model, std::vector<Record> PanelState::*list, const Record& record) {
    // The size before the append is the new entry's index: with three entries stored, the fourth
    // gets 3.
    int index = 0;
    model.Change([&](PanelState& s) {
        index = static_cast<int>((s.*list).size());
        (s.*list).push_back(record);
    }, InputOf(list));
    return index;
}

// The module gets a copy of the element with the new name; the panel keeps
// the copy when the module stored it.
template <typename Record>
Json RenameListed(CPanelModel& model, std::vector<Record> PanelState::*list, int32_t (*rename)(Record*, void*),
                  void* plugin, const Json& body, const std::string& what) {
    int32_t index = ListedIndex(model, list, body);
    Record record;
    model.Read([&](const PanelState& s) { Copy(record, (s.*list)[static_cast<size_t>(index)]); });
    NameFromJson(body, record);
    RefuseTakenName(model, list, record, index, body);
    int32_t result = rename(&record, plugin);
    if (result == 1) model.Change([&](PanelState& s) { Copy((s.*list)[static_cast<size_t>(index)], record); }, InputOf(list));
    return Outcome(result, what + " was not renamed: it could not be stored", "notRenamed",
                   Json{{"list", ListName(list)}});
}

template <typename Record>
Json RemoveListed(CPanelModel& model, std::vector<Record> PanelState::*list, int32_t (*remove)(int32_t, void*),
                  void* plugin, const Json& body, const std::string& what) {
    int32_t index = ListedIndex(model, list, body);
    int32_t result = remove(index, plugin);
    if (result == 1) model.Change([&](PanelState& s) { (s.*list).erase((s.*list).begin() + index); }, InputOf(list));
    return Outcome(result, what + " was not removed", "notRemoved", Json{{"list", ListName(list)}});
}

}  // namespace

const CPanelActions::Entry CPanelActions::kActions[] = {
    {"cameras", &CPanelActions::Cameras},
    {"screen", &CPanelActions::Screen},
    {"layout", &CPanelActions::Layout},
    {"ptz", &CPanelActions::Ptz},
    {"preset", &CPanelActions::Preset},
    {"scan", &CPanelActions::Scan},
    {"ptz-release", &CPanelActions::PtzRelease},
    {"favorite-add", &CPanelActions::FavoriteAdd},
    {"favorite-rename", &CPanelActions::FavoriteRename},
    {"favorite-remove", &CPanelActions::FavoriteRemove},
    {"mode-add", &CPanelActions::ModeAdd},
    {"mode-rename", &CPanelActions::ModeRename},
    {"mode-remove", &CPanelActions::ModeRemove},
    {"mode-recall", &CPanelActions::ModeRecall},
    {"devno", &CPanelActions::DevNo},
    {"refresh", &CPanelActions::RefreshAction},
    {"search", &CPanelActions::Search},
};

// Static and limited to the constant table, so the server can ask it without the executor or any
// lock.
bool CPanelActions::Has(const std::string& name) {
    for (const Entry& entry : kActions)
        if (name == entry.name) return true;
    return false;
}

ActionReply CPanelActions::Perform(const std::string& name, const Json& body) {
    ActionReply reply;
    try {
        for (const Entry& entry : kActions)
            if (name == entry.name) reply.body = (this->*entry.handler)(body);
    } catch (const CInputError& e) {
        reply.status = 400;
        reply.body = Json{{"ok", false}, {"field", e.field()}, {"message", e.what()}, {"key", e.key()},
                          {"args", e.args()}};
    } catch (const CRefused& e) {
        reply.body = Refusal(0, e.what(), e.key(), e.args());
    } catch (const std::exception& e) {
        reply.status = 500;
        reply.body = Json{{"ok", false}, {"message", std::string("internal error: ") + e.what()}, {"key", "internal"},
                          {"args", Json{{"detail", e.what()}}}};
    }
    // a write the model refused (or took again) shows in the snapshot's health
    m_model.RefreshHealth();
    return reply;
}

void CPanelActions::Refresh() {
    PFN_UpdateUiState update = m_link.callbacks.UpdateUiState;
    if (update != nullptr && m_link.plugin != nullptr) update(m_link.plugin);
    // another desk's take, take-over or release came with the change notice
    TakePtzHolds();
}

void CPanelActions::TakePtzHolds() {
    std::vector<CctvPtzHoldView> holds = CctvGateway_PtzHolds();
    m_model.Change([&](PanelState& s) { s.holds = std::move(holds); }, kHolds);
}

// ---- helpers --------------------------------------------------------------

CurDisplayInfo CPanelActions::CurrentLayout() const {
    // The module's live layout is preferred; the panel's own copy serves when the module gave
    // none. Callers get a copy, so their edits reach the module only through a callback.
    CurDisplayInfo layout;
    if (m_link.current != nullptr)
        Copy(layout, *m_link.current);
    else
        m_model.Read([&](const PanelState& s) { Copy(layout, s.own); });
    return layout;
}

void CPanelActions::SyncCurrentLayout(const CurDisplayInfo* asked) {
    CurDisplayInfo layout = CurrentLayout();
    const std::string time = ClockTime();
    m_model.Change([&](PanelState& s) {
        MarkAfterAction(s.marks.own, s.own, asked != nullptr ? *asked : layout, layout, time);
        Copy(s.own, layout);
    }, kOwnLayout);
}

int32_t CPanelActions::GroupIndex(const Json& body, const char* field) const {
    int32_t count = m_model.Read([](const PanelState& s) { return static_cast<int32_t>(s.groupNames.size()); });
    if (count == 0) throw CRefused("the panel has no camera groups", "noGroups");
    return RequireInt(body, field, 0, count - 1);
}

std::vector<CameraInfo> CPanelActions::LoadCameras(int32_t group) {
    CameraList list{0, nullptr};
    Callback(m_link.callbacks.UpdateCamerasByGroup, "UpdateCamerasByGroup")(group, &list, m_link.plugin);
    std::vector<CameraInfo> cameras;
    if (list.cameras != nullptr) {
        for (int32_t i = 0; i < list.count; ++i) {
            cameras.emplace_back();
            Copy(cameras.back(), list.cameras[i]);
        }
        // the array belongs to the caller, allocated with malloc
        std::free(list.cameras);
    }
    // the module hands over an empty list when its read fails: a group is
    // empty only when the model database answers, else it was not loaded
    std::string failure;
    if (cameras.empty() && !ModelAnswers(&failure)) {
        m_model.NoteModelAnswer(false, failure);
        throw CRefused("the cameras of group " + std::to_string(group) + " could not be loaded: " + failure,
                       "camerasNotLoaded", Json{{"error", failure}});
    }
    m_model.Keep([&](PanelState& s) { s.cameras[group] = cameras; });
    return cameras;
}

CameraInfo CPanelActions::FindCamera(int32_t group, const std::string& code) {
    std::vector<CameraInfo> cameras;
    bool cached = m_model.Read([&](const PanelState& s) {
        auto it = s.cameras.find(group);
        if (it == s.cameras.end()) return false;
        cameras = it->second;
        return true;
    });
    if (!cached) cameras = LoadCameras(group);
    for (const CameraInfo& camera : cameras)
        if (Utf8FromGbkField(camera.pointCode) == code) return camera;
    throw CInputError("camera", "camera \"" + code + "\" is not in group " + std::to_string(group), "cameraNotInGroup",
                      Json{{"camera", code}, {"group", group}});
}

// ---- actions ----------------------------------------------------------------

Json CPanelActions::Cameras(const Json& body) {
    int32_t group = GroupIndex(body, "group");
    Json cameras = Json::array();
    for (const CameraInfo& camera : LoadCameras(group)) cameras.push_back(CameraJson(camera));
    Json reply = Done();
    reply["cameras"] = cameras;
    return reply;
}

Json CPanelActions::Screen(const Json& body) {
    int32_t screen = ScreenFromJson(body);
    if (OptionalBool(body, "clear", false)) return ClearScreen(screen);
    int32_t group = GroupIndex(body, "group");
    std::string code = RequireString(body, "camera");
    CameraInfo camera = FindCamera(group, code);
    CurDisplayInfo current = CurrentLayout();
    int32_t layoutCode = IsLayoutCode(current.monitor.screenNum) ? current.monitor.screenNum : kScreenCount;
    if (body.contains("code")) layoutCode = LayoutCodeFromJson(body, "code");

    ScreenRequest req;
    req.screenNum = layoutCode;
    req.screenIndex = screen;
    Reset(req.slot);
    req.slot.groupIndex = group;
    Copy(req.slot.camera, camera);
    int32_t result = Callback(m_link.callbacks.UpdateScreenInfo, "UpdateScreenInfo")(&req, m_link.plugin);
    CurDisplayInfo asked = current;
    Copy(asked.monitor.screens[screen], req.slot);
    SyncCurrentLayout(&asked);
    Json args = ScreenArgs(screen);
    args["camera"] = code;
    return Outcome(result, "camera " + code + " was not put on " + ScreenName(screen) +
                               ": the layout could not be stored",
                   "notPlaced", args);
}

Json CPanelActions::ClearScreen(int32_t screen) {
    CurDisplayInfo layout = CurrentLayout();
    if (!IsLayoutCode(layout.monitor.screenNum)) throw CRefused("the desk has no layout yet", "noLayoutYet");
    Reset(layout.monitor.screens[screen]);
    int32_t result = Callback(m_link.callbacks.UpdateCurDisplayInfo, "UpdateCurDisplayInfo")(
        &layout, false, false, true, m_link.plugin);
    SyncCurrentLayout(&layout);
    return Outcome(result, ScreenName(screen) + " was not cleared: the layout could not be stored", "notCleared",
                   ScreenArgs(screen));
}

// Stores the layout with the first half's switching, then switches the
// second half without storing again. Asking for both halves in one call
// would also reset the first half's active screen.
Json CPanelActions::ApplyLayout(CurDisplayInfo layout, const char* what, const char* key) {
    PFN_UpdateCurDisplayInfo update = Callback(m_link.callbacks.UpdateCurDisplayInfo, "UpdateCurDisplayInfo");
    layout.curScreenNum = 0;
    int32_t result = update(&layout, true, false, true, m_link.plugin);
    if (result == 1 && UsesSecondHalf(layout.monitor.screenNum)) {
        CurDisplayInfo second = CurrentLayout();
        second.curScreenNum = kScreensPerHalf;
        update(&second, true, false, false, m_link.plugin);
    }
    SyncCurrentLayout(&layout);
    return Outcome(result, std::string(what) + ": the layout could not be stored", key,
                   Json{{"code", layout.monitor.screenNum}});
}

Json CPanelActions::Layout(const Json& body) {
    CurDisplayInfo layout = CurrentLayout();
    layout.monitor.screenNum = body.contains("half") ? LayoutCodeForHalf(body, layout.monitor.screenNum)
                                                     : LayoutCodeFromJson(body, "code");
    ActiveScreensFromJson(body, layout);
    return ApplyLayout(layout, "the layout was not changed", "layoutNotChanged");
}

Json CPanelActions::CameraCommandOn(const CommandRequest& request, const char* what, const char* command) {
    CurDisplayInfo current = CurrentLayout();
    const ScreenSlot& slot = current.monitor.screens[request.screen];
    if (slot.groupIndex < 0 || slot.camera.pointCode[0] == '\0')
        throw CRefused(ScreenName(request.screen) + " shows no camera", "screenEmpty", ScreenArgs(request.screen));
    ScreenRequest req;
    req.screenNum = current.monitor.screenNum;
    req.screenIndex = request.screen;
    Copy(req.slot, slot);
    CameraCommand cmd;
    Copy(cmd, request.command);
    const std::string camera = Utf8FromGbkField(slot.camera.pointCode);
    const unsigned long long outcomesBefore = CctvGateway_OutcomeSerial();
    int32_t result = 0;
    if (request.kind == 1)
        result = Callback(m_link.callbacks.OperateOnCamera, "OperateOnCamera")(&req, request.kind, request.mouseState,
                                                                               &cmd, m_link.plugin);
    else
        result = Callback(m_link.callbacks.ScanRoundMode, "ScanRoundMode")(&req, request.kind, &cmd, m_link.plugin);
    TakePtzHolds();
    // the module sent it; the gateway kept it from the camera for another desk
    // (decided on the gateway's thread a moment later; a model slow to answer
    // holds the reply no longer than kHoldDecisionMs)
    if (result == 1) CctvGateway_WaitForHoldDecisions(kHoldDecisionMs);
    Json held = result == 1 ? PtzHeldRefusal(camera, outcomesBefore) : Json();
    if (!held.is_null()) {
        const std::string desc = Utf8FromGbkField(slot.camera.pointDesc);
        held["camera"] = desc.empty() ? camera : desc + " (" + camera + ")";
        return Refusal(0, held["camera"].get<std::string>() + " is controlled by " + held["desk"].get<std::string>() +
                              " (PTZ level " + std::to_string(held["level"].get<int>()) + ") until " +
                              held["until"].get<std::string>(),
                       "ptzHeld", held);
    }
    Json args = ScreenArgs(request.screen);
    args["command"] = command;
    args["camera"] = camera;
    return Outcome(result, std::string(what) + " on " + ScreenName(request.screen) + " was refused", "commandRefused",
                   args);
}

// {"screen"}: the desk lets go of the screen's camera at once.
Json CPanelActions::PtzRelease(const Json& body) {
    int32_t screen = ScreenFromJson(body);
    CurDisplayInfo current = CurrentLayout();
    const ScreenSlot& slot = current.monitor.screens[screen];
    if (slot.groupIndex < 0 || slot.camera.pointCode[0] == '\0')
        throw CRefused(ScreenName(screen) + " shows no camera", "screenEmpty", ScreenArgs(screen));
    CctvGateway_ReleasePtz(Utf8FromGbkField(slot.camera.pointCode));
    TakePtzHolds();
    return Done();
}

Json CPanelActions::Ptz(const Json& body) { return CameraCommandOn(PtzFromJson(body), "the camera movement", "ptz"); }

Json CPanelActions::Preset(const Json& body) {
    return CameraCommandOn(PresetFromJson(body), "the preset call", "preset");
}

Json CPanelActions::Scan(const Json& body) { return CameraCommandOn(ScanFromJson(body), "the scan round", "scan"); }

Json CPanelActions::FavoriteAdd(const Json& body) {
    FavoriteInfo favorite;
    Reset(favorite);
    NameFromJson(body, favorite);
    RefuseTakenName(m_model, &PanelState::favorites, favorite, -1, body);
    int32_t group = GroupIndex(body, "group");
    std::string code = RequireString(body, "camera");
    favorite.slot.groupIndex = group;
    Copy(favorite.slot.camera, FindCamera(group, code));
    int32_t result = Callback(m_link.callbacks.AddFavorite, "AddFavorite")(&favorite, m_link.plugin);
    if (result != 1) return Outcome(result, "the favorite could not be stored", "notStored", Json{{"list", "favorite"}});
    Json reply = Done();
    reply["favorite"] = FavoriteJson(AppendListed(m_model, &PanelState::favorites, favorite), favorite);
    return reply;
}

Json CPanelActions::FavoriteRename(const Json& body) {
    // Callback runs while the arguments are built, so a module without this function is refused
    // before the body is checked.
    return RenameListed(m_model, &PanelState::favorites, Callback(m_link.callbacks.UpdateFavorite, "UpdateFavorite"),
                        m_link.plugin, body, "the favorite");
}

Json CPanelActions::FavoriteRemove(const Json& body) {
    return RemoveListed(m_model, &PanelState::favorites, Callback(m_link.callbacks.RemoveFavorite, "RemoveFavorite"),
                        m_link.plugin, body, "the favorite");
}

Json CPanelActions::ModeAdd(const Json& body) {
    DisplayModeInfo mode;
    Reset(mode);
    NameFromJson(body, mode);
    RefuseTakenName(m_model, &PanelState::modes, mode, -1, body);
    CurDisplayInfo current = CurrentLayout();
    if (!IsLayoutCode(current.monitor.screenNum)) throw CRefused("the desk has no layout to save yet", "noLayoutYet");
    Copy(mode.monitor, current.monitor);
    mode.monitor.no = 0;
    int32_t result = Callback(m_link.callbacks.AddDisplayMode, "AddDisplayMode")(&mode, m_link.plugin);
    if (result != 1) return Outcome(result, "the display mode could not be stored", "notStored", Json{{"list", "mode"}});
    Json reply = Done();
    reply["mode"] = ModeJson(AppendListed(m_model, &PanelState::modes, mode), mode);
    return reply;
}

Json CPanelActions::ModeRename(const Json& body) {
    return RenameListed(m_model, &PanelState::modes,
                        Callback(m_link.callbacks.ModifyDisplayMode, "ModifyDisplayMode"), m_link.plugin, body,
                        "the display mode");
}

Json CPanelActions::ModeRemove(const Json& body) {
    // The index sent to the module is checked by ListedIndex in RemoveListed, so a page with an
    // outdated list cannot remove its neighbour if it sends "no".
    return RemoveListed(m_model, &PanelState::modes,
                        Callback(m_link.callbacks.RemoveDisplayMode, "RemoveDisplayMode"), m_link.plugin, body,
                        "the display mode");
}

// The mode's code and screens become the current layout; the current
// layout keeps its own row, so the mode's saved row is never overwritten.
Json CPanelActions::ModeRecall(const Json& body) {
    DisplayModeInfo mode;
    int32_t index = ListedIndex(m_model, &PanelState::modes, body);
    m_model.Read([&](const PanelState& s) { Copy(mode, s.modes[static_cast<size_t>(index)]); });
    if (!IsLayoutCode(mode.monitor.screenNum))
        throw CRefused("the display mode has no valid layout code (" + std::to_string(mode.monitor.screenNum) + ")",
                       "modeBadCode", Json{{"code", mode.monitor.screenNum}});
    CurDisplayInfo layout = CurrentLayout();
    layout.monitor.screenNum = mode.monitor.screenNum;
    for (int s = 0; s < kScreenCount; ++s) Copy(layout.monitor.screens[s], mode.monitor.screens[s]);
    return ApplyLayout(layout, "the display mode was not called up", "modeNotRecalled");
}

Json CPanelActions::DevNo(const Json& body) {
    ScreenSlot slot;
    Reset(slot);
    DevNoFromJson(body, slot);
    int32_t result = Callback(m_link.callbacks.UpdateScreenInfoByDevNumber, "UpdateScreenInfoByDevNumber")(
        &slot, m_link.plugin);
    std::string devNo = RequireString(body, "devNo");
    if (result != 1) return Outcome(result, "no camera has device number " + devNo, "devNoUnknown", {{"devNo", devNo}});
    if (slot.groupIndex < 0)
        throw CRefused("device number " + devNo + " is not a camera of a camera group", "devNoNotInGroup",
                       Json{{"devNo", devNo}});
    Json reply = Done();
    reply["camera"] = CameraJson(slot.camera);
    reply["group"] = slot.groupIndex;
    return reply;
}

// ---- the camera index ------------------------------------------------------

namespace {

std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Hits a search answers with at most; the answer says how many there were.
const size_t kMostHits = 200;

}  // namespace

void CPanelActions::ResetIndex() {
    m_indexStarted = false;
    m_indexedGroups = 0;
    m_index.clear();
    m_groupStations.clear();
}

bool CPanelActions::IndexNextGroup() {
    int32_t groups = m_model.Read([](const PanelState& s) { return static_cast<int32_t>(s.groupNames.size()); });
    if (m_indexedGroups >= groups || m_link.callbacks.UpdateCamerasByGroup == nullptr) return false;
    int32_t group = m_indexedGroups;
    std::vector<CameraInfo> cameras;
    try {
        cameras = LoadCameras(group);
    } catch (const CRefused&) {
        // the model database is away: the index stops short of the group (a
        // search says it is not complete), and the next search goes on
        m_indexStarted = false;
        return false;
    }
    ++m_indexedGroups;
    int32_t station = -2;  // none seen yet
    for (const CameraInfo& info : cameras) {
        IndexedCamera camera{group, info.bayAreaNo, Utf8FromGbkField(info.pointCode), Utf8FromGbkField(info.pointDesc),
                             Utf8FromGbkField(info.devNo), ""};
        camera.match = LowerAscii(camera.code + "\n" + camera.desc);
        station = station == -2 || station == camera.station ? camera.station : -1;
        m_index.push_back(std::move(camera));
    }
    m_groupStations.push_back(station == -2 ? -1 : station);
    return m_indexedGroups < groups;
}

// {"text":"..."}: the indexed cameras whose code or description holds the
// text (ASCII letters in any case), the first kMostHits of them in the
// groups' order. The first search starts the index; until it is complete
// the answer says how far it got, and a later search finds more.
Json CPanelActions::Search(const Json& body) {
    std::string text = RequireString(body, "text");
    if (text.size() > 64)
        throw CInputError("text", "\"text\" is longer than 64 bytes", "textTooLong",
                          Json{{"bytes", text.size()}, {"most", 64}});
    if (!m_indexStarted && m_link.callbacks.UpdateCamerasByGroup != nullptr) {
        m_indexStarted = true;
        if (m_startIndex) m_startIndex();
    }
    int32_t groups = m_model.Read([](const PanelState& s) { return static_cast<int32_t>(s.groupNames.size()); });
    Json hits = Json::array();
    size_t total = 0;
    std::string needle = LowerAscii(text);
    if (!needle.empty()) {
        for (const IndexedCamera& entry : m_index) {
            if (entry.match.find(needle) == std::string::npos) continue;
            if (++total > kMostHits) continue;
            hits.push_back(Json{{"group", entry.group},
                                {"code", entry.code},
                                {"desc", entry.desc},
                                {"devNo", entry.devNo},
                                {"station", entry.station}});
        }
    }
    Json reply = Done();
    reply["cameras"] = std::move(hits);
    reply["total"] = total;
    reply["indexedGroups"] = m_indexedGroups;
    reply["groups"] = groups;
    reply["complete"] = m_indexedGroups >= groups || m_link.callbacks.UpdateCamerasByGroup == nullptr;
    reply["groupStations"] = m_groupStations;
    return reply;
}

Json CPanelActions::RefreshAction(const Json& /*body*/) {
    Refresh();
    return Done();
}

}  // namespace zevrauid
