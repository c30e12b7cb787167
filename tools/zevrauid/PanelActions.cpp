// One function per action of the page, listed in one table; each runs on the
// executor thread and answers with the module's result.
#include "tools/zevrauid/PanelActions.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "tools/zevrauid/GbkText.h"

namespace zevrauid {

namespace {

// A request the panel refuses before it reaches the module (200, result 0).
class CRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <typename Fn>
Fn Callback(Fn fn, const char* name) {
    // The exception ends the action before anything is called, and Perform turns it into a normal
    // answer with result 0. Handlers can therefore use the returned pointer without a test of
    // their own.
    if (fn == nullptr) throw CRefused(std::string("the module offers no ") + name);
    return fn;
}

// The answer to a callback's result: 1 done; 0 refused; -1 camera not in the model.
Json Outcome(int32_t result, const std::string& refusal) {
    // Any result but 1 is a failure and is passed on as a number. For -1 the reason is appended to
    // the refusal text; for other values the text stands alone.
    if (result == 1) return Json{{"ok", true}, {"result", 1}};
    std::string message = result == -1 ? refusal + ": the camera is not in the model" : refusal;
    return Json{{"ok", false}, {"result", result}, {"message", message}};
}

// Screens count from 0 in the records and from 1 in messages: index 0 reads "screen 1".
std::string ScreenName(int32_t screen) { return "screen " + std::to_string(screen + 1); }

// Screens 0 to 3 suffice for a code of 4 or less.
bool UsesSecondHalf(int32_t code) { return code > kScreensPerHalf; }

// An "index" into the favorites or the display modes. With "no", the entry
// at that index must still carry that row number: a page that drew the list
// before another page removed an entry above it is refused, instead of
// renaming or removing the entry that moved into the position.
template <typename Record>
int32_t ListedIndex(const CPanelModel& model, std::vector<Record> PanelState::*list, const Json& body) {
    size_t count = model.Read([&](const PanelState& s) { return (s.*list).size(); });
    if (count == 0) throw CRefused("the list is empty");
    // Without "no" the index is checked only against the present length, so the entry may be
    // another one than the page drew.
    if (!body.contains("no")) return RequireInt(body, "index", 0, static_cast<int32_t>(count) - 1);
    // The upper bound is left open on purpose of the check below: an index past the end of a
    // shortened list is then answered as a changed list, not as a bad field.
    int32_t index = RequireInt(body, "index", 0, INT32_MAX);
    int32_t no = RequireInt(body, "no", INT32_MIN, INT32_MAX);
    // Example: the rows are 11, 12, 13 and the page sends index 1 with no 12. If row 11 has been
    // removed meanwhile, index 1 holds row 13 and the request is refused.
    bool same = model.Read([&](const PanelState& s) {
        const auto& entries = s.*list;
        return static_cast<size_t>(index) < entries.size() && entries[static_cast<size_t>(index)].no == no;
    });
    if (!same)
        throw CRefused("the list changed meanwhile (entry " + std::to_string(index + 1) +
                       " is another one now or gone): nothing was changed, choose the entry again");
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
    // The index found above still fits here because actions run one after another on the executor
    // thread, so no other action can shorten the list in between.
    model.Read([&](const PanelState& s) { Copy(record, (s.*list)[static_cast<size_t>(index)]); });
    NameFromJson(body, record);
    // The module gets a pointer it may write through; on success the whole record is copied back,
    // not just the name.
    int32_t result = rename(&record, plugin);
    if (result == 1)
        model.Change([&](PanelState& s) { Copy((s.*list)[static_cast<size_t>(index)], record); }, InputOf(list));
    return Outcome(result, what + " was not renamed: it could not be stored");
}

template <typename Record>
Json RemoveListed(CPanelModel& model, std::vector<Record> PanelState::*list, int32_t (*remove)(int32_t, void*),
                  void* plugin, const Json& body, const std::string& what) {
    int32_t index = ListedIndex(model, list, body);
    // The module is given the position, not the row number, so the panel's list has to keep the
    // same order as the module's. That is why the entry is erased here only after result 1: a
    // one-sided removal would shift each later index.
    int32_t result = remove(index, plugin);
    if (result == 1) model.Change([&](PanelState& s) { (s.*list).erase((s.*list).begin() + index); }, InputOf(list));
    return Outcome(result, what + " was not removed");
}

}  // namespace

// Has and Perform both search this table, so an action can be reached by the page only through an
// entry here. Names must be unique, since Perform does not stop at the first match and would run
// both handlers.
const CPanelActions::Entry CPanelActions::kActions[] = {
    {"cameras", &CPanelActions::Cameras},
    {"screen", &CPanelActions::Screen},
    {"layout", &CPanelActions::Layout},
    {"ptz", &CPanelActions::Ptz},
    {"preset", &CPanelActions::Preset},
    {"scan", &CPanelActions::Scan},
    {"favorite-add", &CPanelActions::FavoriteAdd},
    {"favorite-rename", &CPanelActions::FavoriteRename},
    {"favorite-remove", &CPanelActions::FavoriteRemove},
    {"mode-add", &CPanelActions::ModeAdd},
    {"mode-rename", &CPanelActions::ModeRename},
    {"mode-remove", &CPanelActions::ModeRemove},
    {"mode-recall", &CPanelActions::ModeRecall},
    {"devno", &CPanelActions::DevNo},
    {"refresh", &CPanelActions::RefreshAction},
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
    // Exceptions become answers here instead of leaving the executor's call: a bad field gives 400
    // with the field's name, a refusal keeps status 200 with result 0, and other standard
    // exceptions give 500. The general handler must stay last, as it would also catch CRefused,
    // which derives from std::runtime_error.
    try {
        for (const Entry& entry : kActions)
            if (name == entry.name) reply.body = (this->*entry.handler)(body);
    } catch (const CInputError& e) {
        reply.status = 400;
        reply.body = Json{{"ok", false}, {"field", e.field()}, {"message", e.what()}};
    } catch (const CRefused& e) {
        reply.body = Json{{"ok", false}, {"result", 0}, {"message", e.what()}};
    } catch (const std::exception& e) {
        reply.status = 500;
        reply.body = Json{{"ok", false}, {"message", std::string("internal error: ") + e.what()}};
    }
    return reply;
}

void CPanelActions::Refresh() {
    // The module answers this call by calling "AutoRefresh", which enters CPanel::Refresh and
    // changes the model before update returns. Refresh must therefore not be called from inside a
    // Read or Change of the model.
    PFN_UpdateUiState update = m_link.callbacks.UpdateUiState;
    if (update != nullptr && m_link.plugin != nullptr) update(m_link.plugin);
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

void CPanelActions::SyncCurrentLayout() {
    // Fetched before Change begins, because CurrentLayout may itself read the model. The actions
    // call this after a refused request too, so that the panel shows what the module really holds.
    CurDisplayInfo layout = CurrentLayout();
    m_model.Change([&](PanelState& s) { Copy(s.own, layout); }, kOwnLayout);
}

int32_t CPanelActions::GroupIndex(const Json& body, const char* field) const {
    int32_t count = m_model.Read([](const PanelState& s) { return static_cast<int32_t>(s.groupNames.size()); });
    // An empty list needs its own refusal, as the range below would be 0 to -1. With five groups
    // the valid indexes are 0 to 4.
    if (count == 0) throw CRefused("the panel has no camera groups");
    return RequireInt(body, field, 0, count - 1);
}

std::vector<CameraInfo> CPanelActions::LoadCameras(int32_t group) {
    // Starts empty, so a callback that fills in nothing yields no cameras. The pointer decides
    // whether there is a list; the callback's own result is not looked at.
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
    // Replaces the cached list of this group. An empty list is kept as well, and FindCamera then
    // takes it as loaded.
    m_model.Keep([&](PanelState& s) { s.cameras[group] = cameras; });
    return cameras;
}

CameraInfo CPanelActions::FindCamera(int32_t group, const std::string& code) {
    std::vector<CameraInfo> cameras;
    // Uses the list kept by LoadCameras if there is one and asks the module only otherwise. The
    // list is copied out, so the loading and the search happen outside the Read.
    bool cached = m_model.Read([&](const PanelState& s) {
        auto it = s.cameras.find(group);
        if (it == s.cameras.end()) return false;
        cameras = it->second;
        return true;
    });
    if (!cached) cameras = LoadCameras(group);
    // The record holds the code in GBK and the page sends UTF-8, so the field is converted before
    // the comparison. No match is reported as a bad "camera" field, status 400.
    for (const CameraInfo& camera : cameras)
        if (Utf8FromGbkField(camera.pointCode) == code) return camera;
    throw CInputError("camera", "camera \"" + code + "\" is not in group " + std::to_string(group));
}

// ---- actions ----------------------------------------------------------------

Json CPanelActions::Cameras(const Json& body) {
    int32_t group = GroupIndex(body, "group");
    Json cameras = Json::array();
    // The group is loaded from the module on each call, not taken from the cache; this also renews
    // the list that FindCamera searches.
    for (const CameraInfo& camera : LoadCameras(group)) cameras.push_back(CameraJson(camera));
    return Json{{"ok", true}, {"result", 1}, {"cameras", cameras}};
}

Json CPanelActions::Screen(const Json& body) {
    int32_t screen = ScreenFromJson(body);
    // Tested first, because a request to clear a screen need not carry a group or a camera.
    if (OptionalBool(body, "clear", false)) return ClearScreen(screen);
    int32_t group = GroupIndex(body, "group");
    std::string code = RequireString(body, "camera");
    CameraInfo camera = FindCamera(group, code);
    CurDisplayInfo current = CurrentLayout();
    // The desk's present code is kept if it is valid, and a desk without a layout starts with
    // kScreenCount. A "code" in the body overrides both.
    int32_t layoutCode = IsLayoutCode(current.monitor.screenNum) ? current.monitor.screenNum : kScreenCount;
    if (body.contains("code")) layoutCode = LayoutCodeFromJson(body, "code");

    ScreenRequest req;
    req.screenNum = layoutCode;
    req.screenIndex = screen;
    // Clears the slot first, since only the group and the camera are filled in below.
    Reset(req.slot);
    req.slot.groupIndex = group;
    Copy(req.slot.camera, camera);
    int32_t result = Callback(m_link.callbacks.UpdateScreenInfo, "UpdateScreenInfo")(&req, m_link.plugin);
    SyncCurrentLayout();
    return Outcome(result, "camera " + code + " was not put on " + ScreenName(screen) +
                               ": the layout could not be stored");
}

Json CPanelActions::ClearScreen(int32_t screen) {
    CurDisplayInfo layout = CurrentLayout();
    // The whole layout is sent back to clear one screen, so it must have a valid code before it
    // can be stored.
    if (!IsLayoutCode(layout.monitor.screenNum)) throw CRefused("the desk has no layout yet");
    Reset(layout.monitor.screens[screen]);
    // The last flag asks for storing and the first, off here, for switching: the layout is saved
    // with the emptied screen and no switching is requested.
    int32_t result = Callback(m_link.callbacks.UpdateCurDisplayInfo, "UpdateCurDisplayInfo")(
        &layout, false, false, true, m_link.plugin);
    SyncCurrentLayout();
    return Outcome(result, ScreenName(screen) + " was not cleared: the layout could not be stored");
}

// Stores the layout with the first half's switching, then switches the
// second half without storing again. Asking for both halves in one call
// would also reset the first half's active screen.
Json CPanelActions::ApplyLayout(CurDisplayInfo layout, const char* what) {
    PFN_UpdateCurDisplayInfo update = Callback(m_link.callbacks.UpdateCurDisplayInfo, "UpdateCurDisplayInfo");
    // Points the first call at the first half; the second call uses kScreensPerHalf to point at
    // the other.
    layout.curScreenNum = 0;
    int32_t result = update(&layout, true, false, true, m_link.plugin);
    // Runs only if the layout was stored and its code needs the second half: code 4 ends here, a
    // higher one goes on.
    if (result == 1 && UsesSecondHalf(layout.monitor.screenNum)) {
        // Read again so that, where the module's layout is read in place, the second call starts
        // from what the first one left there.
        CurDisplayInfo second = CurrentLayout();
        second.curScreenNum = kScreensPerHalf;
        // The result is not used: the answer to the page tells whether the layout was stored,
        // which the first call decided.
        update(&second, true, false, false, m_link.plugin);
    }
    SyncCurrentLayout();
    return Outcome(result, std::string(what) + ": the layout could not be stored");
}

Json CPanelActions::Layout(const Json& body) {
    // Starts from the current layout, so the cameras on the screens stay when just the code or the
    // active screens change. With "half" the new code is worked out from the present one,
    // otherwise the body gives it whole.
    CurDisplayInfo layout = CurrentLayout();
    layout.monitor.screenNum = body.contains("half") ? LayoutCodeForHalf(body, layout.monitor.screenNum)
                                                     : LayoutCodeFromJson(body, "code");
    ActiveScreensFromJson(body, layout);
    return ApplyLayout(layout, "the layout was not changed");
}

Json CPanelActions::CameraCommandOn(const CommandRequest& request, const char* what) {
    CurDisplayInfo current = CurrentLayout();
    const ScreenSlot& slot = current.monitor.screens[request.screen];
    // An empty screen is refused here, before the module is called: a command needs both a group
    // and a camera code.
    if (slot.groupIndex < 0 || slot.camera.pointCode[0] == '\0')
        throw CRefused(ScreenName(request.screen) + " shows no camera");
    ScreenRequest req;
    req.screenNum = current.monitor.screenNum;
    req.screenIndex = request.screen;
    Copy(req.slot, slot);
    // The request is const while the callbacks take a plain pointer, so the module gets a copy
    // that it may alter.
    CameraCommand cmd;
    Copy(cmd, request.command);
    int32_t result = 0;
    // Kind 1 goes to OperateOnCamera together with the mouse state; other kinds go to
    // ScanRoundMode, which takes none.
    if (request.kind == 1)
        result = Callback(m_link.callbacks.OperateOnCamera, "OperateOnCamera")(&req, request.kind, request.mouseState,
                                                                               &cmd, m_link.plugin);
    else
        result = Callback(m_link.callbacks.ScanRoundMode, "ScanRoundMode")(&req, request.kind, &cmd, m_link.plugin);
    return Outcome(result, std::string(what) + " on " + ScreenName(request.screen) + " was refused");
}

// This action and the two below share CameraCommandOn; the parser sets the kind that picks the
// callback there, and a bad body throws before the layout is read.
Json CPanelActions::Ptz(const Json& body) { return CameraCommandOn(PtzFromJson(body), "the camera movement"); }

Json CPanelActions::Preset(const Json& body) { return CameraCommandOn(PresetFromJson(body), "the preset call"); }

Json CPanelActions::Scan(const Json& body) { return CameraCommandOn(ScanFromJson(body), "the scan round"); }

Json CPanelActions::FavoriteAdd(const Json& body) {
    FavoriteInfo favorite;
    Reset(favorite);
    NameFromJson(body, favorite);
    int32_t group = GroupIndex(body, "group");
    std::string code = RequireString(body, "camera");
    favorite.slot.groupIndex = group;
    Copy(favorite.slot.camera, FindCamera(group, code));
    // The record is appended to the panel's list only after this call, so that the list also gets
    // whatever the module wrote into it, and gets nothing if the storing failed.
    int32_t result = Callback(m_link.callbacks.AddFavorite, "AddFavorite")(&favorite, m_link.plugin);
    if (result != 1) return Outcome(result, "the favorite could not be stored");
    Json reply = Outcome(result, "");
    // The reply carries the entry with its new index, which later rename and remove requests have
    // to send.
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
    CurDisplayInfo current = CurrentLayout();
    if (!IsLayoutCode(current.monitor.screenNum)) throw CRefused("the desk has no layout to save yet");
    Copy(mode.monitor, current.monitor);
    // The copy brought along the row number of the desk's current layout; it is cleared so that
    // the mode does not refer to that row.
    mode.monitor.no = 0;
    int32_t result = Callback(m_link.callbacks.AddDisplayMode, "AddDisplayMode")(&mode, m_link.plugin);
    if (result != 1) return Outcome(result, "the display mode could not be stored");
    Json reply = Outcome(result, "");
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
    // The code comes from stored data, not from the request, so a bad one is a refusal with status
    // 200 and not a field error.
    if (!IsLayoutCode(mode.monitor.screenNum))
        throw CRefused("the display mode has no valid layout code (" + std::to_string(mode.monitor.screenNum) + ")");
    CurDisplayInfo layout = CurrentLayout();
    // Only the code and the screens are taken over; copying the whole monitor would bring the
    // mode's row number with it.
    layout.monitor.screenNum = mode.monitor.screenNum;
    // Copies all kScreenCount screens, also those beyond the mode's code, so no camera of the old
    // layout stays behind on a hidden screen.
    for (int s = 0; s < kScreenCount; ++s) Copy(layout.monitor.screens[s], mode.monitor.screens[s]);
    return ApplyLayout(layout, "the display mode was not called up");
}

Json CPanelActions::DevNo(const Json& body) {
    ScreenSlot slot;
    Reset(slot);
    DevNoFromJson(body, slot);
    // The slot goes in with the device number and comes back with the camera and its group.
    int32_t result = Callback(m_link.callbacks.UpdateScreenInfoByDevNumber, "UpdateScreenInfoByDevNumber")(
        &slot, m_link.plugin);
    std::string devNo = RequireString(body, "devNo");
    if (result != 1) return Outcome(result, "no camera has device number " + devNo);
    // The module can report success for a camera outside the groups. The page addresses cameras by
    // group index, so such a one is refused.
    if (slot.groupIndex < 0) throw CRefused("device number " + devNo + " is not a camera of a camera group");
    Json reply = Outcome(result, "");
    reply["camera"] = CameraJson(slot.camera);
    reply["group"] = slot.groupIndex;
    return reply;
}

Json CPanelActions::RefreshAction(const Json& /*body*/) {
    // Called directly, without queuing, because the action already runs on the executor thread.
    // Refresh returns nothing, so the answer is 1 even when the module offers no UpdateUiState.
    Refresh();
    return Json{{"ok", true}, {"result", 1}};
}

}  // namespace zevrauid
