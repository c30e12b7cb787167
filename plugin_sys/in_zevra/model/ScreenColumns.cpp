// Column names of the eight screens of TB5012_CCTVMONITORINFO.
#include "plugin_sys/in_zevra/model/ScreenColumns.h"

// Supplies the column names of a monitor layout row, which MonitorLayoutColumnList flattens into a
// select list. Array order fixes the cell positions, so entry i must stay screen i + 1.
const ScreenColumnPair kScreenColumns[kScreenColumnCount] = {
    {"F5012_SCR1GROUPCODE", "F5012_SCR1CAMERACODE"}, {"F5012_SCR2GROUPCODE", "F5012_SCR2CAMERACODE"},
    {"F5012_SCR3GROUPCODE", "F5012_SCR3CAMERACODE"}, {"F5012_SCR4GROUPCODE", "F5012_SCR4CAMERACODE"},
    {"F5012_SCR5GROUPCODE", "F5012_SCR5CAMERACODE"}, {"F5012_SCR6GROUPCODE", "F5012_SCR6CAMERACODE"},
    {"F5012_SCR7GROUPCODE", "F5012_SCR7CAMERACODE"}, {"F5012_SCR8GROUPCODE", "F5012_SCR8CAMERACODE"},
};

const char kScreenCountColumn[] = "F5012_SCREENCOUNT";

std::string MonitorLayoutColumnList() {
    std::string list = kScreenCountColumn;
    // Pair i lands in columns 2i + 1 and 2i + 2, so the last pair fills 15 and 16.
    for (const ScreenColumnPair& pair : kScreenColumns) {
        list += ',';
        list += pair.group;
        list += ',';
        list += pair.camera;
    }
    return list;
}
