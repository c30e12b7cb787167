// Records to JSON and JSON bodies to record fields, with every range checked.
#include "tools/zevrauid/RecordJson.h"

#include <cstdio>
#include <limits>

#include "tools/zevrauid/GbkText.h"

namespace zevrauid {

// ---- records to JSON --------------------------------------------------------

Json CameraJson(const CameraInfo& camera) {
    return Json{{"code", Utf8FromGbkField(camera.pointCode)},
                {"desc", Utf8FromGbkField(camera.pointDesc)},
                {"devNo", Utf8FromGbkField(camera.devNo)},
                {"station", camera.bayAreaNo}};
}

// Builds on CameraJson and renames its "code" to "camera": the value is copied under the new key
// before the old one is erased.
Json SlotJson(int screen, const ScreenSlot& slot) {
    Json json = CameraJson(slot.camera);
    json["screen"] = screen;
    // Every negative group index goes out as -1, so -3 and -1 look the same to the page.
    json["group"] = slot.groupIndex < 0 ? -1 : slot.groupIndex;
    json["camera"] = json["code"];
    json.erase("code");
    return json;
}

Json MonitorJson(const MonitorInfo& monitor, int32_t active1, int32_t active2, int32_t curScreenNum) {
    Json screens = Json::array();
    for (int s = 0; s < kScreenCount; ++s) screens.push_back(SlotJson(s, monitor.screens[s]));
    return Json{{"no", monitor.no},
                {"code", monitor.screenNum},
                {"active", Json::array({active1, active2})},
                {"curScreenNum", curScreenNum},
                {"screens", screens}};
}

Json LayoutJson(const CurDisplayInfo& layout) {
    return MonitorJson(layout.monitor, layout.activeScreen1, layout.activeScreen2, layout.curScreenNum);
}

// Borrows SlotJson with screen 0 as a filler and drops that key again, as a favorite carries no
// screen number.
Json FavoriteJson(int index, const FavoriteInfo& favorite) {
    Json json = SlotJson(0, favorite.slot);
    json.erase("screen");
    json["index"] = index;
    json["no"] = favorite.no;
    json["name"] = Utf8FromGbkField(favorite.desc);
    return json;
}

// A mode's record gives no active screens here, so the first screen of each half, 0 and
// kScreensPerHalf, is sent in their place.
Json ModeJson(int index, const DisplayModeInfo& mode) {
    return Json{{"index", index},
                {"no", mode.no},
                {"name", Utf8FromGbkField(mode.desc)},
                {"layout", MonitorJson(mode.monitor, 0, kScreensPerHalf, 0)}};
}

Json StationJson(int index, const BayAreaInfo& station) {
    return Json{{"index", index},
                {"no", station.no},
                {"code", Utf8FromGbkField(station.code)},
                {"name", Utf8FromGbkField(station.desc)}};
}

Json DeskJson(int index, const DispatcherInfo& desk) {
    return Json{{"index", index},
                {"name", Utf8FromGbkField(desk.desc)},
                {"code", Utf8FromGbkField(desk.code)},
                {"code2", Utf8FromGbkField(desk.code2)},
                {"ptzLevel", desk.ptzLevel},
                {"devNo", Utf8FromGbkField(desk.devNo)}};
}

// Red -5, green 300 and blue 16 clamp to 0, 255 and 16 and give "#00ff10".
std::string ColourText(int32_t red, int32_t green, int32_t blue) {
    auto clamp = [](int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
    // Room for '#', six digits and the NUL. Clamping holds each component to two digits, so the
    // text is never cut.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", clamp(red), clamp(green), clamp(blue));
    return text;
}

// ---- JSON fields to values --------------------------------------------------

namespace {

// The reference points into body and lasts only as long as body does. find gives end() for a body
// that is not an object, so a list or a number is answered with fieldMissing too.
const Json& Field(const Json& body, const char* field) {
    auto it = body.find(field);
    if (it == body.end()) throw CInputError(field, std::string("\"") + field + "\" is missing", "fieldMissing");
    return *it;
}

// Shared by RequireInt and OptionalInt. Both limits are inclusive and go into the message as text
// and into the error's arguments as numbers. A value written 3.0 is a float to the JSON library
// and is refused as notInteger, just like the text "3".
int32_t CheckedInt(const Json& value, const char* field, int32_t low, int32_t high) {
    std::string range = std::to_string(low) + ".." + std::to_string(high);
    Json limits{{"low", low}, {"high", high}};
    if (!value.is_number_integer())
        throw CInputError(field, std::string("\"") + field + "\" must be an integer in " + range, "notInteger", limits);
    // a number beyond int64 arrives as unsigned; either way compare in 64 bits
    bool tooBig = value.is_number_unsigned() &&
                  value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    // Read straight as int64, 18446744073709551615 would become -1 and could pass a range that
    // holds -1. Capped at the int64 maximum, it lies above every int32 limit and is refused.
    int64_t number = tooBig ? std::numeric_limits<int64_t>::max() : value.get<int64_t>();
    if (number < low || number > high)
        throw CInputError(field, std::string("\"") + field + "\" is " + value.dump() + ", outside " + range, "outOfRange",
                          limits);
    return static_cast<int32_t>(number);
}

}  // namespace

int32_t RequireInt(const Json& body, const char* field, int32_t low, int32_t high) {
    return CheckedInt(Field(body, field), field, low, high);
}

// Only an absent field takes the fallback: a null is present, so it goes on to CheckedInt and
// throws.
int32_t OptionalInt(const Json& body, const char* field, int32_t low, int32_t high, int32_t fallback) {
    auto it = body.find(field);
    if (it == body.end()) return fallback;
    return CheckedInt(*it, field, low, high);
}

bool OptionalBool(const Json& body, const char* field, bool fallback) {
    auto it = body.find(field);
    if (it == body.end()) return fallback;
    // Numbers are not converted: 0 and 1 are refused like any other value that is not a JSON
    // boolean.
    if (!it->is_boolean())
        throw CInputError(field, std::string("\"") + field + "\" must be true or false", "notBoolean");
    return it->get<bool>();
}

std::string RequireString(const Json& body, const char* field) {
    const Json& value = Field(body, field);
    if (!value.is_string()) throw CInputError(field, std::string("\"") + field + "\" must be a text", "notText");
    return value.get<std::string>();
}

// Converts the text twice: first into a string of any length, which finds characters GBK cannot
// hold and gives the byte count, then into dest. The count is what separates textTooLong from the
// other failures of the second step.
void RequireGbkText(const Json& body, const char* field, char* dest, size_t size, bool allowEmpty) {
    std::string text = RequireString(body, field);
    if (!allowEmpty && text.empty()) throw CInputError(field, std::string("\"") + field + "\" is empty", "textEmpty");
    std::string gbk;
    std::string problem = GbkFromUtf8(text, &gbk);
    if (!problem.empty()) throw CInputError(field, std::string("\"") + field + "\" " + problem, "textNotGbk");
    problem = GbkFieldFromUtf8(text, dest, size);
    if (problem.empty()) return;
    std::string message = std::string("\"") + field + "\" " + problem;
    // Length is counted in GBK bytes, with one kept for the NUL: 16 Chinese characters make 32
    // bytes, so a 32-byte field refuses them with bytes 32 and most 31. Testing size > 0 first
    // keeps size - 1 from wrapping round.
    if (size > 0 && gbk.size() > size - 1)
        throw CInputError(field, message, "textTooLong", Json{{"bytes", gbk.size()}, {"most", size - 1}});
    throw CInputError(field, message, "badText");
}

// ---- JSON bodies to record fields ------------------------------------------

int32_t ScreenFromJson(const Json& body) { return RequireInt(body, "screen", 0, kScreenCount - 1); }

int32_t LayoutCodeFromJson(const Json& body, const char* field) {
    int32_t code = RequireInt(body, field, 1, kScreenCount);
    // The range alone would let 2 and 3 through, which are not layout codes.
    if (!IsLayoutCode(code))
        throw CInputError(field, std::string("\"") + field + "\" must be 1, 4, 5, 6, 7 or 8", "badLayoutCode",
                          Json{{"code", code}});
    return code;
}

namespace {

// What each half shows under a layout code: 0 off, 1 its active screen, 4 all four.
struct HalfShows {
    int32_t code, first, second;
};
// Holds every pair of a first half of 1 or 4 with a second half of 0, 1 or 4, so LayoutCodeForHalf
// finds a code for each choice it accepts. The order matters as well: kHalves[5] has to stay the
// row of code 8.
const HalfShows kHalves[] = {{1, 1, 0}, {4, 4, 0}, {5, 1, 4}, {6, 4, 1}, {7, 1, 1}, {8, 4, 4}};

}  // namespace

// Splits the current code into its halves, replaces one and looks up the code of the new pair.
// With code 4, which is (4, 0), half 1 and "single" give (4, 1), and that is code 6.
int32_t LayoutCodeForHalf(const Json& body, int32_t currentCode) {
    int32_t half = RequireInt(body, "half", 0, 1);
    std::string show = RequireString(body, "show");
    int32_t shows = show == "four" ? 4 : show == "single" ? 1 : show == "off" ? 0 : -1;
    // "off" for the first half is refused here because no row of kHalves has a first half of 0.
    if (shows < 0 || (half == 0 && shows == 0))
        throw CInputError("show", half == 0 ? "\"show\" must be \"four\" or \"single\" for the first half"
                                            : "\"show\" must be \"four\", \"single\" or \"off\"",
                          "badHalfChoice", Json{{"half", half}});
    HalfShows now = kHalves[5];  // a desk without a layout yet starts from code 8
    // A currentCode that is not in the table leaves the row of code 8 in place.
    for (const HalfShows& h : kHalves)
        if (h.code == currentCode) now = h;
    int32_t first = half == 0 ? shows : now.first;
    int32_t second = half == 1 ? shows : now.second;
    for (const HalfShows& h : kHalves)
        if (h.first == first && h.second == second) return h.code;
    return now.code;
}

void ActiveScreensFromJson(const Json& body, CurDisplayInfo& layout) {
    auto it = body.find("active");
    if (it == body.end()) return;
    if (!it->is_array() || it->size() != 2)
        throw CInputError("active", "\"active\" must be a list of two screens, [0..3, 4..7]", "badActivePair");
    // Gives each element a field name of its own, so that RequireInt can check it and the error
    // tells which of the two was wrong.
    Json pair{{"active[0]", (*it)[0]}, {"active[1]", (*it)[1]}};
    // The two ranges keep each active screen inside its own half: [2, 3] is refused, because 3
    // still lies in the first half.
    layout.activeScreen1 = RequireInt(pair, "active[0]", 0, kScreensPerHalf - 1);
    layout.activeScreen2 = RequireInt(pair, "active[1]", kScreensPerHalf, kScreenCount - 1);
}

// Step lengths, preset numbers and scan arguments reach the CCTV system as
// one byte: a larger number is refused rather than cut.
CommandRequest PtzFromJson(const Json& body) {
    CommandRequest req;
    req.screen = ScreenFromJson(body);
    req.kind = 1;
    // Types 16 to 18 are set by PresetFromJson and ScanFromJson, so the range here keeps a ptz
    // body from asking for them.
    req.command.type = RequireInt(body, "type", 1, 14);
    req.command.param = RequireInt(body, "step", 0, 255);
    // Required here; preset and scan requests leave mouseState at its default of 0.
    req.mouseState = RequireInt(body, "mouseState", 0, 1);
    return req;
}

CommandRequest PresetFromJson(const Json& body) {
    CommandRequest req;
    req.screen = ScreenFromJson(body);
    req.kind = 1;
    req.command.type = 16;
    // presets are numbered from 1: no device has a preset 0
    req.command.param = RequireInt(body, "preset", 1, 255);
    return req;
}

CommandRequest ScanFromJson(const Json& body) {
    CommandRequest req;
    req.screen = ScreenFromJson(body);
    req.kind = 2;
    std::string action = RequireString(body, "action");
    if (action != "start" && action != "stop")
        throw CInputError("action", "\"action\" must be \"start\" or \"stop\"", "badScanAction");
    req.command.type = action == "start" ? 17 : 18;
    // Required for "stop" as well as for "start".
    req.command.param = RequireInt(body, "param", 0, 255);
    return req;
}

namespace {

// A list entry's name must show as something and stay on one line.
void CheckName(const Json& body) {
    // The loop runs over UTF-8 bytes. Those of a multi-byte character are 0x80 or above, so they
    // are never taken for control characters and count as visible.
    std::string name = RequireString(body, "name");
    bool visible = false;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F)
            throw CInputError("name",
                              c == 0 ? "\"name\" contains a NUL character"
                                     : "\"name\" holds a tab, a line break or another control character",
                              "nameControl");
        if (c != ' ') visible = true;
    }
    // An empty name passes here; NameFromJson then calls RequireGbkText with allowEmpty false,
    // which refuses it as textEmpty.
    if (!name.empty() && !visible) throw CInputError("name", "\"name\" is only spaces", "nameBlank");
}

}  // namespace

// CheckName runs first, so a name it refuses leaves desc untouched.
void NameFromJson(const Json& body, FavoriteInfo& favorite) {
    CheckName(body);
    RequireGbkText(body, "name", favorite.desc, false);
}

void NameFromJson(const Json& body, DisplayModeInfo& mode) {
    CheckName(body);
    // The size passed is one below the array's and the NUL takes another byte, so the longest name
    // is two bytes shorter than the array.
    RequireGbkText(body, "name", mode.desc, sizeof mode.desc - 1, false);
}

void DevNoFromJson(const Json& body, ScreenSlot& slot) { RequireGbkText(body, "devNo", slot.camera.devNo, false); }

}  // namespace zevrauid
