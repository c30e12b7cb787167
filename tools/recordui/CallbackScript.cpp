// Parses the callback script and runs its steps through the plug-in's callback
// table, recording each result and what came back in the records.
#include "tools/recordui/CallbackScript.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "tools/recordui/RecordFormat.h"

namespace recordui {

namespace {

using Args = std::map<std::string, std::string>;

// Splits "key=value key2=\"two words\"" into its pairs.
Args ParseArgs(const std::string& text) {
    // Pairs are separated by spaces only. For the text a=1 b="x y" the map holds a with 1 and b
    // with x y, the quotes removed.
    Args args;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        size_t eq = text.find('=', i);
        // Trailing spaces or a last word without '=' end the parse, and pairs already read are
        // kept. A bare word earlier in the line joins the next key instead: "foo bar=1" gives the
        // key "foo bar".
        if (i >= text.size() || eq == std::string::npos) break;
        std::string key = text.substr(i, eq - i);
        i = eq + 1;
        std::string value;
        if (i < text.size() && text[i] == '"') {
            size_t close = text.find('"', i + 1);
            // An unclosed quote takes the rest of the text as its value. i then becomes size + 1,
            // which still ends the outer loop.
            if (close == std::string::npos) close = text.size();
            value = text.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            size_t end = text.find(' ', i);
            if (end == std::string::npos) end = text.size();
            value = text.substr(i, end - i);
            i = end;
        }
        // A key given twice keeps its last value.
        args[key] = value;
    }
    return args;
}

// The fallback applies only when the key is absent. A value that is present but not a number goes
// through atoi and gives 0.
int Int(const Args& args, const char* key, int fallback = 0) {
    auto it = args.find(key);
    return it == args.end() ? fallback : std::atoi(it->second.c_str());
}

// An absent key and an empty value both come back as an empty string; use Has where the difference
// matters.
std::string Text(const Args& args, const char* key) {
    auto it = args.find(key);
    return it == args.end() ? std::string() : it->second;
}

// Presence alone counts, whatever the value: nullCommand=0 also makes RunStep pass a null command.
bool Has(const Args& args, const char* key) { return args.count(key) != 0; }

// N is deduced from the array, so the copy is cut to N - 1 bytes and there is room for the
// terminator. Bytes after the terminator keep their old contents, which is why callers clear the
// record first.
template <size_t N>
void Put(char (&field)[N], const std::string& text) {
    size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// The memset leaves groupIndex at 0, so -1 is set after it; otherwise an unfilled slot would look
// like one naming group 0.
void EmptySlot(ScreenSlot& slot) {
    std::memset(&slot, 0, sizeof slot);
    slot.groupIndex = -1;
}

// The slots are emptied after the memset, because clearing the monitor later would turn their -1
// group indexes back into 0. Callers that clear a whole record must likewise do so before calling
// this.
void EmptyMonitor(MonitorInfo& monitor) {
    std::memset(&monitor, 0, sizeof monitor);
    for (ScreenSlot& slot : monitor.screens) EmptySlot(slot);
}

// "screen:group:camera,screen:group:camera" onto the slots of a monitor layout.
void PutSlots(MonitorInfo& monitor, const std::string& list) {
    // For "0:2:CAM1" the colons are at 1 and 3, so screen 0 gets group 2 and point code CAM1. The
    // code runs to the end of the item, so it may contain colons but no comma. A malformed item is
    // skipped and the rest of the list still applies.
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string item = list.substr(start, end - start);
        size_t c1 = item.find(':');
        // Without a first colon, c2 takes npos directly. Computing npos + 1 would wrap to 0 and
        // search the item from its start.
        size_t c2 = c1 == std::string::npos ? c1 : item.find(':', c1 + 1);
        if (c2 != std::string::npos) {
            int screen = std::atoi(item.substr(0, c1).c_str());
            // The screen number comes from the script and indexes a fixed array, so one outside 0
            // to kScreenCount - 1 drops the item.
            if (screen >= 0 && screen < kScreenCount) {
                ScreenSlot& slot = monitor.screens[screen];
                slot.groupIndex = std::atoi(item.substr(c1 + 1, c2 - c1 - 1).c_str());
                Put(slot.camera.pointCode, item.substr(c2 + 1));
            }
        }
        start = end + 1;
    }
}

ScreenRequest Request(const Args& args) {
    ScreenRequest req;
    std::memset(&req, 0, sizeof req);
    EmptySlot(req.slot);
    req.screenNum = Int(args, "screenNum");
    req.screenIndex = Int(args, "screenIndex");
    // The same -1 as in EmptySlot stands in when the step names no group, so group=0 remains
    // distinguishable from no group at all.
    req.slot.groupIndex = Int(args, "group", -1);
    Put(req.slot.camera.pointCode, Text(args, "camera"));
    return req;
}

CameraCommand Command(const Args& args) {
    CameraCommand cmd;
    cmd.type = Int(args, "type");
    cmd.param = Int(args, "param");
    return cmd;
}

// Runs one step; returns the "Call" line's fields after the name.
std::string RunStep(const ScriptStep& step, const PanelState& panel) {
    // The callbacks pointer must not be null here; RunPhase tests it before running any step. The
    // records built below live on this stack frame, so the pointers passed to the plug-in are
    // valid only during the call.
    const Args& a = step.args;
    const UiCallbackTable& t = *panel.callbacks;
    // Only the exact text plugin=null replaces the pointer kept from ShowDialog, to exercise a
    // callback with no plug-in object.
    void* plugin = Text(a, "plugin") == "null" ? nullptr : panel.plugin;
    // With nullRecord the callback gets a null pointer, while the fields printed afterwards come
    // from the local record and so show the values the script gave.
    const bool nullRecord = Int(a, "nullRecord") != 0;
    const std::string& name = step.callback;
    std::string out;

    if (name == "UpdateCamerasByGroup") {
        // a marker value shows whether the plug-in touched the record
        CameraInfo marker;
        CameraList list{-7, &marker};
        t.UpdateCamerasByGroup(Int(a, "group"), nullRecord ? nullptr : &list, plugin);
        // Both fields have to keep their markers, so a plug-in that writes the same count but a
        // new array still counts as having touched the record. With nullRecord the list is never
        // handed over and this is true.
        bool untouched = list.count == -7 && list.cameras == &marker;
        out += " untouched=" + std::to_string(untouched ? 1 : 0);
        if (!untouched) {
            out += " count=" + std::to_string(list.count) + " cameras=" + Hex(list.cameras) + " list=";
            // A null array with a positive count prints an empty list, and a negative count prints
            // no items.
            for (int i = 0; list.cameras != nullptr && i < list.count; ++i)
                out += (i ? "|" : "") + CameraText(list.cameras[i]);
            // This must follow the loop that reads the array. free accepts null, so a list
            // returned without an array needs no test of its own.
            std::free(list.cameras);  // the caller owns the array
        }
    } else if (name == "UpdateScreenInfo") {
        ScreenRequest req = Request(a);
        out += " result=" + std::to_string(t.UpdateScreenInfo(nullRecord ? nullptr : &req, plugin));
    } else if (name == "AddDisplayMode" || name == "ModifyDisplayMode") {
        DisplayModeInfo mode;
        std::memset(&mode, 0, sizeof mode);
        EmptyMonitor(mode.monitor);
        mode.no = Int(a, "no");
        Put(mode.desc, Text(a, "desc"));
        mode.monitor.no = Int(a, "monitorNo");
        mode.monitor.screenNum = Int(a, "screenNum");
        PutSlots(mode.monitor, Text(a, "slots"));
        // One pointer type serves both entries because they take the same arguments; only the name
        // decides which is called.
        PFN_AddDisplayMode call = name == "AddDisplayMode" ? t.AddDisplayMode : t.ModifyDisplayMode;
        out += " result=" + std::to_string(call(nullRecord ? nullptr : &mode, plugin));
        // These are read after the call, so numbers the plug-in writes into the record appear in
        // the log.
        out += " no=" + std::to_string(mode.no) + " monitorNo=" + std::to_string(mode.monitor.no);
    } else if (name == "RemoveDisplayMode") {
        out += " result=" + std::to_string(t.RemoveDisplayMode(Int(a, "index"), plugin));
    } else if (name == "UpdateCurDisplayInfo") {
        CurDisplayInfo layout;
        std::memset(&layout, 0, sizeof layout);
        EmptyMonitor(layout.monitor);
        layout.no = Int(a, "no");
        layout.monitor.no = Int(a, "monitorNo");
        layout.monitor.screenNum = Int(a, "screenNum");
        layout.activeScreen1 = Int(a, "active1");
        layout.activeScreen2 = Int(a, "active2", 4);
        layout.curScreenNum = Int(a, "curScreenNum");
        PutSlots(layout.monitor, Text(a, "slots"));
        // The call has its own statement because the operands of + have no fixed order of
        // evaluation. Inside the expression below, layout.no could be read before the plug-in had
        // changed it.
        int r = t.UpdateCurDisplayInfo(nullRecord ? nullptr : &layout, Int(a, "allScreens") != 0,
                                       Int(a, "bothHalves") != 0, Int(a, "persist") != 0, plugin);
        out += " result=" + std::to_string(r) + " no=" + std::to_string(layout.no) +
               " monitorNo=" + std::to_string(layout.monitor.no);
    } else if (name == "AddFavorite" || name == "UpdateFavorite") {
        FavoriteInfo fav;
        std::memset(&fav, 0, sizeof fav);
        EmptySlot(fav.slot);
        fav.no = Int(a, "no");
        Put(fav.desc, Text(a, "desc"));
        Put(fav.slot.camera.pointCode, Text(a, "camera"));
        PFN_AddFavorite call = name == "AddFavorite" ? t.AddFavorite : t.UpdateFavorite;
        out += " result=" + std::to_string(call(nullRecord ? nullptr : &fav, plugin));
        out += " no=" + std::to_string(fav.no);
    } else if (name == "RemoveFavorite") {
        out += " result=" + std::to_string(t.RemoveFavorite(Int(a, "index"), plugin));
    } else if (name == "OperateOnCamera") {
        ScreenRequest req = Request(a);
        CameraCommand cmd = Command(a);
        int r = t.OperateOnCamera(nullRecord ? nullptr : &req, Int(a, "kind", 1), Int(a, "mouseState"),
                                  Has(a, "nullCommand") ? nullptr : &cmd, plugin);
        out += " result=" + std::to_string(r);
    } else if (name == "ScanRoundMode") {
        ScreenRequest req = Request(a);
        CameraCommand cmd = Command(a);
        int r = t.ScanRoundMode(nullRecord ? nullptr : &req, Int(a, "kind", 2),
                                Has(a, "nullCommand") ? nullptr : &cmd, plugin);
        out += " result=" + std::to_string(r);
    } else if (name == "UpdateScreenInfoByDevNumber") {
        ScreenSlot slot;
        EmptySlot(slot);
        Put(slot.camera.devNo, Text(a, "devNo"));
        out += " result=" + std::to_string(t.UpdateScreenInfoByDevNumber(nullRecord ? nullptr : &slot, plugin));
        // Only the device number was filled in beforehand, so anything else that appears in the
        // slot was written by the plug-in.
        out += " slot=" + SlotText(slot);
    } else if (name == "UpdateUiState") {
        t.UpdateUiState(plugin);
    } else {
        // A misspelled callback name still gets its "Call" line, so the mistake shows up in the
        // log.
        out += " unknown=1";
    }
    // The layout is read through the plug-in's own record after the callback returned, so each
    // line shows the state that its step left behind.
    out += " cur=" + LayoutText(panel.operatorLayout);
    return out;
}

}  // namespace

std::vector<ScriptStep> LoadScript() {
    std::vector<ScriptStep> steps;
    const char* path = std::getenv("ZEVRA_RECORDUI_SCRIPT");
    if (path == nullptr || *path == '\0') return steps;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // getline removes only the newline, so in a file with CRLF endings the carriage return
        // would otherwise end up in the last value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        size_t s1 = line.find(' ');
        // A line without a space names no callback and is skipped without a record.
        if (s1 == std::string::npos) continue;
        size_t s2 = line.find(' ', s1 + 1);
        ScriptStep step;
        step.phase = line.substr(0, s1);
        // For "refresh:2 AddFavorite no=5" the spaces are at 9 and 21, so the name takes 21 - 9 -
        // 1 = 11 characters. With no second space the name is the rest of the line and args stays
        // empty.
        step.callback = line.substr(s1 + 1, s2 == std::string::npos ? std::string::npos : s2 - s1 - 1);
        if (s2 != std::string::npos) step.args = ParseArgs(line.substr(s2 + 1));
        steps.push_back(step);
    }
    return steps;
}

void RunPhase(const std::vector<ScriptStep>& steps, const std::string& phase, const PanelState& panel) {
    // The table is null before the first ShowDialog and after one without an operator desk. The
    // phase then passes without any "Call" line.
    if (panel.callbacks == nullptr) return;
    for (const ScriptStep& step : steps) {
        // The match is on the whole string, so "refresh" does not select "refresh:2"; AutoRefresh
        // asks for each of them separately.
        if (step.phase != phase) continue;
        // The step completes before its line is written, so lines recorded by entry points that
        // the callback re-enters come ahead of its own "Call" line.
        std::string fields = RunStep(step, panel);
        RecordLine("Call phase=" + Enc(phase) + " name=" + step.callback + fields);
    }
}

}  // namespace recordui
