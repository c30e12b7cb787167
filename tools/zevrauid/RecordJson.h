// The translation layer: the module's records as JSON for the page, and the
// page's JSON fields as checked numbers and GBK texts. Every number from the
// browser is checked against its range before a record is built from it.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>

#include "plugin_sys/in_zevra/CctvRecords.h"

namespace zevrauid {

using Json = nlohmann::json;

// Bad input from the browser: which field and why, in English and as a
// message key with its arguments for the page's own language (the field is
// always one of the arguments). Answered with 400.
class CInputError : public std::runtime_error {
public:
    CInputError(std::string field, const std::string& message, std::string key = "badInput", Json args = Json::object())
        : std::runtime_error(message), m_field(std::move(field)), m_key(std::move(key)), m_args(std::move(args)) {
        m_args["field"] = m_field;
    }
    const std::string& field() const { return m_field; }
    const std::string& key() const { return m_key; }
    const Json& args() const { return m_args; }

private:
    std::string m_field;
    std::string m_key;
    Json m_args;
};

// ---- records to JSON --------------------------------------------------------

Json CameraJson(const CameraInfo& camera);
Json SlotJson(int screen, const ScreenSlot& slot);
// A layout; active and curScreenNum are those of a current layout, or 0, 4, 0.
Json MonitorJson(const MonitorInfo& monitor, int32_t active1, int32_t active2, int32_t curScreenNum);
Json LayoutJson(const CurDisplayInfo& layout);
Json FavoriteJson(int index, const FavoriteInfo& favorite);
Json ModeJson(int index, const DisplayModeInfo& mode);
Json StationJson(int index, const BayAreaInfo& station);
Json DeskJson(int index, const DispatcherInfo& desk);
// "#rrggbb" from the panel's colour; components outside 0..255 are clamped.
std::string ColourText(int32_t red, int32_t green, int32_t blue);

// ---- JSON fields to values --------------------------------------------------

// An integer field within [low, high]; absent, not an integer or outside the range throws.
int32_t RequireInt(const Json& body, const char* field, int32_t low, int32_t high);
// The same, or fallback when the field is absent.
int32_t OptionalInt(const Json& body, const char* field, int32_t low, int32_t high, int32_t fallback);
bool OptionalBool(const Json& body, const char* field, bool fallback);
std::string RequireString(const Json& body, const char* field);
// A text field converted to GBK into dest[size]; never cut (see GbkText.h).
void RequireGbkText(const Json& body, const char* field, char* dest, size_t size, bool allowEmpty);

template <size_t N>
void RequireGbkText(const Json& body, const char* field, char (&dest)[N], bool allowEmpty) {
    RequireGbkText(body, field, dest, N, allowEmpty);
}

// ---- JSON bodies to record fields ------------------------------------------

int32_t ScreenFromJson(const Json& body);
// One of the layout codes 1, 4, 5, 6, 7, 8.
int32_t LayoutCodeFromJson(const Json& body, const char* field);
// {"half":0|1, "show":"four"|"single"|"off"}: the layout code that shows that
// half so and leaves the other half as the code now has it (the first half
// is never off).
int32_t LayoutCodeForHalf(const Json& body, int32_t currentCode);
// "active": the single screen of each half, [0..3, 4..7]; absent leaves the layout's own.
void ActiveScreensFromJson(const Json& body, CurDisplayInfo& layout);

// A "ptz", "preset" or "scan" body: the screen, the kind of the request
// (1 camera operation, 2 scan round), the command and the mouse state.
struct CommandRequest {
    int32_t screen = 0;
    int32_t kind = 0;
    CameraCommand command{0, 0};
    int32_t mouseState = 0;
};
CommandRequest PtzFromJson(const Json& body);
CommandRequest PresetFromJson(const Json& body);
CommandRequest ScanFromJson(const Json& body);

// "name" into the record's desc; a display mode's name keeps at most 254
// bytes, as many as a name read back from the database. A name of spaces
// alone, or one with a tab, a line break or another control character, is
// refused: it could not be told apart from another in the lists.
void NameFromJson(const Json& body, FavoriteInfo& favorite);
void NameFromJson(const Json& body, DisplayModeInfo& mode);
void DevNoFromJson(const Json& body, ScreenSlot& slot);

}  // namespace zevrauid
