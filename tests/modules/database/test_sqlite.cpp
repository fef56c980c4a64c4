/*
 * Sends kro.Database commands as JSON text through a command harness and compares the JSON
 * replies, so the tests see what a caller of the bridge sees. The first three tests look at the
 * module as a whole: command order, fixed answers, and neutral answers to wrong arguments. The
 * others share a fixture that creates an object, opens a database in a temporary folder and hands
 * the returned id to later calls. The object holds the outcome of its last query, so a test runs a
 * statement first and then reads error state, count, cells, rows and XML through the same id. The
 * last two tests cover asynchronous queries.
 */
#include "dbcalls.h"

#include "modules/database/krodatabase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// Ends in a dot so that a bare command name can be appended to it.
const std::string kSQL = "kro.Database.SQLite.";

// Gives each test its own harness and temporary folder, so files and objects of one test are not
// there for the next.
class SQLiteTest : public ::testing::Test
{
protected:
    CommandHarness h{{kroDatabase::GetModule()}};
    TempDir dir;

    // The arguments are pieces of JSON, not plain text: an id or index goes in as it is, while SQL
    // and paths must pass through Q first. The reply is JSON too, so a text comes back in quotes
    // and needs Str before it is compared with plain text.
    std::string Call(const std::string& command, const std::vector<std::string>& args = {})
    {
        return h.Call(Cmd(kSQL + command, args));
    }
    // A new object with the database file name open.
    std::string Open(const std::string& name = "t.db")
    {
        // The reply to create is the id as JSON text, which is why it can be used unchanged as the
        // first argument of later calls.
        std::string id = h.Call(Cmd(kSQL + "create"));
        EXPECT_EQ(Call("open", {id, Q(dir.file(name))}), "true");
        return id;
    }
    // Runs SQL that must succeed. runQuery answers "0" for a failing statement as well, so only
    // the error command tells the two apart; the message from errorDetails is added to the failure
    // output. SQL that is meant to fail has to call runQuery directly.
    void Run(const std::string& id, const std::string& sql)
    {
        EXPECT_EQ(Call("runQuery", {id, Q(sql)}), "0");
        EXPECT_EQ(Call("error", {id}), "false") << sql << ": " << Str(Call("errorDetails", {id}));
    }
};

TEST(DatabaseModule, RegistersEveryCommandInOrder)
{
    // The table is filled by Initialise and emptied by Shutdown, so the names can be compared only
    // between those two calls.
    module_t* m = kroDatabase::GetModule();
    ASSERT_TRUE(m->Initialise());
    const char* expected[] = {
        "kro.Database.SQLite.create", "kro.Database.SQLite.open", "kro.Database.SQLite.runQuery",
        "kro.Database.SQLite.close", "kro.Database.SQLite.error", "kro.Database.SQLite.errorDetails",
        "kro.Database.SQLite.getRecordCount", "kro.Database.SQLite.getField", "kro.Database.SQLite.getData",
        "kro.Database.SQLite.getXML", "kro.Database.MySQL.create", "kro.Database.MySQL.connect",
        "kro.Database.MySQL.runQuery", "kro.Database.MySQL.close", "kro.Database.MySQL.isConnected",
        "kro.Database.MySQL.getStatus", "kro.Database.MySQL.getRecordCount",
        "kro.Database.MySQL.getLastInsertedId", "kro.Database.MySQL.getLastError", "kro.Database.MySQL.getField",
        "kro.Database.MySQL.getData", "kro.Database.create", "kro.Database.ADO.create",
        "kro.Database.MSAccess.create"};
    // Fatal on purpose: with a shorter table the loop below would read past its end.
    ASSERT_EQ(m->numCommands, static_cast<int32_t>(std::size(expected)));
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_STREQ(m->pCommands[i].strName, expected[i]);
    m->Shutdown();
    EXPECT_EQ(m->numCommands, 0);
    EXPECT_EQ(m->pCommands, nullptr);
}

TEST(DatabaseModule, OtherKindsAnswerFixedValuesWhateverTheArguments)
{
    // A new harness starts the ids at 0, which the last two checks of this test depend on.
    CommandHarness h{{kroDatabase::GetModule()}};
    struct Case
    {
        std::string call, reply;
    } cases[] = {
        {"[\"kro.Database.create\"]", "0"},
        {"[\"kro.Database.create\",1,\"x\"]", "0"},
        {"[\"kro.Database.ADO.create\"]", "-1"},
        {"[\"kro.Database.ADO.create\",\"dsn\"]", "-1"},
        {"[\"kro.Database.MSAccess.create\"]", "-1"},
        {"[\"kro.Database.MSAccess.create\",1,2,3]", "-1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(h.Call(c.call), c.reply) << c.call;
    // They make nothing: the first real object is still id 0.
    EXPECT_EQ(h.Call("[\"kro.Database.SQLite.create\"]"), "0");
    // SQLite and MySQL objects are numbered separately, so both kinds answer 0 for their first
    // object.
    EXPECT_EQ(h.Call("[\"kro.Database.MySQL.create\"]"), "0");
}

TEST(DatabaseModule, WrongCountsAndUnknownIdsAnswerNeutral)
{
    CommandHarness h{{kroDatabase::GetModule()}};
    // Only id 0 exists in each kind from here on, so ids such as 7, -1 or 11 in the table are
    // unknown.
    ASSERT_EQ(h.Call("[\"kro.Database.SQLite.create\"]"), "0");
    ASSERT_EQ(h.Call("[\"kro.Database.MySQL.create\"]"), "0");
    // The neutral answer has the type of the command's normal reply: -1 for create, false for yes
    // or no, 0 for a count, "" for a text and "[ ]" for rows. SQLite.runQuery answers 0 and
    // MySQL.runQuery false, so the two kinds need their own entries.
    struct Case
    {
        const char* command;
        std::vector<std::string> args; // wrong count for id 0, or an unknown id
        const char* neutral;
    } cases[] = {
        {"SQLite.create", {"1"}, "-1"},
        {"SQLite.open", {"7", "\"/tmp/x.db\""}, "false"},
        {"SQLite.runQuery", {"-1", "\"SELECT 1\""}, "0"},
        {"SQLite.errorDetails", {"9"}, "\"\""},
        {"SQLite.getField", {"5", "0", "0"}, "\"\""},
        {"SQLite.getXML", {"3"}, "\"\""},
        {"MySQL.create", {"\"x\""}, "-1"},
        {"MySQL.connect", {"4", "\"127.0.0.1\"", "\"1\"", "\"true\"", "\"u\"", "\"p\"", "\"d\""}, "false"},
        {"MySQL.runQuery", {"2", "\"SELECT 1\""}, "false"},
        {"MySQL.isConnected", {"8"}, "false"},
        {"MySQL.getRecordCount", {"1"}, "0"},
        {"MySQL.getLastError", {"3"}, "\"\""},
        {"MySQL.getData", {"11"}, "[ ]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(h.Call(Cmd(std::string("kro.Database.") + c.command, c.args)), c.neutral) << c.command;
    // Nothing was made by the wrong calls.
    EXPECT_EQ(h.Call("[\"kro.Database.SQLite.create\"]"), "1");
    // Had the create calls with an extra argument used up an id, this answer and the one before it
    // would be 2.
    EXPECT_EQ(h.Call("[\"kro.Database.MySQL.create\"]"), "1");
}

// A NULL cell reads as empty text in all three readers, so a caller cannot tell it from a stored
// empty string.
TEST_F(SQLiteTest, XmlOfTwoRowsWithNull)
{
    std::string id = Open();
    Run(id, "CREATE TABLE t(id INTEGER, name TEXT); INSERT INTO t VALUES(1,'a'); INSERT INTO t VALUES(2,NULL)");
    Run(id, "SELECT id, name FROM t ORDER BY id");
    // The document has no line break after the closing tag, and the elements keep the order of the
    // selected columns.
    EXPECT_EQ(Str(Call("getXML", {id})), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                         "<dataroot>\n"
                                         "   <wyddata>\n"
                                         "      <id>1</id>\n"
                                         "      <name>a</name>\n"
                                         "   </wyddata>\n"
                                         "   <wyddata>\n"
                                         "      <id>2</id>\n"
                                         "      <name></name>\n"
                                         "   </wyddata>\n"
                                         "</dataroot>");
    // The count covers data rows only; the column names are not counted as a row.
    EXPECT_EQ(Call("getRecordCount", {id}), "2");
    EXPECT_EQ(Rows(Call("getData", {id})), (std::vector<std::vector<std::string>>{{"1", "a"}, {"2", ""}}));
    // Row and column count from 0, so 1,1 is the name in the second row, the NULL.
    EXPECT_EQ(Call("getField", {id, "1", "1"}), "\"\"");
}

TEST_F(SQLiteTest, XmlEscapesStoredMarkup)
{
    std::string id = Open();
    // The value already contains an entity, and its ampersand is escaped again: "&amp;" becomes
    // "&amp;amp;", so that undoing the escapes gives back the stored text. Column names go through
    // the same replacement.
    Run(id, "SELECT '</v><x>&amp;' AS \"a<b>&\", 'plain' AS c");
    EXPECT_EQ(Str(Call("getXML", {id})), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                         "<dataroot>\n"
                                         "   <wyddata>\n"
                                         "      <a&lt;b&gt;&amp;>&lt;/v&gt;&lt;x&gt;&amp;amp;</a&lt;b&gt;&amp;>\n"
                                         "      <c>plain</c>\n"
                                         "   </wyddata>\n"
                                         "</dataroot>");
    // The readers of cells give the stored text itself.
    EXPECT_EQ(Str(Call("getField", {id, "0", "0"})), "</v><x>&amp;");
}

// The XML text of a result, written out from its names and rows.
std::string Xml(const std::vector<std::string>& names, const std::vector<std::vector<std::string>>& rows)
{
    // Goes through the text once, character by character, so the ampersand of an inserted entity
    // is not escaped a second time. Chained replacements could do that if "&" were not handled
    // first.
    auto escaped = [](const std::string& text)
    {
        std::string out;
        for (char c : text)
            out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
        return out;
    };
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dataroot>\n";
    // Needs a name for each cell of a row, as names are looked up by the cell's position. Without
    // rows it still writes an empty dataroot, which is not what getXML answers, so callers must
    // handle that case themselves.
    for (const auto& row : rows)
    {
        xml += "   <wyddata>\n";
        for (size_t c = 0; c < row.size(); ++c)
            xml += "      <" + escaped(names[c]) + ">" + escaped(row[c]) + "</" + escaped(names[c]) + ">\n";
        xml += "   </wyddata>\n";
    }
    return xml + "</dataroot>";
}

// Every reader after each statement text: cell texts of every storage class
// (NULL, numbers as SQLite writes them, blobs, bytes that are no UTF-8, texts
// cut at a NUL), column names, several statements in one text, errors before,
// among and after rows, and texts that hold no statement.
TEST_F(SQLiteTest, ResultsOfStatementTexts)
{
    std::string id = Open();
    // Rows 3 to 6 hold the awkward cells. Row 3 is NULL in all columns but the key. The blob
    // x'410042' reads as "A" because the text ends at the zero byte. x'41FF42' and the lone byte
    // C3 are not valid UTF-8 and read as empty. Real numbers come back in SQLite's own spelling:
    // 1e300 as "1.0e+300", -0.0 as "0.0".
    Run(id, "CREATE TABLE v(k INTEGER PRIMARY KEY, i INTEGER, r REAL, t TEXT, b BLOB);"
            "INSERT INTO v VALUES(1, 42, 0.1, 'plain', x'414243');"
            "INSERT INTO v VALUES(2, -9223372036854775808, 1e300, '', x'');"
            "INSERT INTO v VALUES(3, NULL, NULL, NULL, NULL);"
            "INSERT INTO v VALUES(4, 0, 3.0, 'a & b <c> \"d\" ''e''', x'410042');"
            "INSERT INTO v VALUES(5, 9223372036854775807, -0.0, 'Grüße 日本 😀', x'41FF42');"
            "INSERT INTO v VALUES(6, 7, 1.5e-7, CAST(x'C3' AS TEXT), x'00');"
            "INSERT INTO v VALUES(7, -1, 1.0/3, 'tab\tline\nfeed', x'E282AC');"
            "CREATE TABLE w(a)");
    // The cases run in order on one database, so they cannot be moved freely: 'kept' is inserted
    // by the failing text, read by the next case, and counted with 'second' later, giving 2. Rows
    // of several statements are joined only if their column counts agree; one column followed by
    // two is an error. In the overflow case i is 1, 2 and 3 before abs of the smallest 64-bit
    // integer fails at 4, and none of those three rows may remain.
    struct Case
    {
        std::string sql;
        std::string error; // the errorDetails text; empty for success
        std::vector<std::string> names;
        std::vector<std::vector<std::string>> rows;
    } cases[] = {
        {"SELECT * FROM v ORDER BY k",
         "",
         {"k", "i", "r", "t", "b"},
         {{"1", "42", "0.1", "plain", "ABC"},
          {"2", "-9223372036854775808", "1.0e+300", "", ""},
          {"3", "", "", "", ""},
          {"4", "0", "3.0", "a & b <c> \"d\" 'e'", "A"},
          {"5", "9223372036854775807", "0.0", "Grüße 日本 😀", ""},
          {"6", "7", "1.5e-07", "", ""},
          {"7", "-1", "0.333333333333333", "tab\tline\nfeed", "€"}}},
        {"SELECT k, typeof(b), length(b), 1+1, 'x', 'A' || char(0) || 'B' FROM v WHERE k <= 2 ORDER BY k",
         "",
         {"k", "typeof(b)", "length(b)", "1+1", "'x'", "'A' || char(0) || 'B'"},
         {{"1", "blob", "3", "2", "x", "A"}, {"2", "blob", "0", "2", "x", "A"}}},
        {"SELECT 1 AS a, 2 AS a, '' AS \"<&>\"", "", {"a", "a", "<&>"}, {{"1", "2", ""}}},
        {"SELECT length(printf('%.*c', 100000, 'x')), printf('%.*c', 100000, 'x')",
         "",
         {"length(printf('%.*c', 100000, 'x'))", "printf('%.*c', 100000, 'x')"},
         {{"100000", std::string(100000, 'x')}}},
        // Rows of every statement in turn, named by the first that gave a row.
        {"SELECT 1 AS x; SELECT 2 AS y;; SELECT 3 AS z WHERE 0", "", {"x"}, {{"1"}, {"2"}}},
        {"SELECT 1, 2 AS n WHERE 0; SELECT 3 AS p, 4 AS q -- done", "", {"p", "q"}, {{"3", "4"}}},
        {"SELECT 1; SELECT 2, 3", "sqlite3_get_table() called with two or more incompatible queries", {}, {}},
        // Statements before a failing one keep their effect; those after it do not run.
        {"INSERT INTO w VALUES('kept'); SELECT 1; SELEC 2; INSERT INTO w VALUES('never')",
         "near \"SELEC\": syntax error",
         {},
         {}},
        {"SELECT a FROM w", "", {"a"}, {{"kept"}}},
        {"SELECT * FROM missing", "no such table: missing", {}, {}},
        // A statement that fails after giving rows leaves none of them.
        {"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<5) "
         "SELECT CASE WHEN i<4 THEN i ELSE abs(-9223372036854775807-1) END FROM n",
         "integer overflow",
         {},
         {}},
        {"INSERT INTO v(k) VALUES(1)", "UNIQUE constraint failed: v.k", {}, {}},
        {"INSERT INTO w VALUES('second')", "", {}, {}},
        {"SELECT count(*) AS n FROM w", "", {"n"}, {{"2"}}},
        {"", "", {}, {}},
        {"  \n ", "", {}, {}},
        {"-- nothing", "", {}, {}},
        {";;", "", {}, {}},
        {"SELECT 5;; /* end */ ", "", {"5"}, {{"5"}}},
    };
    for (const auto& c : cases)
    {
        // Names the statement in failure output, cut to 120 characters to keep long ones readable.
        SCOPED_TRACE(c.sql.substr(0, 120));
        // A result left from the statement before must not show through.
        Run(id, "SELECT 'stale' AS s");
        // Not Run, because some of the cases are expected to fail.
        EXPECT_EQ(Call("runQuery", {id, Q(c.sql)}), "0");
        EXPECT_EQ(Call("error", {id}), c.error.empty() ? "false" : "true");
        EXPECT_EQ(Str(Call("errorDetails", {id})), c.error);
        EXPECT_EQ(Call("getRecordCount", {id}), std::to_string(c.rows.size()));
        EXPECT_EQ(Rows(Call("getData", {id})), c.rows);
        // A result without rows gives an empty text instead of a document with an empty root.
        EXPECT_EQ(Str(Call("getXML", {id})), c.rows.empty() ? "" : Xml(c.names, c.rows));
        // The column loop runs one step past the last column, where the answer must be empty. For
        // the first case that makes 7 rows times 6 columns, 42 reads.
        const size_t columns = c.names.size();
        for (size_t r = 0; r < c.rows.size(); ++r)
            for (size_t col = 0; col <= columns; ++col)
                EXPECT_EQ(Str(Call("getField", {id, std::to_string(r), std::to_string(col)})),
                          col < columns ? c.rows[r][col] : "")
                    << r << "," << col;
        // One row past the end; when no rows are expected this is cell 0,0, which would still say
        // "stale" if the earlier result had survived.
        EXPECT_EQ(Str(Call("getField", {id, std::to_string(c.rows.size()), "0"})), "");
    }
}

TEST_F(SQLiteTest, FieldIndexesOutsideTheResultAnswerEmpty)
{
    std::string id = Open();
    // Each cell names its own place, so a swapped or shifted index shows in the answer. Column 2
    // of row 0 must be empty and must not run on into r1c0. An index given as JSON text, "1", is
    // read as the number.
    Run(id, "SELECT 'r0c0', 'r0c1' UNION ALL SELECT 'r1c0', 'r1c1'");
    struct Case
    {
        std::string row, column, value;
    } cases[] = {
        {"0", "0", "r0c0"}, {"1", "1", "r1c1"}, {"1", "0", "r1c0"}, {"0", "2", ""},
        {"2", "0", ""},     {"-1", "0", ""},    {"0", "-1", ""},    {"\"1\"", "\"1\"", "r1c1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Str(Call("getField", {id, c.row, c.column})), c.value) << c.row << "," << c.column;
}

TEST_F(SQLiteTest, BadStatementKeepsTheMessageAndNoResult)
{
    std::string id = Open();
    // Leaves a row behind, so the zero count after the failure shows that the old result was
    // dropped.
    Run(id, "SELECT 1, 2");
    ASSERT_EQ(Call("getRecordCount", {id}), "1");

    EXPECT_EQ(Call("runQuery", {id, Q("SELEC 1")}), "0");
    EXPECT_EQ(Call("error", {id}), "true");
    EXPECT_EQ(Str(Call("errorDetails", {id})), "near \"SELEC\": syntax error");
    EXPECT_EQ(Call("getRecordCount", {id}), "0");
    EXPECT_EQ(Call("getData", {id}), "[ ]");
    EXPECT_EQ(Call("getXML", {id}), "\"\"");

    // A second failure in a row replaces the message of the first.
    EXPECT_EQ(Call("runQuery", {id, Q("SELECT * FROM missing")}), "0");
    EXPECT_EQ(Str(Call("errorDetails", {id})), "no such table: missing");

    // Success clears the message as well as the error flag.
    Run(id, "SELECT 3");
    EXPECT_EQ(Str(Call("errorDetails", {id})), "");
    EXPECT_EQ(Call("getField", {id, "0", "0"}), "\"3\"");
}

TEST_F(SQLiteTest, StatementWithoutRowsGivesEmptyReaders)
{
    std::string id = Open();
    Run(id, "CREATE TABLE t(a, b)");
    // This SELECT has two columns but no rows. The readers answer just as they do after a failed
    // statement, so only the error command, checked inside Run, tells the two cases apart.
    Run(id, "SELECT a, b FROM t");
    EXPECT_EQ(Call("getRecordCount", {id}), "0");
    EXPECT_EQ(Call("getData", {id}), "[ ]");
    EXPECT_EQ(Call("getXML", {id}), "\"\"");
    EXPECT_EQ(Call("getField", {id, "0", "0"}), "\"\"");
}

TEST_F(SQLiteTest, WithoutConnectionNothingHappens)
{
    // Created but never opened. A query here is ignored without being reported as an error.
    std::string id = h.Call(Cmd(kSQL + "create"));
    EXPECT_EQ(Call("runQuery", {id, Q("SELECT 1")}), "0");
    EXPECT_EQ(Call("error", {id}), "false");
    EXPECT_EQ(Call("getRecordCount", {id}), "0");

    // After close the last result is no longer readable and runQuery does nothing.
    id = Open();
    Run(id, "CREATE TABLE t(a); INSERT INTO t VALUES('kept')");
    Run(id, "SELECT a FROM t");
    EXPECT_EQ(Call("close", {id}), "0");
    EXPECT_EQ(Call("getRecordCount", {id}), "0");
    EXPECT_EQ(Call("getField", {id, "0", "0"}), "\"\"");
    EXPECT_EQ(Call("getData", {id}), "[ ]");
    EXPECT_EQ(Call("getXML", {id}), "\"\"");
    // This must not reach the file: the fresh object at the end of the test still finds the row
    // 'kept'.
    EXPECT_EQ(Call("runQuery", {id, Q("DELETE FROM t")}), "0");
    EXPECT_EQ(Call("close", {id}), "0"); // twice is harmless
    // Opening again does not bring the closed connection's result back.
    EXPECT_EQ(Call("open", {id, Q(dir.file("t.db"))}), "true");
    EXPECT_EQ(Call("getRecordCount", {id}), "0");
    EXPECT_EQ(Call("getField", {id, "0", "0"}), "\"\"");
    EXPECT_EQ(Call("getData", {id}), "[ ]");
    EXPECT_EQ(Call("getXML", {id}), "\"\"");

    // The data went to the file: a fresh object reads it back.
    std::string other = Open();
    Run(other, "SELECT a FROM t");
    EXPECT_EQ(Call("getField", {other, "0", "0"}), "\"kept\"");
}

TEST_F(SQLiteTest, OpenFailureAndReopen)
{
    std::string id = h.Call(Cmd(kSQL + "create"));
    // SQLite creates a missing database file but not missing folders, so this path cannot be
    // opened.
    EXPECT_EQ(Call("open", {id, Q(dir.file("no/such/folder/x.db"))}), "false");
    EXPECT_EQ(Call("error", {id}), "true");
    EXPECT_EQ(Str(Call("errorDetails", {id})), "unable to open database file");
    EXPECT_EQ(Call("runQuery", {id, Q("SELECT 1")}), "0");
    EXPECT_EQ(Call("getRecordCount", {id}), "0");

    // Opening another file puts its connection in place of the earlier one.
    std::string a = Open("a.db");
    Run(a, "CREATE TABLE only_a(x)");
    EXPECT_EQ(Call("open", {a, Q(dir.file("b.db"))}), "true");
    EXPECT_EQ(Call("error", {a}), "false");
    // The table exists only in a.db, so the failure proves that the object now works on b.db.
    EXPECT_EQ(Call("runQuery", {a, Q("SELECT * FROM only_a")}), "0");
    EXPECT_EQ(Call("error", {a}), "true");
    // The failed object recovers with a good path.
    EXPECT_EQ(Call("open", {id, Q(dir.file("a.db"))}), "true");
    // The table made through the other object is found in the file, still without rows.
    Run(id, "SELECT count(*) FROM only_a");
    EXPECT_EQ(Call("getField", {id, "0", "0"}), "\"0\"");
}

TEST_F(SQLiteTest, TextRoundTripsAndBadBytesReadEmpty)
{
    std::string id = Open();
    // Mixes two-, three- and four-byte UTF-8 characters with a quote, a backslash and a slash,
    // which JSON can escape. It must not contain a single quote, because it is pasted into an SQL
    // literal below.
    const std::string text = "Grüße – 日本語 😀 \"q\" \\ /";
    Run(id, "CREATE TABLE t(k, v)");
    Run(id, "INSERT INTO t VALUES('ok', '" + text + "'); INSERT INTO t VALUES('bad', x'41FF42')");
    // Descending order puts 'ok' in row 0 and 'bad' in row 1.
    Run(id, "SELECT v FROM t ORDER BY k DESC");
    EXPECT_EQ(Str(Call("getField", {id, "0", "0"})), text);
    // The byte FF never occurs in UTF-8, so the whole second cell reads as empty, including its
    // readable letters.
    EXPECT_EQ(Rows(Call("getData", {id})), (std::vector<std::vector<std::string>>{{text}, {""}}));
}

TEST_F(SQLiteTest, AsynchronousCallsDoTheirWorkWithoutEvents)
{
    std::string id = Open();
    h.CallAsyncHere(Cmd(kSQL + "runQuery", {id, Q("CREATE TABLE t(a); INSERT INTO t VALUES(5)")}));
    h.CallAsync(Cmd(kSQL + "runQuery", {id, Q("SELECT a FROM t")}));
    // The INSERT leaves a count of 0, so a count of 1 can come only from the SELECT. The reply has
    // to be polled for, as no event announces the end of a query.
    ASSERT_TRUE(h.PumpUntil([&] { return Call("getRecordCount", {id}) == "1"; }));
    EXPECT_EQ(Call("getField", {id, "0", "0"}), "\"5\"");
    EXPECT_TRUE(h.Events().empty());
}

// The movie may read a result on the main thread while a query runs on the
// asynchronous thread; every read sees a whole result.
TEST_F(SQLiteTest, ReadsDuringAsynchronousQueriesSeeWholeResults)
{
    std::string id = Open();
    Run(id, "CREATE TABLE t(a, b, c)");
    // Column c of the last row is 'x2000', the value the loop below looks for.
    Run(id, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2000) "
            "INSERT INTO t SELECT i, i*2, 'x' || i FROM n");
    // The two queries differ in both rows and columns, 2000 by 3 against 3 by 2, so a mixture of
    // their results would show.
    const std::string big = Cmd(kSQL + "runQuery", {id, Q("SELECT a, b, c FROM t")});
    const std::string small = Cmd(kSQL + "runQuery", {id, Q("SELECT a, b FROM t LIMIT 3")});
    // Even turns queue the large query and odd turns the small one, 20 of each, so the result
    // keeps changing size.
    for (int i = 0; i < 40; ++i)
        h.Raw(CommandHarness::Script(true, 0, 0, i % 2 ? small : big));
    PumpEventsOnce(); // hands them all to the asynchronous thread
    for (int i = 0; i < 20000; ++i)
    {
        const std::string count = Call("getRecordCount", {id});
        // 0 is allowed because the INSERT's empty result stands until the first query has
        // finished.
        ASSERT_TRUE(count == "0" || count == "2000" || count == "3") << count;
        // Row 1999, column 2 exists only in the large result; otherwise the answer is empty. The
        // count read just before may belong to another result, so the two replies are checked
        // separately and not against each other.
        const std::string last = Str(Call("getField", {id, "1999", "2"}));
        ASSERT_TRUE(last == "" || last == "x2000") << last;
    }
    // Queries may still be running here, so any one of the three sizes is accepted.
    auto rows = Rows(Call("getData", {id}));
    EXPECT_TRUE(rows.empty() || rows.size() == 2000 || rows.size() == 3) << rows.size();
    h.CallAsync(small);
    EXPECT_TRUE(h.PumpUntil([&] { return Call("getRecordCount", {id}) == "3"; }, 20000));
}
} // namespace
