// Copies of the module's records and the snapshot the page draws from them.
#include "tools/zevrauid/PanelState.h"

#include "tools/zevrauid/CameraOutcomes.h"

#include <cstring>

#include "tools/zevrauid/GbkText.h"

namespace zevrauid {

namespace {

int Clamp(int count, int most) { return count < 0 ? 0 : (count > most ? most : count); }

template <typename Record>
std::vector<Record> CopyArray(const Record* array, int32_t count) {
    std::vector<Record> copies;
    if (array == nullptr || count <= 0) return copies;
    copies.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) Copy(copies[static_cast<size_t>(i)], array[i]);
    return copies;
}

std::vector<GroupNameText> CopyGroupNames(const GroupNameList* list) {
    std::vector<GroupNameText> names;
    if (list == nullptr || list->names == nullptr) return names;
    int count = Clamp(list->count, kMaxGroups);
    names.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // a name without a terminator is cut at its field's end
        std::memcpy(names[static_cast<size_t>(i)].data(), list->names[i], sizeof(GroupName));
        names[static_cast<size_t>(i)].back() = '\0';
    }
    return names;
}

}  // namespace

PanelState StateFromShowDialog(const UiDisplayParams* params, const UiDeskContext* operatorDesk,
                               const BayAreaTable* stations, const UiDeskContext* desks, int deskCount) {
    PanelState state;
    Reset(state.own);
    for (CurDisplayInfo& other : state.others) Reset(other);
    if (params != nullptr) {
        state.refreshSeconds = params->autoRefreshSecond > 0 ? params->autoRefreshSecond : 0;
        state.background = ColourText(params->red, params->green, params->blue);
    }
    if (stations != nullptr) {
        state.stations = *stations;
        state.stations.count = Clamp(stations->count, kMaxStations);
    }
    if (operatorDesk != nullptr) {
        state.groupNames = CopyGroupNames(operatorDesk->groupNames);
        if (operatorDesk->dispatchers != nullptr) {
            state.dispatchers = *operatorDesk->dispatchers;
            state.dispatchers.count = Clamp(operatorDesk->dispatchers->count, kMaxDesks);
        }
        if (operatorDesk->curDisplay != nullptr) Copy(state.own, *operatorDesk->curDisplay);
        state.favorites = CopyArray(operatorDesk->favorites, operatorDesk->favoriteCount);
        state.modes = CopyArray(operatorDesk->modes, operatorDesk->modeCount);
    }
    TakeOtherDesks(state, desks, deskCount);
    return state;
}

void TakeOtherDesks(PanelState& state, const UiDeskContext* desks, int deskCount) {
    int count = desks != nullptr ? Clamp(deskCount, kOtherDesks) : 0;
    for (int j = 0; j < kOtherDesks; ++j) {
        state.otherShown[j] = j < count && desks[j].curDisplay != nullptr;
        if (state.otherShown[j])
            Copy(state.others[j], *desks[j].curDisplay);
        else
            Reset(state.others[j]);
    }
}

Json SnapshotJson(const PanelState& state, uint64_t rev) {
    Json stations = Json::array();
    for (int i = 0; i < state.stations.count; ++i) stations.push_back(StationJson(i, state.stations.areas[i]));
    Json groups = Json::array();
    for (size_t i = 0; i < state.groupNames.size(); ++i)
        groups.push_back(Json{{"index", i}, {"name", Utf8FromGbkField(state.groupNames[i].data(), sizeof(GroupName))}});
    Json favorites = Json::array();
    for (size_t i = 0; i < state.favorites.size(); ++i)
        favorites.push_back(FavoriteJson(static_cast<int>(i), state.favorites[i]));
    Json modes = Json::array();
    for (size_t i = 0; i < state.modes.size(); ++i) modes.push_back(ModeJson(static_cast<int>(i), state.modes[i]));

    Json layout = LayoutJson(state.own);
    Json desks = Json::array();
    for (int i = 0; i < state.dispatchers.count; ++i) {
        Json desk = DeskJson(i, state.dispatchers.items[i]);
        desk["own"] = i == 0;
        int other = i - 1;
        if (i == 0)
            desk["layout"] = layout;
        else if (other < kOtherDesks && state.otherShown[other])
            desk["layout"] = LayoutJson(state.others[other]);
        else
            desk["layout"] = nullptr;
        desks.push_back(desk);
    }
    Json operatorDesk = nullptr;
    if (state.dispatchers.count > 0) {
        operatorDesk = DeskJson(0, state.dispatchers.items[0]);
        operatorDesk.erase("index");
        operatorDesk["desk"] = 0;
    }
    return Json{{"rev", rev},
                {"lang", state.lang},
                {"refreshSeconds", state.refreshSeconds},
                {"background", state.background},
                {"stations", stations},
                {"groups", groups},
                {"operator", operatorDesk},
                {"layout", layout},
                {"favorites", favorites},
                {"modes", modes},
                {"desks", desks},
                {"outcomes", CameraOutcomesJson(state.own)}};
}

void CPanelModel::Reset(PanelState state) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = std::move(state);
    ++m_rev;
    m_hub.Open(m_rev, SnapshotJson(m_state, m_rev).dump(-1, ' ', false, Json::error_handler_t::replace));
}

void CPanelModel::Change(const std::function<void(PanelState&)>& change) {
    std::lock_guard<std::mutex> lock(m_mutex);
    change(m_state);
    ++m_rev;
    m_hub.Publish(m_rev, SnapshotJson(m_state, m_rev).dump(-1, ' ', false, Json::error_handler_t::replace));
}

void CPanelModel::Keep(const std::function<void(PanelState&)>& change) {
    std::lock_guard<std::mutex> lock(m_mutex);
    change(m_state);
}

}  // namespace zevrauid
