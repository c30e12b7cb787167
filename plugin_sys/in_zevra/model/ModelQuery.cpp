// One loader query on its own CQX_DBOption, ended exactly once.
#include "plugin_sys/in_zevra/model/ModelQuery.h"

namespace {
// The fixed option of every select.
const int kSelectOption = 101;
}  // namespace

CModelQuery::CModelQuery(const CSqlText& sql) {
    if (!sql.ok()) return;
    m_ran = m_db.BeginSelectRcdSet(sql.c_str(), kSelectOption) == 1;
    m_open = true;
    int rows = m_db.GetRcdCount();
    m_rows = rows > 0 ? rows : 0;
}

const char* CModelQuery::Text(int row, int col) {
    if (!m_open) return "";
    const char* text = m_db.GetColVal(row, col, nullptr);
    return text == nullptr ? "" : text;
}

int CModelQuery::Number(int row, int col) { return m_open ? m_db.GetIntVal(row, col) : 0; }

void CModelQuery::End() {
    if (!m_open) return;
    m_db.EndSelectRcdSet();
    m_open = false;
    m_rows = 0;
}
