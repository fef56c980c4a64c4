#include "modules/database/dbmysql.h"

#include "modules/database/dbtext.h"

#include <mysql.h>

using kroDatabase::Utf8OrEmpty;

namespace
{
const unsigned long kCompress = 32; // CLIENT_COMPRESS

std::string Cell(const char* value, unsigned long length)
{
    return value ? Utf8OrEmpty(value, length) : std::string("NULL");
}
} // namespace

DbMySQL::~DbMySQL() { close(); }

bool DbMySQL::connect(const std::string& host, long port, bool compress, const std::string& user,
                      const std::string& password, const std::string& database)
{
    close();
    m_connection = mysql_init(nullptr);
    if (!m_connection)
    {
        m_lastError = IsClientLoaded() ? "out of memory" : "MySQL client library not available";
        return false;
    }
    // Texts cross as UTF-8 whatever the server's default, and the server may
    // not make the client send local files.
    mysql_options(m_connection, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    unsigned int localInfile = 0;
    mysql_options(m_connection, MYSQL_OPT_LOCAL_INFILE, &localInfile);
    if (mysql_real_connect(m_connection, host.c_str(), user.c_str(), password.c_str(), database.c_str(),
                           static_cast<unsigned int>(port), nullptr, compress ? kCompress : 0))
    {
        m_lastError.clear();
        m_connected = true;
    }
    else
    {
        m_lastError = Utf8OrEmpty(mysql_error(m_connection));
        mysql_close(m_connection);
        m_connection = nullptr;
        m_connected = false;
    }
    return m_connected;
}

bool DbMySQL::runQuery(const std::string& sql)
{
    if (!m_connected)
        return false;
    FreeResult();
    m_lastError.clear();
    if (mysql_real_query(m_connection, sql.data(), sql.size()) != 0)
    {
        m_lastError = Utf8OrEmpty(mysql_error(m_connection));
        return false;
    }
    m_result = mysql_store_result(m_connection);
    if (!m_result && mysql_field_count(m_connection) != 0)
    {
        m_lastError = Utf8OrEmpty(mysql_error(m_connection));
        return false;
    }
    // A procedure call sends further result sets (at least its own status)
    // after the first; they must be read off the connection, or it takes no
    // other statement. The first set is the one kept.
    int more;
    while ((more = mysql_next_result(m_connection)) == 0)
        if (MYSQL_RES* extra = mysql_store_result(m_connection))
            mysql_free_result(extra);
    if (more > 0)
    {
        m_lastError = Utf8OrEmpty(mysql_error(m_connection));
        FreeResult();
        return false;
    }
    return true;
}

void DbMySQL::close()
{
    FreeResult();
    if (m_connection)
    {
        mysql_close(m_connection);
        m_connection = nullptr;
    }
    m_connected = false;
    m_lastError.clear();
}

std::string DbMySQL::getStatus()
{
    if (!m_connected)
        return std::string();
    return Utf8OrEmpty(mysql_stat(m_connection));
}

int32_t DbMySQL::getRecordCount() const
{
    return m_connected && m_result ? static_cast<int32_t>(mysql_num_rows(m_result)) : 0;
}

int32_t DbMySQL::getLastInsertedId() const
{
    return m_connected ? static_cast<int32_t>(mysql_insert_id(m_connection)) : 0;
}

bool DbMySQL::HasRows() const { return m_connected && m_result && mysql_num_rows(m_result) > 0; }

std::string DbMySQL::getField(int row, int column)
{
    if (!HasRows() || row < 0 || static_cast<my_ulonglong>(row) >= mysql_num_rows(m_result) || column < 0 ||
        static_cast<unsigned int>(column) >= mysql_num_fields(m_result))
        return std::string();
    // Seeking a stored result walks its rows from the first, as a rewind and fetch would.
    mysql_data_seek(m_result, static_cast<my_ulonglong>(row));
    MYSQL_ROW values = mysql_fetch_row(m_result);
    const unsigned long* lengths = mysql_fetch_lengths(m_result);
    if (!values || !lengths)
        return std::string();
    return Cell(values[column], lengths[column]);
}

std::vector<std::vector<std::string>> DbMySQL::getData()
{
    std::vector<std::vector<std::string>> rows;
    if (!HasRows())
        return rows;
    const unsigned int fields = mysql_num_fields(m_result);
    mysql_data_seek(m_result, 0);
    rows.reserve(mysql_num_rows(m_result));
    while (MYSQL_ROW values = mysql_fetch_row(m_result))
    {
        const unsigned long* lengths = mysql_fetch_lengths(m_result);
        std::vector<std::string> row;
        row.reserve(fields);
        for (unsigned int c = 0; c < fields; ++c)
            row.push_back(Cell(values[c], lengths ? lengths[c] : 0));
        rows.push_back(std::move(row));
    }
    return rows;
}

void DbMySQL::FreeResult()
{
    if (m_result)
    {
        mysql_free_result(m_result);
        m_result = nullptr;
    }
}
