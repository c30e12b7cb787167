// Favorites: cameras saved under a description (TB5015_CCTVFAV rows) and the
// favorites list, which changes only after the database did.
#include <iterator>

#include "platform/QxDbOption.h"
#include "plugin_sys/in_zevra/TextCopy.h"
#include "plugin_sys/in_zevra/layout/LayoutSql.h"
#include "plugin_sys/in_zevra/log/DebugLog.h"
#include "plugin_sys/in_zevra/zevraplug.h"

int CCctvPlugIn::Add_Favorite(FavoriteInfo* fav) {
    if (fav == nullptr) return 0;
    FavoriteInfo copy;
    Copy(copy, *fav);

    CQX_DBOption db;
    int key = 0;
    CSqlText sql = SqlInsertFavorite(copy.slot.camera.pointCode, copy.desc, m_ptzLevel);
    if (RunInsert(db, sql, "F5015_NO", &key) != 1 || key <= 0) return 0;

    copy.no = key;
    m_favorites.push_back(copy);
    fav->no = key;
    return 1;
}

int CCctvPlugIn::Update_Favorite(const FavoriteInfo* fav) {
    if (fav == nullptr || fav->desc[0] == '\0') return 0;
    for (FavoriteInfo& element : m_favorites) {
        if (element.no != fav->no) continue;
        FavoriteInfo copy;
        Copy(copy, *fav);
        CSqlText sql = SqlRenameFavorite(copy.no, copy.desc);
        CQX_DBOption db;
        if (RunCommand(db, sql) != 1) {
            LogLevel3(log(), "Update_Favorite return Error. %s", sql.c_str());
            return 0;
        }
        CopyText(element.desc, copy.desc);
        return 1;
    }
    return 1;  // a number that no favorite has is not an error
}

int CCctvPlugIn::Remove_Favorite(int index) {
    if (index < 0 || static_cast<size_t>(index) >= m_favorites.size()) return 0;
    auto element = std::next(m_favorites.begin(), index);

    CQX_DBOption db;
    int result = RunCommand(db, SqlDeleteFavorite(element->no));
    if (result < 0) {
        // kept, so that the list and the table stay alike
        LogLevel1(log(), "[Remove_Favorite] >>> failed to dboption.ExecuteCmd, err = %d", result);
        return 0;
    }
    m_favorites.erase(element);
    return 1;
}
