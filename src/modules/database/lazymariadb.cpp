// MariaDB's client library, loaded with the first connection (see lazylibrary.h).
#include "lazylibrary.h"
#include "modules/database/dbmysql.h"

#include <mysql.h>

#include <mutex>

namespace
{
// The set-up, the loaded test and the forwarding functions share this name, so they all refer to
// one library.
constexpr const char* kMariaDB = KRO_SONAME_MARIADB;

// The library's process-wide set-up is not thread-safe: once, before its first handle.
bool LibraryInit()
{
    // The flag is spent even when the set-up fails: ready then stays false and later calls return
    // false without another try.
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        // decltype takes only the signature and does not call the function of that name below. A
        // null pointer, when the symbol cannot be had, leaves ready false.
        if (auto* init = kroLazy::Resolve<decltype(mysql_server_init)>(kMariaDB, "mysql_server_init"))
            ready = init(0, nullptr, nullptr) == 0;
    });
    return ready;
}
} // namespace

// Asks only about the load state and does not go through mysql_init, so the set-up is not run by
// asking.
bool DbMySQL::IsClientLoaded() { return kroLazy::IsLoaded(kMariaDB); }

// Defined under the client library's own name and signature, as are the functions below, so
// callers use mysql.h as usual and their calls arrive here.
int STDCALL mysql_server_init(int argc, char** argv, char** groups)
{
    KRO_LAZY_FORWARD(kMariaDB, mysql_server_init, argc, argv, groups);
}

MYSQL* STDCALL mysql_init(MYSQL* mysql)
{
    // The set-up is checked here alone because the functions below work on a handle, or on a
    // result got from one. A failed set-up looks to the caller like any failed mysql_init: null.
    if (!LibraryInit())
        return nullptr;
    KRO_LAZY_FORWARD(kMariaDB, mysql_init, mysql);
}
int STDCALL mysql_options(MYSQL* mysql, enum mysql_option option, const void* arg)
{
    KRO_LAZY_FORWARD(kMariaDB, mysql_options, mysql, option, arg);
}
MYSQL* STDCALL mysql_real_connect(MYSQL* mysql, const char* host, const char* user, const char* passwd,
                                  const char* db, unsigned int port, const char* unix_socket,
                                  unsigned long clientflag)
{
    KRO_LAZY_FORWARD(kMariaDB, mysql_real_connect, mysql, host, user, passwd, db, port, unix_socket, clientflag);
}
void STDCALL mysql_close(MYSQL* sock) { KRO_LAZY_FORWARD(kMariaDB, mysql_close, sock); }
const char* STDCALL mysql_error(MYSQL* mysql) { KRO_LAZY_FORWARD(kMariaDB, mysql_error, mysql); }
char* STDCALL mysql_stat(MYSQL* mysql) { KRO_LAZY_FORWARD(kMariaDB, mysql_stat, mysql); }
// The length travels with the text, so a statement may contain NUL bytes.
int STDCALL mysql_real_query(MYSQL* mysql, const char* q, unsigned long length)
{
    KRO_LAZY_FORWARD(kMariaDB, mysql_real_query, mysql, q, length);
}
unsigned int STDCALL mysql_field_count(MYSQL* mysql) { KRO_LAZY_FORWARD(kMariaDB, mysql_field_count, mysql); }
int STDCALL mysql_next_result(MYSQL* mysql) { KRO_LAZY_FORWARD(kMariaDB, mysql_next_result, mysql); }
my_ulonglong STDCALL mysql_insert_id(MYSQL* mysql) { KRO_LAZY_FORWARD(kMariaDB, mysql_insert_id, mysql); }

// A stored result belongs to the caller until mysql_free_result; both calls must reach the same
// library, which owns the memory.
MYSQL_RES* STDCALL mysql_store_result(MYSQL* mysql) { KRO_LAZY_FORWARD(kMariaDB, mysql_store_result, mysql); }
void STDCALL mysql_free_result(MYSQL_RES* result) { KRO_LAZY_FORWARD(kMariaDB, mysql_free_result, result); }
my_ulonglong STDCALL mysql_num_rows(MYSQL_RES* res) { KRO_LAZY_FORWARD(kMariaDB, mysql_num_rows, res); }
unsigned int STDCALL mysql_num_fields(MYSQL_RES* res) { KRO_LAZY_FORWARD(kMariaDB, mysql_num_fields, res); }
void STDCALL mysql_data_seek(MYSQL_RES* result, unsigned long long offset)
{
    KRO_LAZY_FORWARD(kMariaDB, mysql_data_seek, result, offset);
}
MYSQL_ROW STDCALL mysql_fetch_row(MYSQL_RES* result) { KRO_LAZY_FORWARD(kMariaDB, mysql_fetch_row, result); }
unsigned long* STDCALL mysql_fetch_lengths(MYSQL_RES* result)
{
    KRO_LAZY_FORWARD(kMariaDB, mysql_fetch_lengths, result);
}
