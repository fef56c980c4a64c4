// Big texts through the real program and the stand-in player: a download as
// text, a query result as XML, and a text saved and loaded, each with
// multi-byte characters, bytes that are not UTF-8 and NUL bytes, read back
// exactly as the movie receives them.
#include "e2e.h"
#include "harness.h"
#include "jsontext.h"
#include "swfbuilder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

using testjson::Json;

// About n bytes of text in one- to four-byte characters, with the bytes
// that JSON escapes among them.
std::string MultiByte(size_t n)
{
    const std::string piece = "Gr\u00fc\u00dfe \u2713 \U0001D11E \"q\" a/b \\ tab\there\r\nline\x01 ";
    std::string out;
    out.reserve(n + piece.size());
    for (size_t i = 0; out.size() < n; ++i)
        out += piece + std::to_string(i) + "\n";
    return out;
}

e2e::Result RunScript(e2e::Bundle& app, const std::string& script, int timeoutMs = 120000)
{
    app.File("main.swf", swf::Builder().Version(10).Script(script + "quit 0\n").End().Fws());
    std::string error;
    EXPECT_TRUE(app.Make(R"({"forms": [{"name": "main", "swf": {"file": "main.swf"}}]})", &error)) << error;
    return app.Run(timeoutMs);
}

// The lines of one kind, each cut to its first 200 bytes for failure messages.
std::string Shown(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += l.substr(0, 200) + (l.size() > 200 ? "... (" + std::to_string(l.size()) + " bytes)\n" : "\n");
    return out;
}

TEST(BigTexts, DownloadAsTextArrivesInOneEventAsTheBytesWere)
{
    const std::string port = Env("KRO_HTTP_PORT"), root = Env("KRO_HTTP_ROOT");
    if (port.empty() || root.empty() || Env("DISPLAY").empty())
        GTEST_SKIP() << "needs the HTTP test service and a display";
    const std::string big = MultiByte(3u << 20);
    const struct
    {
        const char* name;
        std::string body;
        std::string data; // what the event carries
    } cases[] = {
        {"multibyte", big, big},
        {"empty", "", ""},
        // The text ends at the first NUL; the bytes after it still count as text.
        {"nul", std::string("abc\0d\xC3\xA9" "f", 7) + big, "abc"},
        // Bytes that are not UTF-8 anywhere make the text empty.
        {"overlong", big + "\xC0\x80", ""},
        // The runtime's string type takes an encoded surrogate as it is.
        {"surrogate", "x\xED\xA0\x80y", "x\xED\xA0\x80y"},
        {"latin1", "Gr\xFC\xDF" "e", ""},
        {"cut", big + "\xE2\x9C", ""},
    };
    const std::string tag = "bigtext-" + std::to_string(getpid()) + "-";
    e2e::Bundle app;
    std::string script = "callobj 4 [\"kro.HTTP.create\"]\n";
    for (const auto& c : cases)
    {
        WriteFileBytes(root + "/" + tag + c.name, c.body);
        script += "callobj 4 [\"kro.HTTP.getString\",0,\"http://127.0.0.1:" + port + "/files/" + tag + c.name +
                  "\",\"\",\"\"]\nwait onTransferComplete 60000\n";
    }
    const e2e::Result r = RunScript(app, script);
    for (const auto& c : cases)
        std::filesystem::remove(root + "/" + tag + c.name);
    ASSERT_FALSE(r.timedOut) << r.Describe();
    ASSERT_EQ(r.status, 0) << r.Describe();
    const std::vector<std::string> events = r.Starting("event onTransferComplete ");
    ASSERT_EQ(events.size(), std::size(cases)) << Shown(events);
    for (size_t i = 0; i < events.size(); ++i)
        EXPECT_TRUE(events[i] == "event onTransferComplete 4 { \"data\": " + Json(cases[i].data) + " }")
            << cases[i].name << ": " << Shown({events[i]});
    EXPECT_TRUE(r.Starting("timeout").empty()) << r.Describe();
}

TEST(BigTexts, QueryResultAsXmlKeepsEveryCharacter)
{
    if (Env("DISPLAY").empty())
        GTEST_SKIP() << "needs a display";
    e2e::Bundle app;
    const std::string db = app.Dir() + "/big.db";
    const int rows = 20000;
    // Cells of multi-byte text with the characters XML and JSON escape, a
    // cell that holds a NUL (it ends there), one that is not UTF-8 (empty)
    // and a NULL (empty).
    const std::string cell = "Gr\u00fc\u00dfe \u2713 \U0001D11E <&> \"q\" a/b \\ \t|";
    const std::string sql =
        "CREATE TABLE t(n INTEGER, \u00e9t\u00e9 TEXT, b TEXT, c TEXT);"
        "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM k WHERE i<" + std::to_string(rows) +
        ") INSERT INTO t SELECT i, '" + cell + "' || i, CAST(X'61006263' AS TEXT), "
        "CASE WHEN i % 2 = 0 THEN CAST(X'C328' AS TEXT) ELSE NULL END FROM k;";
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dataroot>\n";
    const std::string escaped = "Gr\u00fc\u00dfe \u2713 \U0001D11E &lt;&amp;&gt; \"q\" a/b \\ \t|";
    for (int i = 1; i <= rows; ++i)
        xml += "   <wyddata>\n      <n>" + std::to_string(i) + "</n>\n      <\u00e9t\u00e9>" + escaped +
               std::to_string(i) + "</\u00e9t\u00e9>\n      <b>a</b>\n      <c></c>\n   </wyddata>\n";
    xml += "</dataroot>";

    const e2e::Result r = RunScript(
        app, "call [\"kro.Database.SQLite.create\"]\n"
             "call [\"kro.Database.SQLite.open\",0," + Json(db) + "]\n"
             "call [\"kro.Database.SQLite.runQuery\",0," + Json(sql) + "]\n"
             "call [\"kro.Database.SQLite.errorDetails\",0]\n"
             "call [\"kro.Database.SQLite.runQuery\",0,\"SELECT * FROM t ORDER BY n\"]\n"
             "call [\"kro.Database.SQLite.getRecordCount\",0]\n"
             "call [\"kro.Database.SQLite.getXML\",0]\n"
             "call [\"kro.Database.SQLite.getField\",0,0,1]\n"
             "call [\"kro.Database.SQLite.getField\",0,1,2]\n"
             "call [\"kro.Database.SQLite.getField\",0,1,3]\n"
             // A statement whose text carries a NUL ends there.
             "call [\"kro.Database.SQLite.runQuery\",0,\"SELECT '\u00e9\\u0000' || 'x'\"]\n"
             "call [\"kro.Database.SQLite.error\",0]\n");
    ASSERT_FALSE(r.timedOut) << r.Describe();
    ASSERT_EQ(r.status, 0) << r.Describe();
    const std::vector<std::string> values = r.Starting("value ");
    const std::vector<std::string> expected = {
        "value 0", "value true", "value 0", "value \"\"", "value 0", "value " + std::to_string(rows),
        "value " + Json(xml), "value " + Json(cell + "1"), "value \"a\"", "value \"\"", "value 0", "value true",
    };
    ASSERT_EQ(values.size(), expected.size()) << Shown(values);
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_TRUE(values[i] == expected[i]) << i << ": " << Shown({values[i]}) << "expected " << Shown({expected[i]});
}

TEST(BigTexts, SavedAndLoadedTextsAreTheBytesAsWritten)
{
    if (Env("DISPLAY").empty())
        GTEST_SKIP() << "needs a display";
    e2e::Bundle app;
    const std::string dir = app.Dir();
    const std::string big = MultiByte(3u << 20);
    // Files the movie loads: with and without a byte-order mark, not UTF-8
    // (read as Latin-1), with a NUL (the text ends there).
    WriteFileBytes(dir + "/latin1.txt", "Gr\xFC\xDF" "e\xA0" + big.substr(0, 1000) + "\xFF");
    WriteFileBytes(dir + "/bom8.txt", "\xEF\xBB\xBF" + big);
    WriteFileBytes(dir + "/bom16.txt", std::string("\xFF\xFEG\0r\0\xFC\0", 8));
    WriteFileBytes(dir + "/nul.txt", std::string("ab\0c\xC3\xA9", 6));
    WriteFileBytes(dir + "/nulbad.txt", std::string("\xC3\xA9\0\xFF", 4));
    WriteFileBytes(dir + "/leadnul.txt", std::string("\0abc", 4));
    WriteFileBytes(dir + "/private.txt", "\xEF\x80\x80x");
    std::string latin1;
    for (unsigned char c : ReadFileBytes(dir + "/latin1.txt"))
        latin1 += c < 0x80 ? std::string(1, static_cast<char>(c))
                           : std::string{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};

    const struct
    {
        const char* name;
        std::string text;  // JSON text of the saved argument
        std::string bytes; // the file then
    } saves[] = {
        {"big.txt", Json(big), big},
        {"nul.txt", "\"ab\\u0000cd\"", "ab"},
        // The JSON reader makes a lone surrogate the replacement character.
        {"surrogate.txt", "\"x\\ud800y\"", "x\uFFFDy"},
        {"empty.txt", "\"\"", ""},
        {"number.txt", "12", "12"},
        {"null.txt", "null", ""},
    };
    std::string script = "callobj 2 [\"kro.FileSystem.create\"]\n";
    for (const auto& s : saves)
        script += "call [\"kro.FileSystem.saveFile\",0," + Json(dir + "/saved-" + s.name) + "," + s.text +
                  "]\ncall [\"kro.FileSystem.loadFile\",0," + Json(dir + "/saved-" + s.name) + "]\n";
    for (const char* name : {"latin1.txt", "bom8.txt", "bom16.txt", "nul.txt", "nulbad.txt", "leadnul.txt",
                             "private.txt", "missing.txt"})
        script += "call [\"kro.FileSystem.loadFile\",0," + Json(dir + "/" + name) + "]\n";
    const e2e::Result r = RunScript(app, script);
    ASSERT_FALSE(r.timedOut) << r.Describe();
    ASSERT_EQ(r.status, 0) << r.Describe();

    std::vector<std::string> expected = {"value 0"};
    for (const auto& s : saves)
    {
        expected.push_back("value true");
        expected.push_back("value " + Json(s.bytes));
        EXPECT_TRUE(ReadFileBytes(dir + "/saved-" + s.name) == s.bytes) << s.name;
    }
    for (const std::string& text : {latin1, big, std::string("Gr\u00fc"), std::string("ab"),
                                    std::string("\u00c3\u00a9"), std::string(""), std::string("\uF000x"),
                                    std::string("")})
        expected.push_back("value " + Json(text));
    const std::vector<std::string> values = r.Starting("value ");
    ASSERT_EQ(values.size(), expected.size()) << Shown(values);
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_TRUE(values[i] == expected[i]) << i << ": " << Shown({values[i]}) << "expected " << Shown({expected[i]});
}
// The stand-in shows the first 80 bytes or so of each value on the form: a
// text whose characters straddle that point is cut before the character,
// and the drawing never meets bytes that are not UTF-8.
TEST(BigTexts, ShownValuesAreCutAtWholeCharacters)
{
    if (Env("DISPLAY").empty())
        GTEST_SKIP() << "needs a display";
    e2e::Bundle app;
    const std::string dir = app.Dir();
    std::string script = "callobj 2 [\"kro.FileSystem.create\"]\n";
    int files = 0;
    for (const std::string character : {"\u00e9", "\u2713", "\U0001D11E"})
        for (int lead = 0; lead < 4; ++lead)
        {
            std::string text(static_cast<size_t>(lead), 'a');
            while (text.size() < 200)
                text += character;
            const std::string path = dir + "/t" + std::to_string(files++) + ".txt";
            WriteFileBytes(path, text);
            script += "call [\"kro.FileSystem.loadFile\",0," + Json(path) + "]\n";
        }
    const e2e::Result r = RunScript(app, script + "sleep 500\n");
    ASSERT_FALSE(r.timedOut) << r.Describe();
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_EQ(r.Starting("value ").size(), static_cast<size_t>(files + 1)) << r.Describe();
    EXPECT_FALSE(r.Starting("draw ").empty()) << r.Describe();
    EXPECT_EQ(r.output.find("not valid UTF-8"), std::string::npos) << r.output.substr(0, 2000);
    EXPECT_EQ(r.output.find("drawing failure"), std::string::npos) << r.output.substr(0, 2000);
}
} // namespace
