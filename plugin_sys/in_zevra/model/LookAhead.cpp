// Reading rows ahead for many keys: the keys go into IN lists of a few
// hundred at a time; the rows are matched back to their keys byte for byte,
// and only the first row of each key is kept, as a single-row lookup keeps
// row 0. When the database returns a row for a key it was not asked for (a
// collation that is not byte equality), that statement's keys are left to the
// single lookups.
#include "plugin_sys/in_zevra/model/LookAhead.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "platform/ThreadSpare.h"
#include "plugin_sys/in_zevra/TextCopy.h"
#include "plugin_sys/in_zevra/model/ModelQuery.h"
#include "plugin_sys/in_zevra/model/SqlText.h"
#include "plugin_sys/in_zevra/zevraplug.h"

namespace {

// Keys per statement: a cut point code quotes to at most 48 bytes, so 500 of
// them stay well inside the batch buffer.
const size_t kKeysPerStatement = 500;

template <typename Key>
std::vector<Key> SortedUnique(std::vector<Key> keys) {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

// Calls read(chunk) for consecutive runs of at most kKeysPerStatement keys.
template <typename Key, typename Read>
void InChunks(const std::vector<Key>& keys, Read read) {
    if (keys.size() <= kKeysPerStatement) {
        if (!keys.empty()) read(keys);
        return;
    }
    for (size_t start = 0; start < keys.size(); start += kKeysPerStatement) {
        const size_t end = std::min(keys.size(), start + kKeysPerStatement);
        read(std::vector<Key>(keys.begin() + start, keys.begin() + end));
    }
}

// Adds the rows of one statement to those held; a key held already keeps
// its row. Usually nothing is held yet, and the map read is taken whole (the
// two maps share one allocator, so they may swap).
template <typename Map>
void Merge(Map* held, Map* read) {
    if (held->empty()) {
        held->swap(*read);
        return;
    }
    held->insert(std::make_move_iterator(read->begin()), std::make_move_iterator(read->end()));
}

// Walks the rows of one statement into read, which holds an empty entry for
// each key asked for: keyOf(r) names the key of row r, and fill(r, row) fills
// the entry from the first row of its key. Gives false when a row's key was
// not asked for; none of that statement's rows may then be kept.
template <typename Map, typename KeyOf, typename Fill>
bool FirstRowOfEachKey(CModelQuery& query, Map* read, KeyOf keyOf, Fill fill) {
    for (int r = 0; r < query.Rows(); ++r) {
        auto it = read->find(keyOf(r));
        if (it == read->end()) return false;
        if (it->second.found) continue;
        it->second.found = true;
        fill(r, it->second.row);
    }
    return true;
}

// The distinct non-empty codes, in order. Views of the codes are sorted, so
// no text moves until the keys are made.
std::vector<std::string> CodeKeys(const std::vector<std::string>& codes) {
    std::vector<std::string_view> views;
    views.reserve(codes.size());
    for (const std::string& code : codes) {
        if (!code.empty()) views.push_back(code);
    }
    // codes listed by point number mostly come in code order already
    if (!std::is_sorted(views.begin(), views.end())) std::sort(views.begin(), views.end());
    views.erase(std::unique(views.begin(), views.end()), views.end());
    return std::vector<std::string>(views.begin(), views.end());
}

}  // namespace

namespace {

// Enough for the maps of a few hundred cameras.
const size_t kLentBlockBytes = 256 * 1024;

struct ThreadBlock {
    ThreadBlock() = default;
    ~ThreadBlock() { ::operator delete(data); }
    ThreadBlock(const ThreadBlock&) = delete;
    ThreadBlock& operator=(const ThreadBlock&) = delete;

    void* data = ::operator new(kLentBlockBytes);
    bool lent = false;
};

}  // namespace

CModelLookAhead::CLentBlock::CLentBlock() {
    ThreadBlock* block = QX_ThreadSpare<ThreadBlock>();
    if (block == nullptr || block->lent) return;
    block->lent = true;
    m_data = block->data;
    m_size = kLentBlockBytes;
}

CModelLookAhead::CLentBlock::~CLentBlock() {
    if (m_data == nullptr) return;
    ThreadBlock* block = QX_ThreadSpare<ThreadBlock>();
    if (block != nullptr) block->lent = false;
}

std::pmr::monotonic_buffer_resource CModelLookAhead::CLentBlock::MakeArena() const {
    if (m_data == nullptr) return std::pmr::monotonic_buffer_resource();
    return std::pmr::monotonic_buffer_resource(m_data, m_size);
}

void CModelLookAhead::ReadCameras(const std::vector<std::string>& codes, int devType) {
    InChunks(CodeKeys(codes), [this, devType](const std::vector<std::string>& chunk) { ReadCameraChunk(chunk, devType); });
}

void CModelLookAhead::ReadDevices(const std::vector<std::string>& codes, int devType) {
    InChunks(CodeKeys(codes), [this, devType](const std::vector<std::string>& chunk) { ReadDeviceChunk(chunk, devType); });
}

// The point rows of the codes, each joined to its device rows of the type.
// The point table leads the join, so a code's rows come point by point, each
// with its device rows in their order: the code's first row holds its first
// point and its first device row, the rows its two single lookups would take.
// The device rows of codes without a point row are read apart.
void CModelLookAhead::ReadCameraChunk(const std::vector<std::string>& codes, int devType) {
    CSqlText sql(kSqlBatchBufferSize);
    sql.Append("select p.F4009_POINTCODE,p.F4009_AOJ,p.F1010_APPSYSID,p.F4004_MEASTYPEID,p.F4009_POINTNO1,"
               "p.F1002_BAYAREANO,p.F4009_POINTDESC,p.F1001_GROUPCODE,case when p.F1010_APPSYSID=");
    // the camera system as the database compares it, and whether a device row joined
    sql.AppendInt(kCameraAppSysId).Append(" then 1 else 0 end,case when d.F4009_POINTCODE is null then 0 else 1 end,");
    sql.Append("d.F2023_DEVNO from ").Append(SqlTable3("TB4009_DIGPOINT").c_str()).Append(" p left join ");
    sql.Append(SqlTable3("TB2023_CCTVDEV").c_str()).Append(" d on d.F2023_TYPE=").AppendInt(devType);
    sql.Append(" and d.F4009_POINTCODE=p.F4009_POINTCODE where p.F4009_POINTCODE in ").AppendLiteralList(codes);
    CModelQuery query(sql);
    if (!query.Ran()) return;
    // read into maps of their own, so a statement's rows count only when all match
    PointMap points(2 * codes.size(), &m_arena);
    DeviceMap devices(2 * codes.size(), &m_arena);
    for (const std::string& code : codes) points.emplace(code, PointEntry());
    std::string code;
    for (int r = 0; r < query.Rows(); ++r) {
        code.assign(query.Text(r, 0));
        auto it = points.find(code);
        if (it == points.end()) return;
        PointEntry& entry = it->second;
        const bool firstOfCode = !entry.any;
        const bool camera = query.Number(r, 8) == 1;
        if (entry.any && (entry.camera || !camera)) continue;
        PointRow row;
        row.aoj = query.Number(r, 1);
        row.appSysId = query.Number(r, 2);
        row.measTypeId = query.Number(r, 3);
        row.pointNo1 = query.Number(r, 4);
        row.bayAreaNo = query.Number(r, 5);
        row.desc = query.Text(r, 6);
        row.groupCode = query.Text(r, 7);
        if (firstOfCode) {
            entry.any = true;
            Entry<std::string>& device = devices[it->first];
            device.found = query.Number(r, 9) == 1;
            if (device.found) device.row = query.Text(r, 10);
        }
        if (camera) {
            entry.camera = true;
            entry.cameraIsFirst = firstOfCode;
        }
        if (firstOfCode) {
            entry.first = std::move(row);
        } else {
            entry.firstCamera = std::move(row);
        }
    }
    std::vector<std::string> withoutPoint;
    for (const auto& item : points) {
        if (!item.second.any) withoutPoint.push_back(item.first);
    }
    Merge(&m_points, &points);
    Merge(&m_devices[devType], &devices);
    if (!withoutPoint.empty()) ReadDeviceChunk(CodeKeys(withoutPoint), devType);
}

void CModelLookAhead::ReadDeviceChunk(const std::vector<std::string>& codes, int devType) {
    CSqlText sql = SqlSelect({"F4009_POINTCODE", "F2023_DEVNO"}, "TB2023_CCTVDEV", kSqlBatchBufferSize);
    sql.Append(" where F2023_TYPE=").AppendInt(devType);
    sql.Append(" and F4009_POINTCODE in ").AppendLiteralList(codes);
    CModelQuery query(sql);
    if (!query.Ran()) return;
    DeviceMap read(2 * codes.size(), &m_arena);
    for (const std::string& code : codes) read.emplace(code, Entry<std::string>());
    const bool matched = FirstRowOfEachKey(
        query, &read, [&query](int r) { return query.Text(r, 0); },
        [&query](int r, std::string& devNo) { devNo = query.Text(r, 1); });
    if (matched) Merge(&m_devices[devType], &read);
}

void CModelLookAhead::ReadLayouts(const std::vector<int>& numbers) {
    InChunks(SortedUnique(numbers), [this](const std::vector<int>& chunk) { ReadLayoutChunk(chunk); });
}

void CModelLookAhead::ReadLayoutChunk(const std::vector<int>& numbers) {
    CSqlText sql = SqlSelect("F5012_NO," + MonitorLayoutColumnList(), "TB5012_CCTVMONITORINFO", kSqlBatchBufferSize);
    sql.Append(" where F5012_NO in ").AppendIntList(numbers);
    CModelQuery query(sql);
    if (!query.Ran()) return;
    std::map<int, Entry<LayoutRow>> read;
    for (int no : numbers) read[no];
    const bool matched = FirstRowOfEachKey(
        query, &read, [&query](int r) { return query.Number(r, 0); },
        [&query](int r, LayoutRow& row) {
            row.screenCount = query.Number(r, 1);
            for (int s = 0; s < kScreenColumnCount; ++s) {
                row.group[s] = query.Text(r, 2 * s + 2);
                row.camera[s] = query.Text(r, 2 * s + 3);
            }
        });
    if (matched) Merge(&m_layouts, &read);
}

void CModelLookAhead::ReadCurrentLayouts(const std::vector<int>& ptzLevels) {
    const std::vector<int> levels = SortedUnique(ptzLevels);
    if (levels.empty()) return;
    // The case names the level each row was selected for, as the database
    // compares it; the levels are distinct, so at most one branch matches.
    CSqlText sql(kSqlQueryBufferSize);
    sql.Append("select case");
    for (int level : levels) sql.Append(" when F0101_PTZPLEVEL=").AppendInt(level).Append(" then ").AppendInt(level);
    sql.Append(" end,F5016_NO,F5012_NO from ").Append(SqlTable3("TB5016_CCTVCURINFO").c_str());
    // the first row of a level is its lowest-numbered one, as the single query reads it
    sql.Append(" where F0101_PTZPLEVEL in ").AppendIntList(levels).Append(" order by F5016_NO");
    CModelQuery query(sql);
    if (!query.Ran()) return;
    std::map<int, Entry<CurrentLayoutRow>> read;
    for (int level : levels) read[level];
    const bool matched = FirstRowOfEachKey(
        query, &read, [&query](int r) { return query.Number(r, 0); },
        [&query](int r, CurrentLayoutRow& row) {
            row.no = query.Number(r, 1);
            row.monitorNo = query.Number(r, 2);
        });
    if (matched) Merge(&m_currentLayouts, &read);
}

std::vector<std::string> CModelLookAhead::LayoutCameraCodes() const {
    std::vector<std::string> codes;
    for (const auto& item : m_layouts) {
        if (!item.second.found) continue;
        for (const std::string& camera : item.second.row.camera) {
            char code[sizeof CameraInfo().pointCode];
            CopyText(code, camera.c_str());
            if (code[0] != '\0') codes.push_back(code);
        }
    }
    return codes;
}

std::vector<int> CModelLookAhead::CurrentLayoutNumbers() const {
    std::vector<int> numbers;
    for (const auto& item : m_currentLayouts) {
        if (item.second.found) numbers.push_back(item.second.row.monitorNo);
    }
    return numbers;
}

bool CModelLookAhead::FindPoint(const std::string& code, const PointRow** held) const {
    auto it = m_points.find(code);
    if (it == m_points.end()) return false;
    *held = it->second.any ? &it->second.first : nullptr;
    return true;
}

bool CModelLookAhead::FindCameraPoint(const std::string& code, const PointRow** held) const {
    auto it = m_points.find(code);
    if (it == m_points.end()) return false;
    const PointEntry& entry = it->second;
    *held = !entry.camera ? nullptr : (entry.cameraIsFirst ? &entry.first : &entry.firstCamera);
    return true;
}

bool CModelLookAhead::FindDevice(int devType, const std::string& code, const std::string** held) const {
    auto ofType = m_devices.find(devType);
    if (ofType == m_devices.end()) return false;
    auto it = ofType->second.find(code);
    if (it == ofType->second.end()) return false;
    *held = it->second.found ? &it->second.row : nullptr;
    return true;
}

bool CModelLookAhead::FindLayout(int no, LayoutRow* row, bool* found) const {
    return Held(m_layouts, no, row, found);
}

bool CModelLookAhead::FindCurrentLayout(int ptzLevel, CurrentLayoutRow* row, bool* found) const {
    return Held(m_currentLayouts, ptzLevel, row, found);
}

CLookAheadScope::CLookAheadScope(CCctvPlugIn& plugin, const CModelLookAhead& lookAhead)
    : m_plugin(plugin), m_previous(plugin.m_lookAhead) {
    m_plugin.m_lookAhead = &lookAhead;
}

CLookAheadScope::~CLookAheadScope() { m_plugin.m_lookAhead = m_previous; }
