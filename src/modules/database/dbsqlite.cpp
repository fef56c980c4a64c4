#include "modules/database/dbsqlite.h"

#include "modules/database/dbtext.h"

#include "sdk.h"

#include <sqlite3.h>

#include <cstring>

using kroDatabase::AppendXmlEscaped;
using kroDatabase::IsUtf8;
using kroDatabase::AppendXmlJsonEscaped;
using kroDatabase::XmlEscapedLength;
using kroDatabase::XmlJsonEscapedLength;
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

namespace
{
const size_t kBlockSize = size_t(1) << 20;
} // namespace

void DbSQLite::ClearResult()
{
    m_cells.clear();
    m_columnNames.clear();
    m_largeCells.clear();
    m_blocksUsed = 0;
    m_blockNext = nullptr;
    m_blockFree = 0;
    m_rows = 0;
    m_columns = 0;
}

std::string_view DbSQLite::Keep(const char* bytes, size_t length)
{
    if (length == 0)
        return std::string_view("", 0);
    if (length > kBlockSize)
    {
        m_largeCells.push_back(std::unique_ptr<char[]>(new char[length]));
        std::memcpy(m_largeCells.back().get(), bytes, length);
        return std::string_view(m_largeCells.back().get(), length);
    }
    if (length > m_blockFree)
    {
        if (m_blocksUsed == m_blocks.size())
            m_blocks.push_back(std::unique_ptr<char[]>(new char[kBlockSize]));
        m_blockNext = m_blocks[m_blocksUsed++].get();
        m_blockFree = kBlockSize;
    }
    std::memcpy(m_blockNext, bytes, length);
    const std::string_view kept(m_blockNext, length);
    m_blockNext += length;
    m_blockFree -= length;
    return kept;
}

void DbSQLite::runQuery(const std::string& sql)
{
    if (!m_db)
        return;
    ClearResult();
    m_lastError.clear();
    // Each statement of the text in turn, its rows after those of the ones before.
    const char* next = sql.c_str();
    bool ok = true;
    while (ok && *next)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, next, -1, &statement, &next) != SQLITE_OK)
        {
            m_lastError = Utf8OrEmpty(sqlite3_errmsg(m_db));
            ok = false;
        }
        else if (statement) // none for a text of white space or comments
            ok = AddRows(statement);
    }
    if (!ok)
    {
        // A text that fails anywhere leaves no result, not even the rows before the failure.
        ClearResult();
        if (m_lastError.empty())
            m_lastError = "SQL error";
    }
    // Blocks the earlier result needed and this one does not.
    m_blocks.resize(m_blocksUsed);
}

bool DbSQLite::AddRows(sqlite3_stmt* statement)
{
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
    {
        const int columns = sqlite3_column_count(statement);
        if (m_rows == 0)
        {
            // The names come from the first statement that gives a row.
            m_columns = columns;
            m_columnNames.reserve(columns);
            for (int c = 0; c < columns; ++c)
                m_columnNames.push_back(Utf8OrEmpty(sqlite3_column_name(statement, c)));
        }
        else if (columns != m_columns)
        {
            sqlite3_finalize(statement);
            m_lastError = "sqlite3_get_table() called with two or more incompatible queries";
            return false;
        }
        for (int c = 0; c < columns; ++c)
        {
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
            if (!text && sqlite3_column_type(statement, c) != SQLITE_NULL)
            {
                sqlite3_finalize(statement);
                m_lastError = "out of memory";
                return false;
            }
            // A cell ends at its first NUL, and bytes that are no UTF-8 read as empty; NULL does too.
            const size_t length = text ? std::strlen(text) : 0;
            m_cells.push_back(IsUtf8(text, length) ? Keep(text, length) : std::string_view("", 0));
        }
        ++m_rows;
    }
    if (sqlite3_finalize(statement) == SQLITE_OK && rc == SQLITE_DONE)
        return true;
    m_lastError = Utf8OrEmpty(sqlite3_errmsg(m_db));
    return false;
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
    return std::string(m_cells[static_cast<size_t>(row) * m_columns + column]);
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
    std::string xml;
    WriteXml(xml, false);
    return xml;
}

void DbSQLite::getXMLJson(std::string& out) const { WriteXml(out, true); }

void DbSQLite::WriteXml(std::string& out, bool asJson) const
{
    if (!HasResult())
    {
        if (asJson)
            out += "\"\"";
        return;
    }
    const auto escape = asJson ? AppendXmlJsonEscaped : AppendXmlEscaped;
    const auto escapedLength = asJson ? XmlJsonEscapedLength : XmlEscapedLength;
    // The fixed pieces in their final form: as they are, or escaped for JSON.
    const auto fixed = [asJson](std::string_view text)
    {
        std::string piece;
        asJson ? kroJsonAppendEscaped(piece, text) : void(piece.append(text));
        return piece;
    };
    const std::string start = fixed("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dataroot>\n");
    const std::string rowStart = fixed("   <wyddata>\n"), rowEnd = fixed("   </wyddata>\n"), end = fixed("</dataroot>");
    std::vector<std::string> open, close;
    for (const std::string& name : m_columnNames)
    {
        std::string xmlName;
        AppendXmlEscaped(xmlName, name);
        open.push_back(fixed("      <" + xmlName + ">"));
        close.push_back(fixed("</" + xmlName + ">\n"));
    }
    // One allocation for the whole text: results run to many megabytes.
    size_t namesPerRow = 0;
    for (size_t c = 0; c < open.size(); ++c)
        namesPerRow += open[c].size() + close[c].size();
    const size_t rows = m_cells.size() / m_columns;
    size_t length = out.size() + start.size() + end.size() + 2 + rows * (rowStart.size() + rowEnd.size() + namesPerRow);
    for (std::string_view cell : m_cells)
        length += escapedLength(cell);

    out.reserve(length);
    if (asJson)
        out += '"';
    out += start;
    for (size_t i = 0; i < m_cells.size(); ++i)
    {
        const size_t column = i % m_columns;
        if (column == 0)
            out += rowStart;
        out += open[column];
        escape(out, m_cells[i]);
        out += close[column];
        if (column + 1 == static_cast<size_t>(m_columns))
            out += rowEnd;
    }
    out += end;
    if (asJson)
        out += '"';
}
