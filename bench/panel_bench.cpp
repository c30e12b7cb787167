// The web panel's own work per change: the snapshot of a control centre's
// desk (100 groups, 100 favorites, 100 display modes with Chinese names) and
// the GBK to UTF-8 conversion behind it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "tools/zevrauid/GbkText.h"
#include "tools/zevrauid/EventHub.h"
#include "tools/zevrauid/PanelState.h"
#include "tools/zevrauid/RecordJson.h"

namespace {

// "站台" (GBK) followed by a number.
void ChineseText(char* field, size_t size, int n) { std::snprintf(field, size, "\xD5\xBE\xCC\xA8%03d", n); }

// With n = 799 the group index is 99, the camera CAM00799, the device 100799, and the name ends in
// 799. The remainder keeps the index inside the 100 group names that ControlCentreState creates.
void FillSlot(ScreenSlot& slot, int n) {
    Reset(slot);
    slot.groupIndex = n % 100;
    std::snprintf(slot.camera.pointCode, sizeof slot.camera.pointCode, "CAM%05d", n);
    std::snprintf(slot.camera.devNo, sizeof slot.camera.devNo, "%d", 100000 + n);
    ChineseText(slot.camera.pointDesc, sizeof slot.camera.pointDesc, n);
}

zevrauid::PanelState ControlCentreState() {
    zevrauid::PanelState state;
    state.groupNames.resize(100);
    for (int g = 0; g < 100; ++g) ChineseText(state.groupNames[g].data(), state.groupNames[g].size(), g);
    state.dispatchers.count = 5;
    Reset(state.own);
    state.own.monitor.screenNum = 8;
    for (int s = 0; s < kScreenCount; ++s) FillSlot(state.own.monitor.screens[s], s);
    // The other desks are copies of the own layout, so this loop has to come after the own screens
    // are filled; earlier it would copy empty slots.
    for (int j = 0; j < kOtherDesks; ++j) {
        Copy(state.others[j], state.own);
        state.otherShown[j] = true;
    }
    state.favorites.resize(100);
    state.modes.resize(100);
    for (int i = 0; i < 100; ++i) {
        Reset(state.favorites[i]);
        ChineseText(state.favorites[i].desc, sizeof state.favorites[i].desc, i);
        FillSlot(state.favorites[i].slot, i);
        Reset(state.modes[i]);
        ChineseText(state.modes[i].desc, sizeof state.modes[i].desc, i);
        state.modes[i].monitor.screenNum = 8;
        // Numbers move on from mode to mode: mode 2 starts at 16 and mode 99 at 792, so different
        // modes start with different cameras.
        for (int s = 0; s < kScreenCount; ++s) FillSlot(state.modes[i].monitor.screens[s], i * 8 + s);
    }
    return state;
}

void BM_SnapshotOfAControlCentreDesk(benchmark::State& st) {
    zevrauid::PanelState state = ControlCentreState();
    size_t bytes = 0;
    for (auto _ : st) {
        // The string dies at the end of each pass, so allocating and freeing it count in the time,
        // while building the state does not.
        std::string text = zevrauid::SnapshotText(state, 1);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    st.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SnapshotOfAControlCentreDesk)->Unit(benchmark::kMillisecond);

// The same snapshot built as a JSON library document from the translation
// layer's records and dumped: what the hand-written text is measured against.
void BM_SnapshotThroughTheJsonLibrary(benchmark::State& st) {
    using zevrauid::Json;
    // The same function builds the state for BM_SnapshotOfAControlCentreDesk, so the times and
    // byte counts of the two can be set side by side.
    zevrauid::PanelState state = ControlCentreState();
    size_t bytes = 0;
    for (auto _ : st) {
        Json groups = Json::array();
        for (size_t i = 0; i < state.groupNames.size(); ++i)
            groups.push_back(
                Json{{"index", i}, {"name", zevrauid::Utf8FromGbkField(state.groupNames[i].data(), sizeof(GroupName))}});
        Json favorites = Json::array();
        for (size_t i = 0; i < state.favorites.size(); ++i)
            favorites.push_back(zevrauid::FavoriteJson(static_cast<int>(i), state.favorites[i]));
        Json modes = Json::array();
        for (size_t i = 0; i < state.modes.size(); ++i)
            modes.push_back(zevrauid::ModeJson(static_cast<int>(i), state.modes[i]));
        Json desks = Json::array();
        for (int i = 0; i < state.dispatchers.count; ++i) {
            Json desk = zevrauid::DeskJson(i, state.dispatchers.items[i]);
            // Desk 0 is the own one and the others are stored without it, hence the shift by one:
            // with five dispatchers, desks 1 to 4 read others[0] to others[3].
            desk["layout"] = zevrauid::LayoutJson(i == 0 ? state.own : state.others[i - 1]);
            desks.push_back(desk);
        }
        Json snapshot{{"rev", 1},         {"groups", groups}, {"layout", zevrauid::LayoutJson(state.own)},
                      {"favorites", favorites}, {"modes", modes},   {"desks", desks}};
        // An indent of -1 gives compact text, and false leaves non-ASCII characters as UTF-8. With
        // replace, a byte sequence that is not valid UTF-8 becomes the replacement character; the
        // default handler would throw.
        std::string text = snapshot.dump(-1, ' ', false, Json::error_handler_t::replace);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    st.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SnapshotThroughTheJsonLibrary)->Unit(benchmark::kMillisecond);

// One screen changed on the desk: the parts made of the own layout are
// written again, the whole snapshot joined and the change event built.
void BM_PublishAScreenChange(benchmark::State& st) {
    zevrauid::CEventHub hub;
    zevrauid::CPanelModel model(hub);
    model.Reset(ControlCentreState());
    int n = 0;
    for (auto _ : st) {
        // The counter goes up before the remainder is taken, so the numbers run 1, 2 and on to 49,
        // then 0 and 1 again. Each change therefore differs from the one before it, the first
        // included, as the screen starts with number 0.
        model.Change([&](zevrauid::PanelState& s) { FillSlot(s.own.monitor.screens[0], ++n % 50); },
                     zevrauid::kOwnLayout);
    }
    st.counters["bytes"] = static_cast<double>(hub.Latest()->size());
}
BENCHMARK(BM_PublishAScreenChange)->Unit(benchmark::kMicrosecond);

void BM_Utf8FromGbkField(benchmark::State& st) {
    char field[40];
    // Two GBK characters of two bytes each and the digits 007: seven bytes before the terminator.
    ChineseText(field, sizeof field, 7);
    for (auto _ : st) benchmark::DoNotOptimize(zevrauid::Utf8FromGbkField(field));
}
BENCHMARK(BM_Utf8FromGbkField);

void BM_Utf8FromAsciiField(benchmark::State& st) {
    // Eight ASCII bytes, the rest of the array zero. Beside the Chinese field this shows the cost
    // of a text that is the same in GBK and UTF-8.
    char field[24] = "CAM00007";
    for (auto _ : st) benchmark::DoNotOptimize(zevrauid::Utf8FromGbkField(field));
}
BENCHMARK(BM_Utf8FromAsciiField);

}  // namespace

BENCHMARK_MAIN();
