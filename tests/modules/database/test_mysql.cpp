// Against the MariaDB server that the test script starts on 127.0.0.1.
#include "dbcalls.h"

#include "modules/database/krodatabase.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Runs the MySQL commands against a live server whose address and login come from environment
// variables; without a port the tests are skipped. Each test creates an object, connects it and
// passes its id to later calls, which answer in JSON text. Result, last error and last inserted id
// belong to that object, so the order of calls within a test matters. Tables are temporary: they
// vanish with their connection, so tests can reuse the name t.
const std::string kSQL = "kro.Database.MySQL.";

// An unset variable reads as an empty string, because a std::string must not be built from a null
// pointer.
std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

class MySQLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running.
        if (Env("KRO_MYSQL_PORT").empty())
            GTEST_SKIP() << "KRO_MYSQL_PORT is not set (scripts/test starts the server)";
    }

    std::string Call(const std::string& command, const std::vector<std::string>& args = {})
    {
        return h.Call(Cmd(kSQL + command, args));
    }
    // The id goes in as it is, since create's reply is already JSON text, while the other values
    // are quoted by Q. Password and port are parameters so that a test can make the connection
    // fail in a chosen way.
    std::string Connect(const std::string& id, const std::string& compress = "false",
                        const std::string& password = Env("KRO_MYSQL_PASSWORD"),
                        const std::string& port = Env("KRO_MYSQL_PORT"))
    {
        return Call("connect", {id, Q(Env("KRO_MYSQL_HOST")), Q(port), Q(compress), Q(Env("KRO_MYSQL_USER")),
                                Q(password), Q(Env("KRO_MYSQL_DB"))});
    }
    // A new connected object.
    std::string Connected(const std::string& compress = "false")
    {
        std::string id = Call("create");
        // An EXPECT rather than an ASSERT, which can't be used in a function that returns a value.
        // The id is therefore returned even after a failed connect.
        EXPECT_EQ(Connect(id, compress), "true") << Str(Call("getLastError", {id}));
        return id;
    }
    // For statements that must succeed. The last error is fetched only on failure, as the message
    // is not evaluated otherwise.
    void Run(const std::string& id, const std::string& sql)
    {
        EXPECT_EQ(Call("runQuery", {id, Q(sql)}), "true") << sql << ": " << Str(Call("getLastError", {id}));
    }
    // Runs the statement and returns row 0, column 0. An empty string can also mean that there was
    // no such cell.
    std::string One(const std::string& id, const std::string& sql)
    {
        Run(id, sql);
        return Str(Call("getField", {id, "0", "0"}));
    }

    CommandHarness h{{kroDatabase::GetModule()}};
};

TEST_F(MySQLTest, CompressionOnlyForTrueInAnyCase)
{
    struct Case
    {
        const char* flag;
        const char* status;
    } cases[] = {{"TRUE", "ON"}, {"true", "ON"}, {"True", "ON"}, {"yes", "OFF"}, {"1", "OFF"}, {"", "OFF"}};
    for (const auto& c : cases)
    {
        std::string id = Connected(c.flag);
        Run(id, "SHOW SESSION STATUS LIKE 'Compression'");
        // The status row holds the variable's name in column 0 and its value in column 1.
        EXPECT_EQ(Str(Call("getField", {id, "0", "1"})), c.status) << c.flag;
        // Results come through the compressed protocol too.
        std::string expected;
        // Builds 10,000 bytes, the same text that REPEAT makes on the server.
        for (int i = 0; i < 5000; ++i)
            expected += "ab";
        EXPECT_EQ(One(id, "SELECT REPEAT('ab', 5000)"), expected);
    }
}

TEST_F(MySQLTest, FailedConnectKeepsTheClientMessage)
{
    std::string id = Call("create");
    EXPECT_EQ(Connect(id, "false", "wrong password"), "false");
    EXPECT_EQ(Call("isConnected", {id}), "false");
    EXPECT_NE(Str(Call("getLastError", {id})).find("Access denied for user"), std::string::npos)
        << Str(Call("getLastError", {id}));
    // After the refused login the object has no session, so each call gives its empty answer:
    // false, an empty string or 0.
    EXPECT_EQ(Call("runQuery", {id, Q("SELECT 1")}), "false");
    EXPECT_EQ(Call("getStatus", {id}), "\"\"");
    EXPECT_EQ(Call("getLastInsertedId", {id}), "0");

    // Port 1 on loopback refuses at once.
    EXPECT_EQ(Connect(id, "false", Env("KRO_MYSQL_PASSWORD"), "1"), "false");
    EXPECT_NE(Str(Call("getLastError", {id})).find("Can't connect"), std::string::npos)
        << Str(Call("getLastError", {id}));

    // The same object connects afterwards.
    EXPECT_EQ(Connect(id), "true");
    EXPECT_EQ(Call("isConnected", {id}), "true");
    // A successful connect also clears the message left by the failed ones.
    EXPECT_EQ(Str(Call("getLastError", {id})), "");
}

TEST_F(MySQLTest, InsertThenLastInsertedIdAndResults)
{
    std::string id = Connected();
    Run(id, "CREATE TEMPORARY TABLE t(id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20), n INT)");
    Run(id, "INSERT INTO t(name, n) VALUES('a', 1)");
    EXPECT_EQ(Call("getLastInsertedId", {id}), "1");
    EXPECT_EQ(Call("getRecordCount", {id}), "0"); // no result set for an INSERT
    // These two rows get the ids 2 and 3.
    Run(id, "INSERT INTO t(name, n) VALUES('b', NULL), (NULL, 3)");
    EXPECT_EQ(Call("getLastInsertedId", {id}), "2"); // the first row of a multi-row insert

    Run(id, "SELECT id, name, n FROM t ORDER BY id");
    EXPECT_EQ(Call("getRecordCount", {id}), "3");
    // SQL NULL arrives as the text "NULL", for numbers and strings alike.
    const std::vector<std::vector<std::string>> expected = {{"1", "a", "1"}, {"2", "b", "NULL"}, {"3", "NULL", "3"}};
    // Every reader rewinds, so reading twice gives the same.
    EXPECT_EQ(Rows(Call("getData", {id})), expected);
    EXPECT_EQ(Rows(Call("getData", {id})), expected);
    struct Case
    {
        // Row and column count from 0. The result has three rows and three columns, so index 3 and
        // -1 lie just outside and give an empty string, not an error.
        std::string row, column, value;
    } cases[] = {{"2", "2", "3"}, {"0", "0", "1"}, {"1", "2", "NULL"}, {"2", "1", "NULL"}, {"1", "1", "b"},
                 {"3", "0", ""},  {"0", "3", ""},  {"-1", "0", ""},    {"0", "-1", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(Str(Call("getField", {id, c.row, c.column})), c.value) << c.row << "," << c.column;

    Run(id, "SELECT id FROM t WHERE id > 10");
    EXPECT_EQ(Call("getRecordCount", {id}), "0");
    // No rows gives an empty array, and a cell read from it gives an empty string.
    EXPECT_EQ(Call("getData", {id}), "[ ]");
    EXPECT_EQ(Call("getField", {id, "0", "0"}), "\"\"");
}

TEST_F(MySQLTest, BadStatementGivesServerMessageAndFreesTheResult)
{
    std::string id = Connected();
    // A good result comes first, so that the count of 0 after the bad statement shows the old
    // result was dropped.
    Run(id, "SELECT 1");
    ASSERT_EQ(Call("getRecordCount", {id}), "1");
    EXPECT_EQ(Call("runQuery", {id, Q("SELEC 1")}), "false");
    EXPECT_NE(Str(Call("getLastError", {id})).find("You have an error in your SQL syntax"), std::string::npos)
        << Str(Call("getLastError", {id}));
    EXPECT_EQ(Call("getRecordCount", {id}), "0");
    EXPECT_EQ(Call("getData", {id}), "[ ]");
    // A syntax error ends the statement, not the session.
    EXPECT_EQ(Call("isConnected", {id}), "true");

    EXPECT_EQ(Call("runQuery", {id, Q("SELECT * FROM no_such_table")}), "false");
    EXPECT_NE(Str(Call("getLastError", {id})).find("doesn't exist"), std::string::npos);
    Run(id, "SELECT 2");
    // The next statement that succeeds clears the error text.
    EXPECT_EQ(Str(Call("getLastError", {id})), "");
}

// A procedure's call answers its first result set; the sets after it do not
// block the next statement.
TEST_F(MySQLTest, ProcedureCallLeavesTheConnectionUsable)
{
    std::string id = Connected();
    // Procedures are stored in the database and outlive the connection, so one left over from an
    // aborted run would make CREATE fail.
    Run(id, "DROP PROCEDURE IF EXISTS two_sets");
    Run(id, "CREATE PROCEDURE two_sets() BEGIN SELECT 'first' AS v; SELECT 'second' AS w; END");
    Run(id, "CALL two_sets()");
    EXPECT_EQ(Rows(Call("getData", {id})), (std::vector<std::vector<std::string>>{{"first"}}));
    // The client library refuses a new statement while result sets are still pending, so this
    // works only if the second set was consumed.
    EXPECT_EQ(One(id, "SELECT 3"), "3");
    Run(id, "CALL two_sets()");
    EXPECT_EQ(Str(Call("getField", {id, "0", "0"})), "first");

    // A later set that fails makes the statement fail, with the server's message and no result.
    Run(id, "DROP PROCEDURE IF EXISTS fails_later");
    // Creating it succeeds although the table is missing, because the server looks the table up
    // when the procedure runs.
    Run(id, "CREATE PROCEDURE fails_later() BEGIN SELECT 'first' AS v; SELECT * FROM no_such_table; END");
    EXPECT_EQ(Call("runQuery", {id, Q("CALL fails_later()")}), "false");
    EXPECT_NE(Str(Call("getLastError", {id})).find("doesn't exist"), std::string::npos)
        << Str(Call("getLastError", {id}));
    EXPECT_EQ(Call("getRecordCount", {id}), "0");
    EXPECT_EQ(One(id, "SELECT 4"), "4");
    Run(id, "DROP PROCEDURE two_sets");
    Run(id, "DROP PROCEDURE fails_later");
}

TEST_F(MySQLTest, NonAsciiTextRoundTrips)
{
    std::string id = Connected();
    EXPECT_EQ(One(id, "SELECT @@character_set_connection"), "utf8mb4");
    const std::string text = "Grüße – 日本語 😀 'q'";
    Run(id, "CREATE TEMPORARY TABLE t(v VARCHAR(40)) CHARACTER SET utf8mb4");
    // The doubled backslash leaves \' in the SQL, which the server stores as a plain quote.
    Run(id, "INSERT INTO t VALUES('Grüße – 日本語 😀 \\'q\\'')");
    EXPECT_EQ(One(id, "SELECT v FROM t"), text);
    // Counts characters, not bytes: 5 for the first word, 1 for the dash, 3 for the Japanese word,
    // 1 for the emoji, 3 for the quoted q and 4 spaces make 17. Text misread as a single-byte
    // encoding would give a larger number.
    EXPECT_EQ(One(id, "SELECT CHAR_LENGTH(v) FROM t"), "17");
    // Comparing on the server shows that the stored text itself is right, not just that two
    // conversions cancel out.
    EXPECT_EQ(One(id, "SELECT COUNT(*) FROM t WHERE v = 'Grüße – 日本語 😀 \\'q\\''"), "1");
}

TEST_F(MySQLTest, ServerCannotReadLocalFiles)
{
    TempDir dir;
    // The file really exists, so the refusal can't be put down to a missing file.
    WriteFileBytes(dir.file("secret.txt"), "secret\n");
    std::string id = Connected();
    Run(id, "CREATE TEMPORARY TABLE t(v VARCHAR(40))");
    EXPECT_EQ(Call("runQuery", {id, Q("LOAD DATA LOCAL INFILE '" + dir.file("secret.txt") + "' INTO TABLE t")}),
              "false");
    EXPECT_NE(Str(Call("getLastError", {id})), "");
    // The table must still be empty and the session usable after the refusal.
    EXPECT_EQ(One(id, "SELECT COUNT(*) FROM t"), "0");
}

TEST_F(MySQLTest, StatusAndClose)
{
    std::string id = Connected();
    const std::string status = Str(Call("getStatus", {id}));
    // rfind from position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(status.rfind("Uptime: ", 0), 0u) << status;
    EXPECT_NE(status.find("Threads: "), std::string::npos);
    Run(id, "CREATE TEMPORARY TABLE t(id INT AUTO_INCREMENT PRIMARY KEY)");
    // Gives the session an inserted id, so that the 0 expected after close differs from what the
    // insert left.
    Run(id, "INSERT INTO t VALUES()");
    Run(id, "SELECT 1");

    EXPECT_EQ(Call("close", {id}), "0");
    EXPECT_EQ(Call("isConnected", {id}), "false");
    EXPECT_EQ(Call("getStatus", {id}), "\"\"");
    EXPECT_EQ(Call("getRecordCount", {id}), "0");
    EXPECT_EQ(Call("getField", {id, "0", "0"}), "\"\"");
    EXPECT_EQ(Call("getData", {id}), "[ ]");
    EXPECT_EQ(Call("getLastInsertedId", {id}), "0");
    EXPECT_EQ(Call("runQuery", {id, Q("SELECT 1")}), "false");
    // Closing again is allowed and answers the same 0.
    EXPECT_EQ(Call("close", {id}), "0");

    // A second connect on a connected object starts a new session.
    std::string other = Connected();
    const std::string first = One(other, "SELECT CONNECTION_ID()");
    EXPECT_EQ(Connect(other), "true");
    // The server gives each session its own id, so a different number proves that the old
    // connection was not kept.
    EXPECT_NE(One(other, "SELECT CONNECTION_ID()"), first);
}

TEST_F(MySQLTest, AsynchronousQueryDoesItsWork)
{
    std::string id = Connected();
    Run(id, "CREATE TEMPORARY TABLE t(v INT)");
    h.CallAsyncHere(Cmd(kSQL + "runQuery", {id, Q("INSERT INTO t VALUES(7)")}));
    // Reads the row without waiting, so the queued insert must be finished by now. It must also
    // have run on this object's session, as no other can see the temporary table.
    EXPECT_EQ(One(id, "SELECT v FROM t"), "7");
    EXPECT_TRUE(h.Events().empty());
}
} // namespace
