#include "modules/database/krodatabase.h"

#include "command.h"
#include "modules/database/dbmysql.h"
#include "modules/database/dbsqlite.h"
#include "modules/database/dbtext.h"

#include <mysql.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <strings.h>

namespace kroDatabase
{
namespace
{
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

std::mutex g_lock; // guards the counters and both maps
int32_t g_SQLiteId = 0;
int32_t g_MySQLId = 0;
std::map<int32_t, std::shared_ptr<DbSQLite>> g_mSQLite;
std::map<int32_t, std::shared_ptr<DbMySQL>> g_mMySQL;

kroVariant False() { return kroVariantNewBoolean(0); }
kroVariant Zero() { return kroVariantNewInt(0); }
kroVariant Empty() { return kroVariantNewString(""); }
kroVariant NoRows() { return kroVariantNewArray(); }

std::string Text(kroVariant value)
{
    return Utf8OrEmpty(kroVariantIsNull(value) ? nullptr : kroVariantGetString(value));
}

kroVariant Rows(const std::vector<std::vector<std::string>>& rows)
{
    kroVariant out = kroVariantNewArray();
    for (const auto& row : rows)
    {
        kroVariant cells = kroVariantNewArray();
        for (const auto& cell : row)
            kroVariantArrayAdd(cells, kroVariantNewString(cell.c_str()));
        kroVariantArrayAdd(out, cells);
    }
    return out;
}

template <class T> kroVariant Create(std::map<int32_t, std::shared_ptr<T>>& map, int32_t& counter, int argc)
{
    if (argc != 0)
        return kroVariantNewInt(-1);
    std::lock_guard<std::mutex> lock(g_lock);
    const int32_t id = counter++;
    map[id] = std::make_shared<T>();
    return kroVariantNewInt(id);
}

// Runs fn on the object that the first argument names when the count is
// right; otherwise answers the neutral result and does nothing.
template <class T, class Fn>
kroVariant On(std::map<int32_t, std::shared_ptr<T>>& map, int argc, kroVariant* argv, int count,
              kroVariant (*neutral)(), Fn fn)
{
    if (argc != count)
        return neutral();
    std::shared_ptr<T> object;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        auto it = map.find(kroVariantGetInt(argv[0]));
        if (it == map.end())
            return neutral();
        object = it->second;
    }
    std::lock_guard<std::mutex> busy(object->busy());
    return fn(*object);
}

template <class Fn> kroVariant OnSQLite(int argc, kroVariant* argv, int count, kroVariant (*neutral)(), Fn fn)
{
    return On(g_mSQLite, argc, argv, count, neutral, fn);
}

template <class Fn> kroVariant OnMySQL(int argc, kroVariant* argv, int count, kroVariant (*neutral)(), Fn fn)
{
    return On(g_mMySQL, argc, argv, count, neutral, fn);
}
} // namespace

// SQLite

kroVariant sqliteCreate(const vorn4CallInfo_t*, int argc, kroVariant*)
{
    return Create(g_mSQLite, g_SQLiteId, argc);
}

kroVariant sqliteOpen(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnSQLite(argc, argv, 2, False, [&](DbSQLite& db) { return kroVariantNewBoolean(db.open(Text(argv[1]))); });
}

kroVariant sqliteRunQuery(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnSQLite(argc, argv, 2, Zero,
                    [&](DbSQLite& db)
                    {
                        db.runQuery(Text(argv[1]));
                        return Zero();
                    });
}

kroVariant sqliteClose(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnSQLite(argc, argv, 1, Zero,
                    [](DbSQLite& db)
                    {
                        db.close();
                        return Zero();
                    });
}

kroVariant sqliteError(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnSQLite(argc, argv, 1, False, [](DbSQLite& db) { return kroVariantNewBoolean(db.error()); });
}

kroVariant sqliteErrorDetails(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnSQLite(argc, argv, 1, Empty, [](DbSQLite& db) { return kroVariantNewString(db.errorDetails().c_str()); });
}

kroVariant sqliteGetRecordCount(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnSQLite(argc, argv, 1, Zero, [](DbSQLite& db) { return kroVariantNewInt(db.getRecordCount()); });
}

kroVariant sqliteGetField(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnSQLite(argc, argv, 3, Empty,
                    [&](DbSQLite& db)
                    {
                        return kroVariantNewString(
                            db.getField(kroVariantGetInt(argv[1]), kroVariantGetInt(argv[2])).c_str());
                    });
}

kroVariant sqliteGetData(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnSQLite(argc, argv, 1, NoRows, [](DbSQLite& db) { return Rows(db.getData()); });
}

kroVariant sqliteGetXML(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnSQLite(argc, argv, 1, Empty, [](DbSQLite& db) { return kroVariantNewString(db.getXML().c_str()); });
}

// MySQL

kroVariant mysqlCreate(const vorn4CallInfo_t*, int argc, kroVariant*) { return Create(g_mMySQL, g_MySQLId, argc); }

kroVariant mysqlConnect(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnMySQL(argc, argv, 7, False,
                   [&](DbMySQL& db)
                   {
                       const long port = std::strtol(Text(argv[2]).c_str(), nullptr, 10);
                       const bool compress = strcasecmp(Text(argv[3]).c_str(), "true") == 0;
                       return kroVariantNewBoolean(
                           db.connect(Text(argv[1]), port, compress, Text(argv[4]), Text(argv[5]), Text(argv[6])));
                   });
}

kroVariant mysqlRunQuery(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnMySQL(argc, argv, 2, False, [&](DbMySQL& db) { return kroVariantNewBoolean(db.runQuery(Text(argv[1]))); });
}

kroVariant mysqlClose(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnMySQL(argc, argv, 1, Zero,
                   [](DbMySQL& db)
                   {
                       db.close();
                       return Zero();
                   });
}

kroVariant mysqlIsConnected(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnMySQL(argc, argv, 1, False, [](DbMySQL& db) { return kroVariantNewBoolean(db.isConnected()); });
}

kroVariant mysqlGetStatus(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnMySQL(argc, argv, 1, Empty, [](DbMySQL& db) { return kroVariantNewString(db.getStatus().c_str()); });
}

kroVariant mysqlGetRecordCount(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnMySQL(argc, argv, 1, Zero, [](DbMySQL& db) { return kroVariantNewInt(db.getRecordCount()); });
}

kroVariant mysqlGetLastInsertedId(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnMySQL(argc, argv, 1, Zero, [](DbMySQL& db) { return kroVariantNewInt(db.getLastInsertedId()); });
}

kroVariant mysqlGetLastError(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnMySQL(argc, argv, 1, Empty, [](DbMySQL& db) { return kroVariantNewString(db.getLastError().c_str()); });
}

kroVariant mysqlGetField(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnMySQL(argc, argv, 3, Empty,
                   [&](DbMySQL& db)
                   {
                       return kroVariantNewString(
                           db.getField(kroVariantGetInt(argv[1]), kroVariantGetInt(argv[2])).c_str());
                   });
}

kroVariant mysqlGetData(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    return OnMySQL(argc, argv, 1, NoRows, [](DbMySQL& db) { return Rows(db.getData()); });
}

// The other kinds make nothing.

kroVariant create(const vorn4CallInfo_t*, int, kroVariant*) { return kroVariantNewInt(0); }
kroVariant adoCreate(const vorn4CallInfo_t*, int, kroVariant*) { return kroVariantNewInt(-1); }
kroVariant msAccessCreate(const vorn4CallInfo_t*, int, kroVariant*) { return kroVariantNewInt(-1); }

namespace
{
const command_t g_commands[] = {
    {"kro.Database.SQLite.create", sqliteCreate, ProxyCallback},
    {"kro.Database.SQLite.open", sqliteOpen, ProxyCallback},
    {"kro.Database.SQLite.runQuery", sqliteRunQuery, ProxyCallback},
    {"kro.Database.SQLite.close", sqliteClose, ProxyCallback},
    {"kro.Database.SQLite.error", sqliteError, ProxyCallback},
    {"kro.Database.SQLite.errorDetails", sqliteErrorDetails, ProxyCallback},
    {"kro.Database.SQLite.getRecordCount", sqliteGetRecordCount, ProxyCallback},
    {"kro.Database.SQLite.getField", sqliteGetField, ProxyCallback},
    {"kro.Database.SQLite.getData", sqliteGetData, ProxyCallback},
    {"kro.Database.SQLite.getXML", sqliteGetXML, ProxyCallback},
    {"kro.Database.MySQL.create", mysqlCreate, ProxyCallback},
    {"kro.Database.MySQL.connect", mysqlConnect, ProxyCallback},
    {"kro.Database.MySQL.runQuery", mysqlRunQuery, ProxyCallback},
    {"kro.Database.MySQL.close", mysqlClose, ProxyCallback},
    {"kro.Database.MySQL.isConnected", mysqlIsConnected, ProxyCallback},
    {"kro.Database.MySQL.getStatus", mysqlGetStatus, ProxyCallback},
    {"kro.Database.MySQL.getRecordCount", mysqlGetRecordCount, ProxyCallback},
    {"kro.Database.MySQL.getLastInsertedId", mysqlGetLastInsertedId, ProxyCallback},
    {"kro.Database.MySQL.getLastError", mysqlGetLastError, ProxyCallback},
    {"kro.Database.MySQL.getField", mysqlGetField, ProxyCallback},
    {"kro.Database.MySQL.getData", mysqlGetData, ProxyCallback},
    {"kro.Database.create", create, ProxyCallback},
    {"kro.Database.ADO.create", adoCreate, ProxyCallback},
    {"kro.Database.MSAccess.create", msAccessCreate, ProxyCallback},
};

bool Initialise()
{
    // The client library's global set-up is not thread-safe; do it before any command runs.
    if (mysql_library_init(0, nullptr, nullptr) != 0)
        return false;
    for (const command_t& c : g_commands)
        ModuleAddCommand(g_module, c.strName, c.fnCommand, c.fnProxy);
    return true;
}

void Shutdown()
{
    ModuleReset(g_module);
    std::lock_guard<std::mutex> lock(g_lock);
    g_mSQLite.clear();
    g_mMySQL.clear();
    g_SQLiteId = 0;
    g_MySQLId = 0;
}
} // namespace

module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }
} // namespace kroDatabase
