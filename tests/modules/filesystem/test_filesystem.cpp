/*
 * Tests the kro.FileSystem commands on real files in temporary folders. Most file and folder
 * operations are rows of a table: a row prepares a folder, names a command with its arguments, and
 * states the reply, the event and a final check. FileCases runs each row once synchronously and
 * once asynchronously, on a new folder each time. The remaining tests cover what does not fit a
 * row, such as text decoding, hex files, masks, dates, the working directory, FIFOs and the life
 * of object ids. Replies are compared as JSON text, so strings appear with their quotes and with
 * "/" escaped.
 */
#include "fscommands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

namespace
{
using Prepare = std::function<void(const TempDir&)>;
using Check = std::function<void(const TempDir&)>;

void MakeFile(const TempDir& d, const std::string& name, const std::string& bytes = "x")
{
    WriteFileBytes(d.file(name), bytes);
}

void MakeFolder(const TempDir& d, const std::string& name) { ::mkdir(d.file(name).c_str(), 0777); }

// Turns a reply array into a set, because the order in which a folder lists its entries is not
// fixed.
std::set<std::string> AsSet(std::string array)
{
    // [ "a", "b" ] -> {a, b}; names here hold no quotes or commas.
    std::set<std::string> out;
    size_t pos = 0;
    while ((pos = array.find('"', pos)) != std::string::npos)
    {
        // The closing quote; the search goes on behind it, so it is not mistaken for the next
        // opening one.
        const size_t end = array.find('"', pos + 1);
        out.insert(array.substr(pos + 1, end - pos - 1));
        pos = end + 1;
    }
    return out;
}

struct Case
{
    const char* what;
    // Called without a test for emptiness, so a row with nothing to prepare passes kNothing; an
    // empty function would throw.
    Prepare prepare;
    std::string command;
    // A function and not a ready list, because the paths depend on the temporary folder, which is
    // new for each run.
    std::function<std::vector<std::string>(const TempDir&)> args;
    std::string reply;
    std::string asyncEvent; // "" when the command sends none
    // May be empty, unlike prepare.
    Check check;
};

std::vector<std::string> Paths(const TempDir& d, std::initializer_list<const char*> names)
{
    std::vector<std::string> out;
    for (const char* n : names)
        out.push_back(Q(d.file(n)));
    return out;
}

const auto kNothing = [](const TempDir&) {};

// GoogleTest allows letters, digits and underscores in these names, so "file exists" becomes
// "file_exists". Descriptions must still differ within one table after that, as duplicate names
// are refused.
std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    // The cast to unsigned char is needed because isalnum is undefined for negative values, which
    // a plain char can have.
    std::string n = info.param.what;
    std::replace_if(n.begin(), n.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return n;
}

// Each case runs twice on fresh folders: synchronously (the reply, no events)
// and asynchronously (exactly the one event, to the creating object).
class FileCases : public FsCommands, public ::testing::WithParamInterface<Case>
{
};

TEST_P(FileCases, SynchronousAndAsynchronous)
{
    const Case& c = GetParam();
    for (bool async : {false, true})
    {
        SCOPED_TRACE(async ? "asynchronous" : "synchronous");
        // Declared inside the loop, so the second round does not find what the first one created
        // or deleted. The inherited dir is not used here.
        TempDir d;
        c.prepare(d);
        if (!async)
        {
            EXPECT_EQ(Run(c.command, c.args(d)), c.reply);
            // A command that reports an event when asynchronous must send none when its reply
            // already tells the outcome.
            EXPECT_TRUE(h.Events().empty());
        }
        else
        {
            std::vector<RecordedEvent> events = RunAsync(c.command, c.args(d));
            if (c.asyncEvent.empty())
                EXPECT_TRUE(events.empty());
            else
            {
                // ASSERT, because the lines below index the first element. The count also rules
                // out a second event, such as onComplete after onIOError.
                ASSERT_EQ(events.size(), 1u);
                EXPECT_EQ(events[0].name, c.asyncEvent);
                EXPECT_EQ(events[0].formId, kForm);
                EXPECT_EQ(events[0].objectId, kObject);
                // onComplete and onIOError carry an empty object. An onResult value depends on the
                // command and is checked in ResultEventsCarryTheResult.
                if (c.asyncEvent != "onResult")
                {
                    EXPECT_EQ(events[0].value, "{ }");
                }
            }
        }
        if (c.check)
            c.check(d);
    }
}

const auto kOneFile = [](const TempDir& d) { MakeFile(d, "a", "alpha"); };

// Rows for single files. The failing copies matter most: source and destination may be the same
// file, directly or through a link, and opening the destination for writing first would empty the
// source. A missing source must likewise leave an existing destination alone. Queries, makeFolder
// and saveFile send no event, so their event field is empty.
INSTANTIATE_TEST_SUITE_P(
    Files, FileCases,
    ::testing::Values(
        Case{"file exists", kOneFile, "fileExists", [](auto& d) { return Paths(d, {"a"}); }, "true", "", {}},
        Case{"folder is no file", [](auto& d) { MakeFolder(d, "f"); }, "fileExists",
             [](auto& d) { return Paths(d, {"f"}); }, "false", "", {}},
        Case{"missing file", kNothing, "fileExists", [](auto& d) { return Paths(d, {"a"}); }, "false", "", {}},
        Case{"folder exists", [](auto& d) { MakeFolder(d, "f"); }, "folderExists",
             [](auto& d) { return Paths(d, {"f"}); }, "true", "", {}},
        Case{"file is no folder", kOneFile, "folderExists", [](auto& d) { return Paths(d, {"a"}); }, "false", "",
             {}},
        Case{"make folder", kNothing, "makeFolder", [](auto& d) { return Paths(d, {"f"}); }, "true", "",
             [](auto& d) { EXPECT_TRUE(std::filesystem::is_directory(d.file("f"))); }},
        Case{"make existing folder", [](auto& d) { MakeFolder(d, "f"); }, "makeFolder",
             [](auto& d) { return Paths(d, {"f"}); }, "false", "", {}},
        Case{"make folder without parent", kNothing, "makeFolder", [](auto& d) { return Paths(d, {"p/f"}); },
             "false", "", [](auto& d) { EXPECT_FALSE(Exists(d.file("p"))); }},
        Case{"delete file", kOneFile, "deleteFile", [](auto& d) { return Paths(d, {"a"}); }, "true", "onComplete",
             [](auto& d) { EXPECT_FALSE(Exists(d.file("a"))); }},
        Case{"delete missing file", kNothing, "deleteFile", [](auto& d) { return Paths(d, {"a"}); }, "false",
             "onIOError", {}},
        Case{"delete folder as file", [](auto& d) { MakeFolder(d, "f"); }, "deleteFile",
             [](auto& d) { return Paths(d, {"f"}); }, "false", "onIOError",
             [](auto& d) { EXPECT_TRUE(Exists(d.file("f"))); }},
        Case{"copy file", [](auto& d) { MakeFile(d, "a", "alpha"); ::chmod(d.file("a").c_str(), 0640); },
             "copyFile", [](auto& d) { return Paths(d, {"a", "b"}); }, "true", "onComplete",
             [](auto& d)
             {
                 EXPECT_EQ(ReadFileBytes(d.file("b")), "alpha");
                 struct stat st;
                 ASSERT_EQ(::stat(d.file("b").c_str(), &st), 0);
                 // The copy takes over the permission bits of the source; 0640 differs from what a
                 // newly created file usually gets.
                 EXPECT_EQ(st.st_mode & 0777, 0640u);
             }},
        Case{"copy replaces destination", [](auto& d) { MakeFile(d, "a", "new"); MakeFile(d, "b", "old longer"); },
             "copyFile", [](auto& d) { return Paths(d, {"a", "b"}); }, "true", "onComplete",
             [](auto& d) { EXPECT_EQ(ReadFileBytes(d.file("b")), "new"); }},
        Case{"copy onto itself keeps it", kOneFile, "copyFile", [](auto& d) { return Paths(d, {"a", "a"}); },
             "false", "onIOError", [](auto& d) { EXPECT_EQ(ReadFileBytes(d.file("a")), "alpha"); }},
        Case{"copy onto a link to itself keeps it",
             [](auto& d) { MakeFile(d, "a", "alpha"); ::symlink(d.file("a").c_str(), d.file("l").c_str()); },
             "copyFile", [](auto& d) { return Paths(d, {"a", "l"}); }, "false", "onIOError",
             [](auto& d) { EXPECT_EQ(ReadFileBytes(d.file("a")), "alpha"); }},
        Case{"copy of missing source keeps destination", [](auto& d) { MakeFile(d, "b", "keep"); }, "copyFile",
             [](auto& d) { return Paths(d, {"a", "b"}); }, "false", "onIOError",
             [](auto& d) { EXPECT_EQ(ReadFileBytes(d.file("b")), "keep"); }},
        Case{"copy of a folder", [](auto& d) { MakeFolder(d, "f"); }, "copyFile",
             [](auto& d) { return Paths(d, {"f", "b"}); }, "false", "onIOError",
             [](auto& d) { EXPECT_FALSE(Exists(d.file("b"))); }},
        Case{"copy into missing folder", kOneFile, "copyFile", [](auto& d) { return Paths(d, {"a", "no/b"}); },
             "false", "onIOError", {}},
        Case{"append creates", kNothing, "appendFile",
             [](auto& d) { return std::vector<std::string>{Q(d.file("t")), Q("one")}; }, "true", "onComplete",
             [](auto& d) { EXPECT_EQ(ReadFileBytes(d.file("t")), "one"); }},
        Case{"append adds", [](auto& d) { MakeFile(d, "t", "one"); }, "appendFile",
             [](auto& d) { return std::vector<std::string>{Q(d.file("t")), Q("+two")}; }, "true", "onComplete",
             [](auto& d) { EXPECT_EQ(ReadFileBytes(d.file("t")), "one+two"); }},
        Case{"append into missing folder", kNothing, "appendFile",
             [](auto& d) { return std::vector<std::string>{Q(d.file("no/t")), Q("x")}; }, "false", "onIOError",
             {}},
        Case{"save replaces", [](auto& d) { MakeFile(d, "t", "old old old"); }, "saveFile",
             [](auto& d) { return std::vector<std::string>{Q(d.file("t")), Q("Grüße")}; }, "true", "",
             [](auto& d) { EXPECT_EQ(ReadFileBytes(d.file("t")), "Grüße"); }},
        Case{"save of empty text", [](auto& d) { MakeFile(d, "t", "old"); }, "saveFile",
             [](auto& d) { return std::vector<std::string>{Q(d.file("t")), Q("")}; }, "true", "",
             [](auto& d) { EXPECT_EQ(ReadFileBytes(d.file("t")), ""); }},
        Case{"save into missing folder", kNothing, "saveFile",
             [](auto& d) { return std::vector<std::string>{Q(d.file("no/t")), Q("x")}; }, "false", "", {}}),
    CaseName);

// Holds a hidden file and a hidden folder at a deeper level, so that a walk which skips dot names
// is caught by ExpectTreeCopied.
void MakeTree(const TempDir& d)
{
    MakeFolder(d, "src");
    MakeFile(d, "src/a.txt", "A");
    MakeFile(d, "src/.hidden", "H");
    MakeFolder(d, "src/sub");
    MakeFile(d, "src/sub/b.txt", "B");
    MakeFolder(d, "src/sub/.deep");
    MakeFile(d, "src/sub/.deep/c", "C");
}

void ExpectTreeCopied(const TempDir& d, const std::string& to)
{
    EXPECT_EQ(ReadFileBytes(d.file(to + "/a.txt")), "A");
    EXPECT_EQ(ReadFileBytes(d.file(to + "/.hidden")), "H");
    EXPECT_EQ(ReadFileBytes(d.file(to + "/sub/b.txt")), "B");
    EXPECT_EQ(ReadFileBytes(d.file(to + "/sub/.deep/c")), "C");
}

// Rows for whole folders. The destination must not exist yet, and its parent must. A destination
// inside the source is refused, also when it is reached through a link, as the copy would
// otherwise keep finding its own output. A link back to the parent makes the copy fail where
// following it would not end. deleteFolder acts on the mode "noask"; the unknown mode "Ask"
// deletes nothing.
INSTANTIATE_TEST_SUITE_P(
    Folders, FileCases,
    ::testing::Values(
        Case{"copy folder", MakeTree, "copyFolder", [](auto& d) { return Paths(d, {"src", "dst"}); }, "true",
             "onComplete", [](auto& d) { ExpectTreeCopied(d, "dst"); }},
        Case{"copy folder with trailing separators", MakeTree, "copyFolder",
             [](auto& d) { return Paths(d, {"src//", "dst/"}); }, "true", "onComplete",
             [](auto& d) { ExpectTreeCopied(d, "dst"); }},
        Case{"copy folder onto existing folder", [](auto& d) { MakeTree(d); MakeFolder(d, "dst"); }, "copyFolder",
             [](auto& d) { return Paths(d, {"src", "dst"}); }, "false", "onIOError",
             [](auto& d) { EXPECT_TRUE(std::filesystem::is_empty(d.file("dst"))); }},
        Case{"copy folder into itself", MakeTree, "copyFolder", [](auto& d) { return Paths(d, {"src", "src/sub/in"}); },
             "false", "onIOError", [](auto& d) { EXPECT_FALSE(Exists(d.file("src/sub/in"))); }},
        Case{"copy folder onto itself", MakeTree, "copyFolder", [](auto& d) { return Paths(d, {"src", "src/"}); },
             "false", "onIOError", [](auto& d) { EXPECT_EQ(ReadFileBytes(d.file("src/a.txt")), "A"); }},
        Case{"copy folder into itself through a link",
             [](auto& d) { MakeTree(d); ::symlink(d.file("src").c_str(), d.file("alias").c_str()); }, "copyFolder",
             [](auto& d) { return Paths(d, {"src", "alias/in"}); }, "false", "onIOError",
             [](auto& d) { EXPECT_FALSE(Exists(d.file("src/in"))); }},
        Case{"copy folder holding a link to its parent",
             [](auto& d) { MakeTree(d); ::symlink("..", d.file("src/sub/up").c_str()); }, "copyFolder",
             [](auto& d) { return Paths(d, {"src", "dst"}); }, "false", "onIOError", {}},
        Case{"copy missing folder", kNothing, "copyFolder", [](auto& d) { return Paths(d, {"src", "dst"}); },
             "false", "onIOError", {}},
        Case{"copy folder to missing parent", MakeTree, "copyFolder",
             [](auto& d) { return Paths(d, {"src", "no/dst"}); }, "false", "onIOError", {}},
        Case{"copy folder with empty path", MakeTree, "copyFolder",
             [](auto& d) { return std::vector<std::string>{Q(d.file("src")), Q("")}; }, "false", "onIOError", {}},
        Case{"delete folder", MakeTree, "deleteFolder",
             [](auto& d) { return std::vector<std::string>{Q(d.file("src/")), Q("noask")}; }, "true", "onComplete",
             [](auto& d) { EXPECT_FALSE(Exists(d.file("src"))); }},
        Case{"delete missing folder", kNothing, "deleteFolder",
             [](auto& d) { return std::vector<std::string>{Q(d.file("src")), Q("noask")}; }, "false", "onIOError",
             {}},
        Case{"delete folder with unknown mode", MakeTree, "deleteFolder",
             [](auto& d) { return std::vector<std::string>{Q(d.file("src")), Q("Ask")}; }, "false", "onIOError",
             [](auto& d) { EXPECT_TRUE(Exists(d.file("src/a.txt"))); }},
        Case{"delete folder with empty path", kNothing, "deleteFolder",
             [](auto&) { return std::vector<std::string>{Q(""), Q("noask")}; }, "false", "onIOError", {}}),
    CaseName);

// An empty result counts as a failure in the asynchronous form: an empty folder, a missing one and
// a mask without a match all send onIOError, while the synchronous reply is just an empty list or
// text.
INSTANTIATE_TEST_SUITE_P(
    Lists, FileCases,
    ::testing::Values(
        Case{"folder list of empty folder", [](auto& d) { MakeFolder(d, "e"); }, "getFolderList",
             [](auto& d) { return Paths(d, {"e"}); }, "[ ]", "onIOError", {}},
        Case{"folder list of missing folder", kNothing, "getFolderList", [](auto& d) { return Paths(d, {"e"}); },
             "[ ]", "onIOError", {}},
        Case{"folder list", [](auto& d) { MakeFolder(d, "x"); MakeFolder(d, "x/sub"); MakeFile(d, "x/f"); },
             "getFolderList", [](auto& d) { return Paths(d, {"x"}); }, "[ \"sub\" ]", "onResult", {}},
        Case{"file list", [](auto& d) { MakeFolder(d, "x"); MakeFile(d, "x/a.txt"); MakeFile(d, "x/.h.txt"); },
             "getFileList", [](auto& d) { return std::vector<std::string>{Q(d.file("x")), Q("*.txt")}; },
             "[ \"a.txt\" ]", "onResult", {}},
        Case{"file list without match", [](auto& d) { MakeFolder(d, "x"); MakeFile(d, "x/a.doc"); },
             "getFileList", [](auto& d) { return std::vector<std::string>{Q(d.file("x")), Q("*.txt")}; }, "[ ]",
             "onIOError", {}},
        Case{"find", [](auto& d) { MakeFolder(d, "x"); MakeFile(d, "x/a.txt"); MakeFolder(d, "x/sub"); MakeFile(d, "x/sub/b.txt"); },
             "findFile", [](auto& d) { return Paths(d, {"x/*.txt"}); }, "\"sub\\/b.txt;a.txt\"", "onResult", {}},
        Case{"find nothing", [](auto& d) { MakeFolder(d, "x"); }, "findFile",
             [](auto& d) { return Paths(d, {"x/*.txt"}); }, "\"\"", "onIOError", {}}),
    CaseName);

// Result events wrap the reply in an object under "result": findFile gives one text joined with
// ";", getFileList an array.
TEST_F(FsCommands, ResultEventsCarryTheResult)
{
    MakeFolder(dir, "x");
    MakeFile(dir, "x/a.txt");
    MakeFolder(dir, "x/sub");
    MakeFile(dir, "x/sub/b.txt");
    auto events = RunAsync("findFile", {P("x/*.txt")});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].value, "{ \"result\": \"sub\\/b.txt;a.txt\" }");
    events = RunAsync("getFileList", {P("x"), Q("a.*")});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].value, "{ \"result\": [ \"a.txt\" ] }");
}

// "*" and "?" work as wildcards, upper and lower case differ, and an empty mask means the same as
// "*". Hidden files and the folder "d.txt" are left out, while the link "l.txt" to a file is
// listed.
TEST_F(FsCommands, FileListMasks)
{
    MakeFolder(dir, "x");
    for (const char* f : {"a.txt", ".hidden.txt", "b.doc", "c.TXT", "ab.txt"})
        MakeFile(dir, std::string("x/") + f);
    MakeFolder(dir, "x/d.txt");
    ::symlink(dir.file("x/b.doc").c_str(), dir.file("x/l.txt").c_str());
    struct
    {
        const char* pattern;
        std::set<std::string> names;
    } cases[] = {
        {"*.txt", {"a.txt", "ab.txt", "l.txt"}},
        {"?.txt", {"a.txt", "l.txt"}},
        {"*.TXT", {"c.TXT"}},
        {"a*", {"a.txt", "ab.txt"}},
        {"", {"a.txt", "ab.txt", "b.doc", "c.TXT", "l.txt"}},
        {"*", {"a.txt", "ab.txt", "b.doc", "c.TXT", "l.txt"}},
        {"b.doc", {"b.doc"}},
        {"z*", {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(AsSet(Run("getFileList", {P("x"), Q(c.pattern)})), c.names);
        // The same call with a trailing separator must list the same names.
        EXPECT_EQ(AsSet(Run("getFileList", {P("x/"), Q(c.pattern)})), c.names);
    }
    EXPECT_EQ(Run("getFileList", {P("missing"), Q("*")}), "[ ]");
}

// The list holds folders with and without a leading dot; the file "f" is left out.
TEST_F(FsCommands, FolderListHoldsHiddenFoldersOnly)
{
    MakeFolder(dir, "x");
    MakeFolder(dir, "x/a");
    MakeFolder(dir, "x/.b");
    MakeFile(dir, "x/f");
    EXPECT_EQ(AsSet(Run("getFolderList", {P("x")})), (std::set<std::string>{"a", ".b"}));
}

// Matches in subfolders come before those of the folder itself, so the deepest file is first. Each
// folder here has at most one subfolder, which keeps the order independent of the file system. The
// link "loop" leads from x/s/t back to x/s; following it blindly would list the same files again
// and again.
TEST_F(FsCommands, FindSearchesDepthFirstAndSurvivesLinkCycles)
{
    MakeFolder(dir, "x");
    MakeFile(dir, "x/top.txt");
    MakeFolder(dir, "x/s");
    MakeFolder(dir, "x/s/t");
    MakeFile(dir, "x/s/t/deep.txt");
    MakeFile(dir, "x/s/.h.txt");
    MakeFile(dir, "x/s/no.doc");
    ::symlink("..", dir.file("x/s/t/loop").c_str());
    // The hidden file ".h.txt" is found, although getFileList leaves such names out.
    EXPECT_EQ(Run("findFile", {P("x/*.txt")}), "\"s\\/t\\/deep.txt;s\\/.h.txt;top.txt\"");
    EXPECT_EQ(Run("findFile", {P("x/*.TXT")}), "\"\"");
    EXPECT_EQ(Run("findFile", {P("x/top.txt")}), "\"top.txt\"");
    EXPECT_EQ(Run("findFile", {P("missing/*")}), "\"\"");
    EXPECT_EQ(Run("findFile", {Q("")}), "\"\"");
}

// A name that is not UTF-8 cannot reach the movie: it is left out, and the
// rest of the listing comes through.
TEST_F(FsCommands, NamesThatAreNotTextAreLeftOut)
{
    MakeFolder(dir, "x");
    MakeFile(dir, "x/a.txt");
    MakeFolder(dir, "x/sub");
    MakeFile(dir, "x/sub/b.txt");
    // The byte ff occurs in no valid UTF-8 text. The folder holds a matching file, so the search
    // must drop the whole path and not just a file's own name.
    MakeFolder(dir, "x/bad\xff");
    MakeFile(dir, "x/bad\xff/c.txt");
    MakeFile(dir, "x/d\xfe.txt");
    EXPECT_EQ(Run("findFile", {P("x/*.txt")}), "\"sub\\/b.txt;a.txt\"");
    EXPECT_EQ(Run("getFolderList", {P("x")}), "[ \"sub\" ]");
    EXPECT_EQ(Run("getFileList", {P("x"), Q("*")}), "[ \"a.txt\" ]");
    // Copies and sizes still take every entry.
    EXPECT_EQ(Run("copyFolder", {P("x"), P("y")}), "true");
    EXPECT_EQ(ReadFileBytes(dir.file("y/bad\xff/c.txt")), "x");
    EXPECT_EQ(ReadFileBytes(dir.file("y/d\xfe.txt")), "x");
}

// A FIFO without a writer is read as nothing at once; reading used to wait
// for a writer. A watchdog plays the writer if a call waits after all.
TEST_F(FsCommands, FifosNeverBlock)
{
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Shared between the two threads, hence atomic: done ends the watchdog early, waited records
    // that a call hung.
    std::atomic<bool> done{false}, waited{false};
    std::thread watchdog(
        [&]
        {
            // Gives the calls 250 * 20 ms, about 5 seconds, before stepping in.
            for (int i = 0; i < 250 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            for (int i = 0; i < 1000 && !done; ++i)
            {
                // Opening a FIFO for writing without blocking fails as long as nobody has it open
                // for reading. A success therefore means that a call is stuck on it, and closing
                // again gives that reader its end of file, so the test ends with a failure and
                // does not hang.
                const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                {
                    waited = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    EXPECT_EQ(Run("getFileSize", {P("fifo")}), "\"0\"");
    EXPECT_EQ(Run("loadFile", {P("fifo")}), "\"\"");
    EXPECT_EQ(Run("loadFileHEX", {P("fifo")}), "\"\"");
    MakeFile(dir, "kept", "kept");
    // The source is no regular file, so the copy is refused before the existing destination is
    // touched.
    EXPECT_EQ(Run("copyFile", {P("fifo"), P("kept")}), "false");
    EXPECT_EQ(ReadFileBytes(dir.file("kept")), "kept");
    // Must be reached on every path, since destroying a thread that was not joined ends the
    // process; that is why the checks above are EXPECT and not ASSERT.
    done = true;
    watchdog.join();
    EXPECT_FALSE(waited);
}

// File sizes are in bytes, folder sizes in whole kilobytes, and both come back as quoted text. An
// unknown object gives 2^64 - 1 for a file but 0 for a folder, whereas a missing file gives 0.
TEST_F(FsCommands, Sizes)
{
    MakeFile(dir, "five", "12345");
    EXPECT_EQ(Run("getFileSize", {P("five")}), "\"5\"");
    EXPECT_EQ(Run("getFileSize", {P("missing")}), "\"0\"");
    EXPECT_EQ(h.Call(Call("getFileSize", 9999, {P("five")})), "\"18446744073709551615\"");

    MakeFolder(dir, "x");
    MakeFile(dir, "x/a", std::string(1000, 'a'));
    MakeFolder(dir, "x/.s");
    MakeFile(dir, "x/.s/b", std::string(1048, 'b'));
    ::symlink("..", dir.file("x/.s/up").c_str());
    // 1000 + 1048 = 2048 bytes are 2 KB, with the hidden folder counted and the link back to x not
    // followed.
    EXPECT_EQ(Run("getFolderSize", {P("x")}), "\"2\"");
    MakeFile(dir, "x/c", "1");
    // 2049 bytes still give 2, as the division by 1024 rounds down.
    EXPECT_EQ(Run("getFolderSize", {P("x")}), "\"2\"");
    // 4194303 is 2^32 - 1 divided by 1024 and rounded down: a failed size of all ones goes through
    // the same conversion to kilobytes.
    EXPECT_EQ(Run("getFolderSize", {P("missing")}), "\"4194303\"");
    EXPECT_EQ(Run("getFolderSize", {P("five")}), "\"4194303\"");
    EXPECT_EQ(h.Call(Call("getFolderSize", 9999, {P("x")})), "\"0\"");
}

// A byte order mark decides the encoding and is dropped from the text. Without a mark, valid UTF-8
// is taken as such and anything else as Latin-1. Line ends stay as they are.
TEST_F(FsCommands, TextFilesDecodeByMarkOrContent)
{
    // The literal is split before the "e" because that letter is a hex digit and would otherwise
    // be read as part of the escape \x9f.
    const std::string grusse = "Gr\xc3\xbc\xc3\x9f" "e";
    struct
    {
        const char* what;
        // The UTF-32 mark ff fe 00 00 begins with the UTF-16 mark ff fe, so that row fails if the
        // shorter mark is tried first. Lengths are given where the bytes include NULs.
        std::string bytes;
        std::string text;
    } cases[] = {
        {"utf-8", grusse, grusse},
        {"utf-8 mark", "\xef\xbb\xbf" + grusse, grusse},
        {"utf-16le mark", std::string("\xff\xfe" "G\0r\0\xfc\0", 8), "Gr\xc3\xbc"},
        {"utf-16be mark", std::string("\xfe\xff\0G\0r\0\xfc", 8), "Gr\xc3\xbc"},
        {"utf-32le mark", std::string("\xff\xfe\0\0G\0\0\0\xfc\0\0\0", 12), "G\xc3\xbc"},
        {"latin-1", "Gr\xfc\xdf" "e", grusse},
        {"lines", "a\r\nb\n", "a\r\nb\n"},
        {"empty", "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteFileBytes(dir.file("t"), c.bytes);
        // The reply is a JSON string; saving it back shows the decoded text.
        const std::string saved = dir.file("copy");
        // The reply is already a quoted JSON string, so it goes into the next call as an argument
        // without Q.
        ASSERT_EQ(Run("saveFile", {Q(saved), Run("loadFile", {P("t")})}), "true");
        EXPECT_EQ(ReadFileBytes(saved), c.text);
    }
    WriteFileBytes(dir.file("t"), grusse);
    EXPECT_EQ(Run("loadFile", {P("t")}), Q(grusse));
    EXPECT_EQ(Run("loadFile", {P("missing")}), "\"\"");
}

namespace
{
// Latin-1 bytes as UTF-8: how a file that is not UTF-8 reads.
std::string FromLatin1(const std::string& bytes)
{
    std::string out;
    // unsigned char is needed: as a signed value fc would be negative and pass for ASCII. With it,
    // fc gives c0 | 3 = c3 and 80 | 3c = bc, the UTF-8 form of ü.
    for (unsigned char c : bytes)
        if (c < 0x80)
            out += static_cast<char>(c);
        else
            out += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    return out;
}
} // namespace

// Big files are read, checked and escaped a quarter megabyte at a time: a
// character, a NUL or a broken byte on either side of those seams reads as
// it does in the middle of a piece.
TEST_F(FsCommands, BigTextFilesReadAsAWholeAcrossTheReadersPieces)
{
    constexpr size_t kPiece = size_t(256) << 10;
    std::string filler;
    // Three pieces are more than the longest file below takes, so substr does not come up short.
    // Quotes and slashes are included because escaping them makes the reply longer than the file.
    while (filler.size() < 3 * kPiece)
        filler += "a \"quoted\" and / slashed line of text ";
    struct Case
    {
        const char* what;
        std::string insert; // at each place around a seam
        // False when the bytes are not valid UTF-8, in which case the whole file, and not just the
        // broken spot, is expected to read as Latin-1.
        bool utf8;
    };
    const Case cases[] = {
        {"two-byte character", "\xc3\xa9", true},
        {"three-byte character", "\xe2\x82\xac", true},
        {"four-byte character", "\xf0\x9f\x98\x80", true},
        {"NUL", std::string("x\0\xc3\xa9", 4), true},
        {"broken byte", "\xe9", false},
        {"NUL, then a broken byte", std::string("\0y\xe9", 3), false},
        {"cut character", "\xe2\x82", false},
    };
    for (const Case& c : cases)
        for (size_t seam : {kPiece, 2 * kPiece})
            for (size_t at = seam - 4; at <= seam + 1; ++at)
                for (size_t size : {at + c.insert.size(), 2 * kPiece + 1000})
                {
                    SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(at) + " of " +
                                 std::to_string(size));
                    const std::string bytes =
                        filler.substr(0, at) + c.insert + filler.substr(0, size - at - c.insert.size());
                    std::string text = c.utf8 ? bytes : FromLatin1(bytes);
                    // The text ends at its first NUL. Without one, find returns npos and substr
                    // keeps the whole text.
                    text = text.substr(0, text.find('\0'));
                    WriteFileBytes(dir.file("big"), bytes);
                    const std::string reply = Run("loadFile", {P("big")});
                    // Comparing sizes first gives a readable message; the comparison of the
                    // contents is an ASSERT_TRUE, so that a mismatch does not print half a
                    // megabyte.
                    ASSERT_EQ(reply.size(), Q(text).size());
                    ASSERT_TRUE(reply == Q(text));
                }
    // Files of a piece's size and one byte either side, in a row that makes
    // each reply's buffers the last one's.
    for (size_t size : {kPiece - 1, kPiece, kPiece + 1, 2 * kPiece, size_t(1), size_t(0)})
    {
        SCOPED_TRACE(size);
        const std::string bytes = filler.substr(0, size);
        WriteFileBytes(dir.file("big"), bytes);
        ASSERT_TRUE(Run("loadFile", {P("big")}) == Q(bytes));
    }
}

// Saving accepts hex pairs, or decimal pieces when there is a "|". Unlike setData of the byte
// buffers, it accepts a trailing "|", and "ff" as a piece gives 255. On a bad piece the reply is
// false, the previous contents are gone and the bytes read so far are in the file: "1|256" leaves
// 01.
TEST_F(FsCommands, HexFiles)
{
    struct
    {
        const char* text;
        std::string bytes;
        const char* reply;
    } cases[] = {
        {"0a10ff", "\x0a\x10\xff", "true"},
        {"0A10FF", "\x0a\x10\xff", "true"},
        {"10|255|ff", "\x0a\xff\xff", "true"},
        {"10|", "\x0a", "true"},
        {"", "", "true"},
        {"1|256", "\x01", "false"},
        {"1||2", "\x01", "false"},
        {"|1", "", "false"},
        {"3|-1", "\x03", "false"},
        {"abc", "", "false"},
        {"0a1g", "\x0a", "false"},
        {"0a+f", "\x0a", "false"},
        {"0a f", "\x0a", "false"},
        {"1|zz", "\x01", "false"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Longer than the expected results, so a file that was overwritten without being emptied
        // would show.
        WriteFileBytes(dir.file("h"), "previous contents");
        EXPECT_EQ(Run("saveFileHEX", {P("h"), Q(c.text)}), c.reply);
        EXPECT_EQ(ReadFileBytes(dir.file("h")), c.bytes);
    }
    EXPECT_EQ(Run("saveFileHEX", {P("no/h"), Q("00")}), "false");

    // All 256 byte values, so that loading and saving are checked for each of them, NUL included.
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    WriteFileBytes(dir.file("all"), all);
    const std::string hex = Run("loadFileHEX", {P("all")});
    EXPECT_EQ(hex.substr(0, 9), "\"00010203");
    // Two digits for each of the 256 bytes, plus the two quotes of the JSON text.
    EXPECT_EQ(hex.size(), 2 + 512u);
    // The reply brings its own quotes and is passed on unchanged.
    EXPECT_EQ(Run("saveFileHEX", {P("back"), hex}), "true");
    EXPECT_EQ(ReadFileBytes(dir.file("back")), all);

    WriteFileBytes(dir.file("three"), std::string("\x00\x0a\xff", 3));
    EXPECT_EQ(Run("loadFileHEX", {P("three")}), "\"000aff\"");
    WriteFileBytes(dir.file("empty"), "");
    EXPECT_EQ(Run("loadFileHEX", {P("empty")}), "\"\"");
    EXPECT_EQ(Run("loadFileHEX", {P("missing")}), "\"\"");
}

// The two commands use different time stamps: getFileTime gives the modification time, getFileDate
// the date of the last status change.
TEST_F(FsCommands, DatesInLocalTime)
{
    // The test runs with TZ=UTC.
    MakeFile(dir, "f");
    const timespec times[2] = {{1614834367, 0}, {1614834367, 0}}; // 2021-03-04 05:06:07 UTC
    // Sets access and modification time to the fixed moment. The status change time cannot be set
    // this way and becomes the present, so the date below is not in 2021.
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("f").c_str(), times, 0), 0);
    EXPECT_EQ(Run("getFileTime", {P("f")}), "\"05:06:07\"");
    // The clock time of -1, one second before the epoch, in UTC.
    EXPECT_EQ(Run("getFileTime", {P("missing")}), "\"23:59:59\"");

    struct stat st;
    ASSERT_EQ(::stat(dir.file("f").c_str(), &st), 0);
    char today[16];
    std::tm utc{};
    // The expected date comes from the file's own status change time and not from the clock, so a
    // run across midnight does not fail.
    gmtime_r(&st.st_ctime, &utc);
    std::strftime(today, sizeof today, "%Y-%m-%d", &utc);
    EXPECT_EQ(Run("getFileDate", {P("f")}), Q(today));
    EXPECT_EQ(Run("getFileDate", {P("missing")}), "\"\"");
}

TEST_F(FsCommands, WorkingDirectory)
{
    // The working directory belongs to the whole process. It is kept here and restored at the end,
    // as the temporary folder goes away and later tests use relative paths of their own run. The
    // checks between are EXPECT, so a failure does not skip the restoring.
    const std::string before = std::filesystem::current_path().string();
    // The system reports the directory with links resolved, and the temporary folder may lie
    // behind one, so the expected path is resolved as well.
    const std::string real = std::filesystem::canonical(dir.path()).string();
    EXPECT_EQ(Run("setCurrentDir", {Q(dir.path())}), "true");
    EXPECT_EQ(Run("getCurrentDir"), Q(real + "/"));
    // Relative paths of every command now resolve there.
    EXPECT_EQ(Run("saveFile", {Q("rel.txt"), Q("r")}), "true");
    EXPECT_EQ(ReadFileBytes(dir.file("rel.txt")), "r");
    EXPECT_EQ(Run("setCurrentDir", {P("missing")}), "false");
    // A failed change leaves the previous directory in place.
    EXPECT_EQ(Run("getCurrentDir"), Q(real + "/"));
    std::filesystem::current_path(before);
}

TEST_F(FsCommands, KindsAndFixedAnswers)
{
    MakeFile(dir, "t.txt", "plain words\n");
    MakeFolder(dir, "f");
    // The wording of the type depends on the system, so the test asks just that there is one and
    // that a folder and a text file differ.
    EXPECT_NE(Run("getFileType", {P("t.txt")}), "\"\"");
    EXPECT_NE(Run("getFileType", {P("f")}), "\"\"");
    EXPECT_NE(Run("getFileType", {P("f")}), Run("getFileType", {P("t.txt")}));
    EXPECT_EQ(Run("getFileType", {P("missing")}), "\"\"");
    EXPECT_EQ(Run("getFileCreator", {P("t.txt")}), "\"\"");

    // From here on the replies are fixed: short and long names are empty, the attribute list is
    // empty, setting attributes answers true, and creating a shortcut answers false without making
    // a file.
    EXPECT_EQ(Run("getShortPathName", {P("t.txt")}), "\"\"");
    EXPECT_EQ(Run("getLongPathName", {P("t.txt")}), "\"\"");
    EXPECT_EQ(Run("getFileAttribs", {P("t.txt")}), "[ ]");
    EXPECT_EQ(Run("setFileAttribs", {P("t.txt"), Q("readonly")}), "true");
    EXPECT_EQ(Run("createShortcut", {P("t.txt"), P("s"), Q(""), Q(""), "0", Q("")}), "false");
    EXPECT_FALSE(Exists(dir.file("s")));
}

TEST_F(FsCommands, CreateHandsOutIdsAndRefusesArguments)
{
    const int next = std::stoi(h.Call("[\"kro.FileSystem.create\"]"));
    // SetUp took the id before this one.
    EXPECT_EQ(next, fs + 1);
    EXPECT_EQ(h.Call("[\"kro.FileSystem.create\",1]"), "-1");
    // The refused create in between used up no number.
    EXPECT_EQ(h.Call("[\"kro.FileSystem.create\"]"), std::to_string(next + 1));
}

// Ids of both kinds are never handed out twice in a process, not even after
// the module was shut down and started again.
TEST(FsModule, IdsGoOnAfterTheModuleRestarts)
{
    std::string fs, bf;
    {
        // The inner scope ends the first harness, and with it the module, before the second one
        // starts.
        CommandHarness h{{kroFileSystem::GetModule()}};
        fs = h.Call("[\"kro.FileSystem.create\"]");
        bf = h.Call("[\"kro.FileSystem.BinaryFile.create\"]");
    }
    CommandHarness h{{kroFileSystem::GetModule()}};
    // File system objects and byte buffers count separately, so each kind goes on from its own
    // last id.
    EXPECT_EQ(h.Call("[\"kro.FileSystem.create\"]"), std::to_string(std::stoi(fs) + 1));
    EXPECT_EQ(h.Call("[\"kro.FileSystem.BinaryFile.create\"]"), std::to_string(std::stoi(bf) + 1));
    // The objects themselves went with the shutdown.
    EXPECT_EQ(h.Call("[\"kro.FileSystem.getCurrentDir\"," + fs + "]"), "\"\"");
    EXPECT_FALSE(kroFileSystem::CallFileSystemSetDataBADirect(std::stoi(bf), "1"));
}

// Every command with an unknown id, one argument too many and one too few
// answers its neutral result and leaves the folder untouched.
TEST_F(FsCommands, WrongCountsAndUnknownIds)
{
    MakeFile(dir, "a", "alpha");
    MakeFolder(dir, "f");
    MakeFile(dir, "f/x", "x");
    // "a" and "f" exist and "new" does not, so the calls below would succeed and leave traces if
    // the id or the count were not checked first.
    const std::string a = P("a"), f = P("f"), n = P("new");
    struct
    {
        const char* command;
        std::vector<std::string> args;
        // The reply for a call that cannot be carried out. It depends on the command: false, an
        // empty text, an empty list, or for getFileSize the largest 64-bit number.
        const char* neutral;
    } cases[] = {
        {"fileExists", {a}, "false"},
        {"folderExists", {f}, "false"},
        {"makeFolder", {n}, "false"},
        {"setCurrentDir", {f}, "false"},
        {"getCurrentDir", {}, "\"\""},
        {"deleteFile", {a}, "false"},
        {"copyFile", {a, n}, "false"},
        {"copyFolder", {f, n}, "false"},
        {"deleteFolder", {f, Q("noask")}, "false"},
        {"loadFile", {a}, "\"\""},
        {"saveFile", {a, Q("over")}, "false"},
        {"appendFile", {a, Q("more")}, "false"},
        {"loadFileHEX", {a}, "\"\""},
        {"saveFileHEX", {a, Q("00")}, "false"},
        {"getFileSize", {a}, "\"18446744073709551615\""},
        {"getFolderSize", {f}, "\"0\""},
        {"getFolderList", {f}, "[ ]"},
        {"getFileList", {f, Q("*")}, "[ ]"},
        {"findFile", {P("f/*")}, "\"\""},
        {"getFileDate", {a}, "\"\""},
        {"getFileTime", {a}, "\"\""},
        {"getFileType", {a}, "\"\""},
        {"getFileCreator", {a}, "\"\""},
        {"getAssociation", {Q("txt")}, "\"\""},
        {"getShortPathName", {a}, "\"\""},
        {"getLongPathName", {a}, "\"\""},
        {"getFileAttribs", {a}, "[ ]"},
        {"setFileAttribs", {a, Q("x")}, "false"},
        {"createShortcut", {a, n, Q(""), Q(""), "0", Q("")}, "false"},
    };
    const std::string cwd = std::filesystem::current_path().string();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.command);
        std::vector<std::string> more = c.args;
        more.push_back(Q("extra"));
        std::vector<std::string> fewer = c.args;
        // getCurrentDir takes no arguments, so there is none to remove; pop_back on an empty
        // vector is undefined.
        if (!fewer.empty())
            fewer.pop_back();
        EXPECT_EQ(h.Call(Call(c.command, 9999, c.args)), c.neutral);
        EXPECT_EQ(h.Call(Call(c.command, -1, c.args)), c.neutral);
        EXPECT_EQ(Run(c.command, more), c.neutral);
        if (!c.args.empty())
        {
            EXPECT_EQ(Run(c.command, fewer), c.neutral);
        }
        h.ClearEvents();
        h.CallAsyncHere(Call(c.command, 9999, c.args));
        // With an unknown id there is no creating object to report to, so not even onIOError is
        // sent.
        EXPECT_TRUE(h.Events().empty());
    }
    EXPECT_EQ(h.Call("[\"kro.FileSystem.getCurrentDir\"]"), "\"\"");
    // These four checks cover the commands that would have left marks: saving, appending,
    // deleting, copying and changing the directory.
    EXPECT_EQ(ReadFileBytes(dir.file("a")), "alpha");
    EXPECT_EQ(ReadFileBytes(dir.file("f/x")), "x");
    EXPECT_FALSE(Exists(dir.file("new")));
    EXPECT_EQ(std::filesystem::current_path().string(), cwd);
}

// Through the real command thread, the way a movie posts it.
TEST_F(FsCommands, AsynchronousCallsFromTheMovie)
{
    MakeFile(dir, "a", "alpha");
    // Posted as form 0 and object 42, while the loop at the end expects the creator's ids, 3 and
    // 7.
    h.CallAsync(Call("copyFile", fs, {P("a"), P("b")}), 0, 42);
    // The file may be read once the event is there, since the call runs on another thread and
    // CallAsync does not hand back a result.
    ASSERT_TRUE(h.WaitForEvent("onComplete"));
    EXPECT_EQ(ReadFileBytes(dir.file("b")), "alpha");
    MakeFolder(dir, "f");
    MakeFile(dir, "f/x");
    h.CallAsync(Call("deleteFolder", fs, {P("f"), Q("noask")}));
    // The record still holds the first onComplete, so the wait has to ask for a second one;
    // otherwise it could end before the folder is deleted.
    ASSERT_TRUE(h.WaitForEvent("onComplete", 5000, 2));
    EXPECT_FALSE(Exists(dir.file("f")));
    h.CallAsync(Call("getFolderList", fs, {P("missing")}));
    ASSERT_TRUE(h.WaitForEvent("onIOError"));
    for (const RecordedEvent& e : h.Events())
    {
        EXPECT_EQ(e.formId, kForm);
        EXPECT_EQ(e.objectId, kObject);
    }
}

// Text that is not UTF-8 reads as the empty text: nothing is written.
TEST_F(FsCommands, BadInputGivesNeutralResults)
{
    // A null where text is expected counts as empty text, so the file is created with no contents
    // and the reply is true.
    EXPECT_EQ(Run("saveFile", {Q(dir.file("bad")), "null"}), "true");
    EXPECT_EQ(ReadFileBytes(dir.file("bad")), "");
    EXPECT_EQ(Run("fileExists", {"null"}), "false");
    EXPECT_EQ(Run("fileExists", {"[1,2]"}), "false");
    // As hex text an object is refused, unlike the null above, which saveFile accepts.
    EXPECT_EQ(Run("saveFileHEX", {P("h"), "{}"}), "false");
    // A number as the path finds no file, so the size is 0, the answer for a missing file.
    EXPECT_EQ(Run("getFileSize", {"12"}), "\"0\"");
    EXPECT_EQ(h.Call(Call("fileExists", fs, {})), "false");
}
} // namespace
