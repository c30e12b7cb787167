// Copies of the module's records and the snapshot the page draws from them.
#include "tools/zevrauid/PanelState.h"

#include "platform/QxDbOption.h"

#include <cstring>

#include "tools/zevrauid/GbkText.h"

namespace zevrauid {

namespace {

// Copies the module's records into a PanelState, and keeps that state behind one mutex as cached
// JSON parts. A new panel enters through Reset; later edits run under the lock and go through
// PublishChange, where Rewrite compares each part's new text with m_parts and a real difference
// raises m_rev and reaches the hub. Rewrite has to run before m_rev is raised, since it names the
// coming revision as m_rev + 1 and the present one as the base. Keep is the exception: it edits
// the state and publishes nothing.
int Clamp(int count, int most) { return count < 0 ? 0 : (count > most ? most : count); }

template <typename Record>
std::vector<Record> CopyArray(const Record* array, int32_t count) {
    std::vector<Record> copies;
    // No array and an empty array both give an empty vector; a caller that must tell them apart
    // tests the pointer first, as HandedLists does.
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
        // The whole table was copied with its raw count, so the count is set again to a value that
        // keeps later loops inside the array.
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
    // Without an array the count is 0, so the loop resets every slot and no layout of an earlier
    // refresh stays behind.
    int count = desks != nullptr ? Clamp(deskCount, kOtherDesks) : 0;
    for (int j = 0; j < kOtherDesks; ++j) {
        // The index is tested before desks[j] is read; this order keeps a null or shorter array
        // from being touched.
        state.otherShown[j] = j < count && desks[j].curDisplay != nullptr;
        if (state.otherShown[j])
            Copy(state.others[j], *desks[j].curDisplay);
        else
            Reset(state.others[j]);
    }
}

unsigned HandedLists(const UiDeskContext* desks, int deskCount) {
    if (desks == nullptr || deskCount <= 0) return 0;
    // Only the first desk's context is looked at for lists. The pointer decides, not the count, so
    // an array of count 0 sets its bit and TakeHandedLists then empties the panel's list.
    return (desks[0].favorites != nullptr ? kFavorites : 0u) | (desks[0].modes != nullptr ? kModes : 0u);
}

void TakeHandedLists(PanelState& state, const UiDeskContext* desks, int deskCount) {
    const unsigned handed = HandedLists(desks, deskCount);
    if (handed & kFavorites) state.favorites = CopyArray(desks[0].favorites, desks[0].favoriteCount);
    if (handed & kModes) state.modes = CopyArray(desks[0].modes, desks[0].modeCount);
}

std::string SnapshotText(const PanelState& state, uint64_t rev) {
    std::string text = "{\"rev\":" + std::to_string(rev);
    for (size_t i = 0; i < kSnapshotPartCount; ++i) {
        CJsonText json(text);
        json.Key(kSnapshotParts[i].key);
        kSnapshotParts[i].write(json, state);
    }
    text += '}';
    return text;
}

// With m_rev at 4 the event starts with rev 5 and base 4. When the result is false the text holds
// an empty set and is to be dropped.
bool CPanelModel::Rewrite(unsigned inputs, std::string* change) {
    m_parts.resize(kSnapshotPartCount);
    *change = "{\"rev\":" + std::to_string(m_rev + 1) + ",\"base\":" + std::to_string(m_rev) + ",\"set\":{";
    CJsonText set(*change);
    bool changed = false;
    for (size_t i = 0; i < kSnapshotPartCount; ++i) {
        // A part whose inputs were not named keeps its old text, so a caller that names too few
        // bits leaves the page with a stale part.
        if ((kSnapshotParts[i].inputs & inputs) == 0) continue;
        std::string text;
        CJsonText json(text);
        kSnapshotParts[i].write(json, m_state);
        if (text == m_parts[i]) continue;
        set.Key(kSnapshotParts[i].key).Raw(text);
        // The swap comes after Raw has written the text into the event; the cache then holds what
        // the next comparison needs.
        m_parts[i].swap(text);
        changed = true;
    }
    *change += "}}";
    return changed;
}

std::string CPanelModel::Whole() const {
    // The 32 bytes cover the rev field with up to 20 digits and the closing brace; the 24 per part
    // cover 4 characters of punctuation and a key of up to 20. A longer key only costs a
    // reallocation.
    size_t size = 32;
    for (size_t i = 0; i < kSnapshotPartCount; ++i) size += m_parts[i].size() + 24;
    std::string text;
    text.reserve(size);
    text += "{\"rev\":";
    text += std::to_string(m_rev);
    for (size_t i = 0; i < kSnapshotPartCount; ++i) {
        text += ",\"";
        text += kSnapshotParts[i].key;
        text += "\":";
        text += m_parts[i];
    }
    text += '}';
    return text;
}

void CPanelModel::Reset(PanelState state) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = std::move(state);
    // Emptying the cached texts makes the rewrite fill every part from the new state. m_rev is not
    // set back, so revisions keep rising from panel to panel.
    m_parts.assign(kSnapshotPartCount, std::string());
    std::string ignored;
    Rewrite(kEverything, &ignored);
    ++m_rev;
    m_hub.Open(m_rev, Whole());
}

// The callback runs with m_mutex held, so it must not call back into this model: the mutex is not
// recursive and the thread would block itself.
void CPanelModel::Change(const std::function<void(PanelState&)>& change, unsigned inputs) {
    std::lock_guard<std::mutex> lock(m_mutex);
    change(m_state);
    PublishChange(inputs);
}

void CPanelModel::RefreshHealth() {
    const bool readOnly = QX_DbModelReadOnly();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_state.modelReadOnly == readOnly) return;
    m_state.modelReadOnly = readOnly;
    PublishChange(kHealth);
}

bool CPanelModel::NoteModelAnswer(bool answered, const std::string& failure) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (answered) m_state.modelAnswered = true;
    const bool outage = m_state.modelAnswered && !answered;
    const std::string cause = outage ? failure : std::string();
    // A new cause during an outage is published too. The first good answer changes neither field
    // and returns here, but modelAnswered stays set, so the next failure counts as an outage.
    if (m_state.modelUnreachable == outage && m_state.modelFailure == cause) return outage;
    m_state.modelUnreachable = outage;
    m_state.modelFailure = cause;
    PublishChange(kHealth);
    return outage;
}

// A change that leaves every part as it was (a refresh that found nothing
// new) is no new revision.
void CPanelModel::PublishChange(unsigned inputs) {
    std::string changed;
    if (!Rewrite(inputs, &changed)) return;
    ++m_rev;
    // Whole runs after the increment, so snapshot and event carry the same revision. Publishing
    // under the lock hands the hub its revisions in order.
    m_hub.Publish(m_rev, Whole(), std::move(changed));
}

void CPanelModel::Keep(const std::function<void(PanelState&)>& change) {
    std::lock_guard<std::mutex> lock(m_mutex);
    change(m_state);
}

}  // namespace zevrauid
