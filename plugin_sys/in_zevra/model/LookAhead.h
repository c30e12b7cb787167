// Rows that a loader reads ahead, many keys per statement, before it walks
// its items: camera points and device numbers by point code, monitor layouts
// by number and current layouts by PTZ level. The single-item lookups take
// their rows from here while a loader's look-ahead is active, so each item is
// filled, and logged, exactly as by its own query. A key whose statement
// failed is not held: its lookup then asks the database itself.
#pragma once

#include <map>
#include <memory_resource>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "plugin_sys/in_zevra/model/ScreenColumns.h"

// F1010_APPSYSID of the camera points.
enum { kCameraAppSysId = 10 };

// The TB4009_DIGPOINT columns the camera lookups read, as their queries read them.
struct PointRow {
    int aoj = 0;
    int appSysId = 0;
    int measTypeId = 0;
    int pointNo1 = 0;
    int bayAreaNo = 0;
    std::string desc;
    std::string groupCode;
};

// A TB5012_CCTVMONITORINFO row: the layout code and the screens' columns.
struct LayoutRow {
    int screenCount = 0;
    std::string group[kScreenColumnCount];
    std::string camera[kScreenColumnCount];
};

// A TB5016_CCTVCURINFO row.
struct CurrentLayoutRow {
    int no = 0;
    int monitorNo = 0;
};

class CModelLookAhead {
public:
    // Point rows of the codes (any system) and their device rows of the type.
    void ReadCameras(const std::vector<std::string>& codes, int devType);
    // Device rows of the type alone.
    void ReadDevices(const std::vector<std::string>& codes, int devType);
    void ReadLayouts(const std::vector<int>& numbers);
    void ReadCurrentLayouts(const std::vector<int>& ptzLevels);

    // The non-empty camera codes of the layouts read, cut to a camera field.
    std::vector<std::string> LayoutCameraCodes() const;
    // The layout numbers of the current layouts read.
    std::vector<int> CurrentLayoutNumbers() const;

    // Each Find gives false when the key was not read ahead; otherwise true.
    // The point and device finds then set *held to the key's first row, held
    // here while the look-ahead lives, or to null when the key has no row;
    // the others tell in *found whether the key has a row and copy it to *row.
    bool FindPoint(const std::string& code, const PointRow** held) const;
    // The first row of the code among those of the camera system.
    bool FindCameraPoint(const std::string& code, const PointRow** held) const;
    bool FindDevice(int devType, const std::string& code, const std::string** held) const;
    bool FindLayout(int no, LayoutRow* row, bool* found) const;
    bool FindCurrentLayout(int ptzLevel, CurrentLayoutRow* row, bool* found) const;

private:
    struct PointEntry {
        bool any = false;
        bool camera = false;
        bool cameraIsFirst = false;  // the first row is of the camera system
        PointRow first;              // the first row of the code
        PointRow firstCamera;        // the first row of the camera system, when not the first
    };
    template <typename Row>
    struct Entry {
        bool found = false;
        Row row;
    };
    // Find in one of the maps: false when the key is not there.
    template <typename Map, typename Key, typename Row>
    static bool Held(const Map& map, const Key& key, Row* row, bool* found) {
        auto it = map.find(key);
        if (it == map.end()) return false;
        *found = it->second.found;
        if (*found) *row = it->second.row;
        return true;
    }

    void ReadCameraChunk(const std::vector<std::string>& codes, int devType);
    void ReadDeviceChunk(const std::vector<std::string>& codes, int devType);
    void ReadLayoutChunk(const std::vector<int>& numbers);

    // A block of memory of the thread, lent to one look-ahead at a time and
    // kept for the next, so the arena below does not take fresh pages from
    // the system for each loader; none when another look-ahead holds it.
    class CLentBlock {
    public:
        CLentBlock();
        ~CLentBlock();
        CLentBlock(const CLentBlock&) = delete;
        CLentBlock& operator=(const CLentBlock&) = delete;
        std::pmr::monotonic_buffer_resource MakeArena() const;

    private:
        void* m_data = nullptr;
        size_t m_size = 0;
    };

    using PointMap = std::pmr::unordered_map<std::string, PointEntry>;
    using DeviceMap = std::pmr::unordered_map<std::string, Entry<std::string>>;
    // The nodes of the maps by code come from one arena, starting in the
    // lent block, and go with the look-ahead all at once: a large group's
    // rows cost no allocation each.
    CLentBlock m_block;
    std::pmr::monotonic_buffer_resource m_arena{m_block.MakeArena()};
    PointMap m_points{&m_arena};
    std::pmr::map<int, DeviceMap> m_devices{&m_arena};  // by type
    std::map<int, Entry<LayoutRow>> m_layouts;
    std::map<int, Entry<CurrentLayoutRow>> m_currentLayouts;
};

class CCctvPlugIn;

// Makes a look-ahead the plug-in's source of rows for the scope's life.
class CLookAheadScope {
public:
    CLookAheadScope(CCctvPlugIn& plugin, const CModelLookAhead& lookAhead);
    ~CLookAheadScope();
    CLookAheadScope(const CLookAheadScope&) = delete;
    CLookAheadScope& operator=(const CLookAheadScope&) = delete;

private:
    CCctvPlugIn& m_plugin;
    const CModelLookAhead* m_previous;
};
