// One SQLite connection and the whole result of its last query as texts.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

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

    // Held by a command for its whole run: the main thread and the
    // asynchronous thread may both reach one object.
    std::mutex& busy() { return m_busy; }

private:
    bool HasResult() const { return m_db && !m_cells.empty() && m_columns > 0; }

    sqlite3* m_db = nullptr;
    std::string m_lastError;
    std::vector<std::string> m_cells;
    std::vector<std::string> m_columnNames;
    int32_t m_rows = 0;
    int32_t m_columns = 0;
    std::mutex m_busy;
};
