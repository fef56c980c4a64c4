/*
 * Makes the SQLite and MySQL objects callable as commands. A command's first argument is an id;
 * Locked finds the object in its table, takes the object's mutex and runs the operation, whose
 * result a Reply overload turns into a kroVariant. Templates build most handlers from a table and
 * a member function, while connecting to MySQL and fetching XML have handlers written out.
 * kCommands ties the names to the handlers and is registered by Initialise; Shutdown empties both
 * tables.
 */
#include "modules/database/krodatabase.h"

#include "commandtable.h"
#include "modules/database/dbmysql.h"
#include "modules/database/dbsqlite.h"
#include "modules/database/dbtext.h"
#include "objecttable.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <strings.h>
#include <type_traits>

namespace kroDatabase
{
namespace
{
// Declared ahead because g_module stores both addresses, while their bodies need kCommands, which
// comes after the handlers.
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

// The tables have static storage, which lets the handler templates take them as reference
// arguments.
ObjectTable<DbSQLite> g_mSQLite;
ObjectTable<DbMySQL> g_mMySQL;

// Null is tested before the string is asked for. A null value and one that is not valid UTF-8 both
// come out as empty text, so an operation cannot tell them apart.
std::string Text(kroVariant value)
{
    return Utf8OrEmpty(kroVariantIsNull(value) ? nullptr : kroVariantGetString(value));
}

// The overload follows from the operation's return type. Do not pass a bare const char*: C++
// prefers its conversion to bool over the one to std::string, so the reply would be a boolean.
kroVariant Reply(bool value) { return kroVariantNewBoolean(value); }
kroVariant Reply(int32_t value) { return kroVariantNewInt(value); }
// Only the pointer is handed on, without a length, so text holding a NUL byte ends there.
kroVariant Reply(const std::string& text) { return kroVariantNewString(text.c_str()); }
kroVariant Reply(const std::vector<std::vector<std::string>>& rows)
{
    // Gives an array of arrays, one inner array for each row with the cells in column order.
    // Without rows the reply is an empty array, not null.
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

// What an operation gives, as the reply; one that gives nothing answers 0.
template <class Operation> kroVariant Answer(Operation operation)
{
    // The choice is made while compiling. A void result could not be passed to Reply, so the call
    // and the reply have to be separate here.
    if constexpr (std::is_void_v<std::invoke_result_t<Operation>>)
    {
        operation();
        return Reply(0);
    }
    else
        return Reply(operation());
}

// body on the object the id names, while no other command uses that object.
template <class T, class Body>
kroVariant Locked(const ObjectTable<T>& table, kroVariant id, Body body)
{
    // The body returns a finished kroVariant, so the reply is built before the mutex is released
    // and no other command can replace the result halfway. The mutex is not recursive: a body that
    // calls Locked on its own object would deadlock.
    return With(table, id,
                [&](T& db)
                {
                    std::lock_guard<std::mutex> busy(db.busy());
                    return body(db);
                });
}

// A command whose operation takes nothing after the id.
template <auto& table, auto op> kroVariant Run(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    // op is a member function fixed at compile time, so each command gets a plain function of its
    // own that fits fnCommand_t. The argument count goes unread here, so the count in kCommands
    // must cover the indexes used.
    return Locked(table, argv[0], [](auto& db) { return Answer([&] { return (db.*op)(); }); });
}

// A command whose operation takes the text after the id (a path, a statement).
template <auto& table, auto op> kroVariant RunText(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    // The text is converted inside the call, while the object is already locked; the temporary
    // string lives until the operation returns.
    return Locked(table, argv[0],
                  [&](auto& db) { return Answer([&] { return (db.*op)(Text(argv[1])); }); });
}

// One cell of the last result, by row and column.
template <auto& table> kroVariant Field(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    // Needs three arguments: id, row and column. Both numbers go to getField as they come, so
    // range checks are left to it.
    return Locked(
        table, argv[0],
        [&](auto& db)
        { return Reply(db.getField(kroVariantGetInt(argv[1]), kroVariantGetInt(argv[2]))); });
}
} // namespace

// SQLite

kroVariant sqliteCreate(const vorn4CallInfo_t*, int, kroVariant*)
{
    // No lock is needed: the object is new and no other command has its id yet.
    return Created(g_mSQLite, std::make_shared<DbSQLite>());
}

// The reply is open's own bool.
constexpr fnCommand_t sqliteOpen = RunText<g_mSQLite, &DbSQLite::open>;

// The outcome is read with error and errorDetails.
constexpr fnCommand_t sqliteRunQuery = RunText<g_mSQLite, &DbSQLite::runQuery>;
// close returns nothing, so the reply is 0 and says nothing about success.
constexpr fnCommand_t sqliteClose = Run<g_mSQLite, &DbSQLite::close>;
// True while the object holds a non-empty error text, the same text that errorDetails returns.
// These are two commands, each with its own lock, so another thread's query may come between them.
constexpr fnCommand_t sqliteError = Run<g_mSQLite, &DbSQLite::error>;
constexpr fnCommand_t sqliteErrorDetails = Run<g_mSQLite, &DbSQLite::errorDetails>;
constexpr fnCommand_t sqliteGetRecordCount = Run<g_mSQLite, &DbSQLite::getRecordCount>;
constexpr fnCommand_t sqliteGetField = Field<g_mSQLite>;
// Copies the whole result into rows of strings and then into variants; getField is lighter when
// one cell is enough.
constexpr fnCommand_t sqliteGetData = Run<g_mSQLite, &DbSQLite::getData>;
// The XML text is written as its JSON reply at once.
kroVariant sqliteGetXML(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return Locked(g_mSQLite, argv[0],
                  [](DbSQLite& db)
                  {
                      // getXMLJson appends, so the text goes straight into the buffer from
                      // kroJsonBuffer, and the move hands it on without another copy. This avoids
                      // building the XML first and escaping it in a second pass.
                      std::string json = kroJsonBuffer();
                      db.getXMLJson(json);
                      return kroVariantNewStringJson(std::move(json));
                  });
}

// MySQL

kroVariant mysqlCreate(const vorn4CallInfo_t*, int, kroVariant*)
{
    return Created(g_mMySQL, std::make_shared<DbMySQL>());
}

// The port is a decimal text; compression is on only for "true" in any case.
kroVariant mysqlConnect(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return Locked(g_mMySQL, argv[0],
                  [&](DbMySQL& db)
                  {
                      // strtol reads the leading digits: "3306" gives 3306, "3306x" also gives
                      // 3306, and empty or non-numeric text gives 0.
                      const long port = std::strtol(Text(argv[2]).c_str(), nullptr, 10);
                      // "TRUE" and "True" turn compression on; "1", "yes" and a null argument
                      // leave it off.
                      const bool compress = strcasecmp(Text(argv[3]).c_str(), "true") == 0;
                      // Arguments 1 and 4 to 6 pass through Text in the order connect takes them.
                      // With the id, port and compression that makes the seven arguments listed in
                      // kCommands.
                      return Reply(db.connect(Text(argv[1]), port, compress, Text(argv[4]),
                                              Text(argv[5]), Text(argv[6])));
                  });
}

// The MySQL handlers use the same templates as the SQLite ones, so locking and text conversion are
// identical.
constexpr fnCommand_t mysqlRunQuery = RunText<g_mMySQL, &DbMySQL::runQuery>;
constexpr fnCommand_t mysqlClose = Run<g_mMySQL, &DbMySQL::close>;
constexpr fnCommand_t mysqlIsConnected = Run<g_mMySQL, &DbMySQL::isConnected>;
constexpr fnCommand_t mysqlGetStatus = Run<g_mMySQL, &DbMySQL::getStatus>;
constexpr fnCommand_t mysqlGetRecordCount = Run<g_mMySQL, &DbMySQL::getRecordCount>;
constexpr fnCommand_t mysqlGetLastInsertedId = Run<g_mMySQL, &DbMySQL::getLastInsertedId>;
constexpr fnCommand_t mysqlGetLastError = Run<g_mMySQL, &DbMySQL::getLastError>;
constexpr fnCommand_t mysqlGetField = Field<g_mMySQL>;
constexpr fnCommand_t mysqlGetData = Run<g_mMySQL, &DbMySQL::getData>;

namespace
{
// The generic kind and the two of another platform make nothing.
constexpr CommandEntry kCommands[] = {
    {"kro.Database.SQLite.create", sqliteCreate, 0, kNeutralMinusOne},
    {"kro.Database.SQLite.open", sqliteOpen, 2, kNeutralFalse, kIdFirst},
    {"kro.Database.SQLite.runQuery", sqliteRunQuery, 2, kNeutralZero, kIdFirst},
    {"kro.Database.SQLite.close", sqliteClose, 1, kNeutralZero, kIdFirst},
    {"kro.Database.SQLite.error", sqliteError, 1, kNeutralFalse, kIdFirst},
    {"kro.Database.SQLite.errorDetails", sqliteErrorDetails, 1, kNeutralText, kIdFirst},
    {"kro.Database.SQLite.getRecordCount", sqliteGetRecordCount, 1, kNeutralZero, kIdFirst},
    {"kro.Database.SQLite.getField", sqliteGetField, 3, kNeutralText, kIdFirst},
    {"kro.Database.SQLite.getData", sqliteGetData, 1, kNeutralArray, kIdFirst},
    {"kro.Database.SQLite.getXML", sqliteGetXML, 1, kNeutralText, kIdFirst},
    {"kro.Database.MySQL.create", mysqlCreate, 0, kNeutralMinusOne},
    {"kro.Database.MySQL.connect", mysqlConnect, 7, kNeutralFalse, kIdFirst},
    {"kro.Database.MySQL.runQuery", mysqlRunQuery, 2, kNeutralFalse, kIdFirst},
    {"kro.Database.MySQL.close", mysqlClose, 1, kNeutralZero, kIdFirst},
    {"kro.Database.MySQL.isConnected", mysqlIsConnected, 1, kNeutralFalse, kIdFirst},
    {"kro.Database.MySQL.getStatus", mysqlGetStatus, 1, kNeutralText, kIdFirst},
    {"kro.Database.MySQL.getRecordCount", mysqlGetRecordCount, 1, kNeutralZero, kIdFirst},
    {"kro.Database.MySQL.getLastInsertedId", mysqlGetLastInsertedId, 1, kNeutralZero, kIdFirst},
    {"kro.Database.MySQL.getLastError", mysqlGetLastError, 1, kNeutralText, kIdFirst},
    {"kro.Database.MySQL.getField", mysqlGetField, 3, kNeutralText, kIdFirst},
    {"kro.Database.MySQL.getData", mysqlGetData, 1, kNeutralArray, kIdFirst},
    {"kro.Database.create", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.Database.ADO.create", FixedAnswer, kAnyArgs, kNeutralMinusOne},
    {"kro.Database.MSAccess.create", FixedAnswer, kAnyArgs, kNeutralMinusOne},
};

bool Initialise()
{
    // The MySQL client library is set up with the first connection (lazymariadb.cpp).
    AddCommands<kCommands>(g_module);
    return true;
}

void Shutdown()
{
    // The module record is reset before the objects its commands work on are dropped.
    ModuleReset(g_module);
    g_mSQLite.Clear();
    g_mMySQL.Clear();
}
} // namespace

module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }
} // namespace kroDatabase
