#include "modules/database/dbsqlite.h"

#include "modules/database/dbtext.h"

#include <sqlite3.h>

using kroDatabase::AppendXmlEscaped;
using kroDatabase::XmlEscapedLength;
using kroDatabase::Utf8OrEmpty;

DbSQLite::~DbSQLite()
{
    if (m_db)
        sqlite3_close(m_db);
}

bool DbSQLite::open(const std::string& path)
{
    if (m_db)
    {
        sqlite3_close(m_db);
        m_db = nullptr;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
    {
        // A handle that failed to open holds only its message; keep that, not the handle.
        m_lastError = db ? Utf8OrEmpty(sqlite3_errmsg(db)) : "out of memory";
        if (m_lastError.empty())
            m_lastError = "unable to open database file";
        sqlite3_close(db);
        return false;
    }
    m_db = db;
    m_lastError.clear();
    return true;
}

void DbSQLite::runQuery(const std::string& sql)
{
    if (!m_db)
        return;
    m_cells.clear();
    m_columnNames.clear();
    m_rows = 0;
    m_columns = 0;
    char** table = nullptr;
    int rows = 0, columns = 0;
    char* message = nullptr;
    const int rc = sqlite3_get_table(m_db, sql.c_str(), &table, &rows, &columns, &message);
    if (rc != SQLITE_OK)
    {
        m_lastError = message ? Utf8OrEmpty(message) : Utf8OrEmpty(sqlite3_errstr(rc));
        if (m_lastError.empty())
            m_lastError = "SQL error";
    }
    else
    {
        m_lastError.clear();
        m_rows = rows;
        m_columns = columns;
        if (table && columns > 0)
        {
            m_columnNames.reserve(columns);
            for (int c = 0; c < columns; ++c)
                m_columnNames.push_back(Utf8OrEmpty(table[c]));
            const size_t count = static_cast<size_t>(rows) * static_cast<size_t>(columns);
            m_cells.reserve(count);
            for (size_t i = 0; i < count; ++i)
                m_cells.push_back(Utf8OrEmpty(table[columns + i]));
        }
    }
    sqlite3_free_table(table);
    sqlite3_free(message);
}

void DbSQLite::close()
{
    if (m_db)
    {
        sqlite3_close(m_db);
        m_db = nullptr;
    }
    m_lastError.clear();
    m_rows = 0;
    m_columns = 0;
}

int32_t DbSQLite::getRecordCount() const
{
    return HasResult() ? static_cast<int32_t>(m_cells.size() / m_columns) : 0;
}

std::string DbSQLite::getField(int row, int column) const
{
    if (!HasResult() || row < 0 || row >= m_rows || column < 0 || column >= m_columns)
        return std::string();
    return m_cells[static_cast<size_t>(row) * m_columns + column];
}

std::vector<std::vector<std::string>> DbSQLite::getData() const
{
    std::vector<std::vector<std::string>> rows;
    if (!HasResult())
        return rows;
    rows.reserve(m_cells.size() / m_columns);
    for (size_t i = 0; i < m_cells.size(); i += m_columns)
        rows.emplace_back(m_cells.begin() + i, m_cells.begin() + i + m_columns);
    return rows;
}

std::string DbSQLite::getXML() const
{
    if (!HasResult())
        return std::string();
    static const char kStart[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dataroot>\n";
    static const char kRowStart[] = "   <wyddata>\n";
    static const char kRowEnd[] = "   </wyddata>\n";
    static const char kEnd[] = "</dataroot>";
    // One allocation for the whole text: results run to many megabytes.
    size_t namesPerRow = 0;
    for (const std::string& name : m_columnNames)
        namesPerRow += 2 * XmlEscapedLength(name) + 12; // "      <" ">" "</" ">\n"
    const size_t rows = m_cells.size() / m_columns;
    size_t length = sizeof kStart - 1 + sizeof kEnd - 1 + rows * (sizeof kRowStart - 1 + sizeof kRowEnd - 1 + namesPerRow);
    for (const std::string& cell : m_cells)
        length += XmlEscapedLength(cell);

    std::string xml;
    xml.reserve(length);
    xml += kStart;
    for (size_t i = 0; i < m_cells.size(); ++i)
    {
        const size_t column = i % m_columns;
        if (column == 0)
            xml += kRowStart;
        const std::string& name = m_columnNames[column];
        xml += "      <";
        AppendXmlEscaped(xml, name);
        xml += '>';
        AppendXmlEscaped(xml, m_cells[i]);
        xml += "</";
        AppendXmlEscaped(xml, name);
        xml += ">\n";
        if (column + 1 == static_cast<size_t>(m_columns))
            xml += kRowEnd;
    }
    xml += kEnd;
    return xml;
}
