// One SQLite connection and the whole result of its last query as texts.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class DbSQLite
{
public:
    DbSQLite() = default;
    DbSQLite(const DbSQLite&) = delete;
    DbSQLite& operator=(const DbSQLite&) = delete;
    virtual ~DbSQLite();

    bool open(const std::string& path);
    void runQuery(const std::string& sql);
    void close();
    bool error() const { return !m_lastError.empty(); }
    std::string errorDetails() const { return m_lastError; }
    int32_t getRecordCount() const;
    std::string getField(int row, int column) const;
    std::vector<std::vector<std::string>> getData() const;
    std::string getXML() const;
    // The same text as a JSON string (quotes included) appended to out,
    // escaped while it is made.
    void getXMLJson(std::string& out) const;

    // Held by a command for its whole run: the main thread and the
    // asynchronous thread may both reach one object.
    std::mutex& busy() { return m_busy; }

private:
    bool HasResult() const { return m_db && !m_cells.empty() && m_columns > 0; }
    void ClearResult();
    // The rows of one statement added to the result; false with the error set when it fails.
    bool AddRows(sqlite3_stmt* statement);
    // A copy of the bytes that stays where it is until the result is cleared.
    std::string_view Keep(const char* bytes, size_t length);
    void WriteXml(std::string& out, bool asJson) const;

    sqlite3* m_db = nullptr;
    std::string m_lastError;
    // Views into the blocks: each cell is copied once, from SQLite into a block.
    // The blocks of one result are reused by the next, whose pages are then
    // already mapped; a cell larger than a block has one of its own.
    std::vector<std::string_view> m_cells;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::vector<std::unique_ptr<char[]>> m_largeCells;
    size_t m_blocksUsed = 0;
    char* m_blockNext = nullptr;
    size_t m_blockFree = 0;
    std::vector<std::string> m_columnNames;
    int32_t m_rows = 0;
    int32_t m_columns = 0;
    std::mutex m_busy;
};
