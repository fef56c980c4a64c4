// One MySQL connection (MariaDB Connector/C) and the stored result of its last query.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

typedef struct st_mysql MYSQL;
typedef struct st_mysql_res MYSQL_RES;

class DbMySQL
{
public:
    DbMySQL() = default;
    DbMySQL(const DbMySQL&) = delete;
    DbMySQL& operator=(const DbMySQL&) = delete;
    virtual ~DbMySQL();

    bool connect(const std::string& host, long port, bool compress, const std::string& user,
                 const std::string& password, const std::string& database);
    bool runQuery(const std::string& sql);
    void close();
    bool isConnected() const { return m_connected; }
    std::string getStatus();
    int32_t getRecordCount() const;
    int32_t getLastInsertedId() const;
    std::string getLastError() const { return m_lastError; }
    std::string getField(int row, int column);
    std::vector<std::vector<std::string>> getData();

    // True once the client library has been loaded (by the first connection).
    static bool IsClientLoaded();

    // Held by a command for its whole run (see DbSQLite::busy).
    std::mutex& busy() { return m_busy; }

private:
    void FreeResult();
    bool HasRows() const;

    MYSQL* m_connection = nullptr;
    MYSQL_RES* m_result = nullptr;
    bool m_connected = false;
    std::string m_lastError;
    std::mutex m_busy;
};
