// A movie works with files through the real program and the stand-in plug-in.
#include "e2e.h"
#include "harness.h"
#include "swfbuilder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
TEST(FileSystemEndToEnd, MovieWritesReadsDeletesAndFillsAByteBuffer)
{
    e2e::Bundle app;
    const std::string text = app.Dir() + "/note.txt", bytes = app.Dir() + "/bytes.bin";
    // The steps depend on their order: loadFile reads back what saveFile wrote, and the wait for
    // onComplete keeps fileExists from running before the asynchronous deletion has finished. Both
    // create calls are expected to answer 0, which is why the later calls pass 0 as their first
    // argument.
    const std::string script =
        // Object 5 receives the events of this FileSystem.
        "callobj 5 [\"kro.FileSystem.create\"]\n"
        "call [\"kro.FileSystem.saveFile\",0,\"" + text + "\",\"Gr\u00fc\u00dfe\"]\n"
        "call [\"kro.FileSystem.loadFile\",0,\"" + text + "\"]\n"
        "callasync 9 [\"kro.FileSystem.deleteFile\",0,\"" + text + "\"]\n"
        "wait onComplete 5000\n"
        "call [\"kro.FileSystem.fileExists\",0,\"" + text + "\"]\n"
        "call [\"kro.FileSystem.BinaryFile.create\"]\n"
        "eval try { __flash__toXML(QelOnCommand2(false,0,0,[\"kro.FileSystem.BinaryFile.setDataBA\","
        "[0,1,127,128,255,10,13]])) ; } catch (e) { \"<undefined/>\"; }\n"
        "call [\"kro.FileSystem.BinaryFile.writeDataBA\",0,\"" + bytes + "\"]\n"
        "quit 0\n";
    app.File("main.swf", swf::Builder().Version(10).Script(script).End().Fws());
    std::string error;
    ASSERT_TRUE(app.Make(R"({"forms": [{"name": "main", "swf": {"file": "main.swf"}}]})", &error)) << error;

    e2e::Result r = app.Run(60000);
    ASSERT_FALSE(r.timedOut) << r.Describe();
    EXPECT_EQ(r.status, 0) << r.Describe();
    // Eight calls run but only seven values are listed, because deleteFile goes through callasync
    // and reports by its event instead.
    const std::vector<std::string> values = {
        "value 0",                     // create
        "value true",                  // saveFile
        "value \"Gr\u00fc\u00dfe\"",   // loadFile
        "value false",                 // fileExists after the deletion
        "value 0",                     // BinaryFile.create
        "value true",                  // the byte-array shortcut
        "value true",                  // writeDataBA
    };
    // Comparing the whole list makes a missing, extra or reordered answer fail too.
    EXPECT_EQ(r.Starting("value "), values) << r.Describe();
    EXPECT_TRUE(r.Has("event onComplete 5 { }")) << r.Describe();
    // Looks at the disk directly, so the result does not rest on the plug-in's own fileExists
    // answer.
    EXPECT_FALSE(std::filesystem::exists(text));
    // The explicit length 7 is needed because the data starts with a zero byte, at which a plain C
    // string would end. The bytes are 0, 1, 127, 128, 255, 10 and 13 in hex, so truncation at
    // zero, text re-encoding or newline translation would show up.
    EXPECT_EQ(ReadFileBytes(bytes), std::string("\x00\x01\x7f\x80\xff\x0a\x0d", 7));
}

// An unattended run answers the question before a folder is deleted from
// its answer file, like every other dialog: nothing waits for a user.
TEST(FileSystemEndToEnd, AskingBeforeDeletingAFolderIsAnsweredInAnUnattendedRun)
{
    e2e::Bundle app;
    const std::string folder = app.Dir() + "/keep";
    std::filesystem::create_directory(folder);
    // A file inside means the deletion has to cope with a folder that is not empty.
    WriteFileBytes(folder + "/f", "data");
    // Each mark labels the answer that follows it, so two identical calls can be told apart. The
    // refused call comes first, leaving the folder in place for the second.
    const std::string script = "call [\"kro.FileSystem.create\"]\n"
                               "mark no\n"
                               "call [\"kro.FileSystem.deleteFolder\",0,\"" + folder + "\",\"ask\"]\n"
                               "mark yes\n"
                               "call [\"kro.FileSystem.deleteFolder\",0,\"" + folder + "\",\"ask\"]\n"
                               "quit 0\n";
    app.File("main.swf", swf::Builder().Version(10).Script(script).End().Fws());
    std::string error;
    ASSERT_TRUE(app.Make(R"({"forms": [{"name": "main", "swf": {"file": "main.swf"}}]})", &error)) << error;
    // The order matches the two deleteFolder calls: the first is refused, the second confirmed.
    app.Answers({"no", "yes"});
    const e2e::Result r = app.Run(60000);
    ASSERT_FALSE(r.timedOut) << r.Describe();
    ASSERT_EQ(r.status, 0) << r.Describe();
    const auto values = r.Answers();
    EXPECT_EQ(values.at("no"), "false") << r.Describe();
    EXPECT_EQ(values.at("yes"), "true") << r.Describe();
    ASSERT_EQ(r.dialogs.size(), 2u) << r.Describe();
    // The search for a space starts at index 4, and everything before the space it finds is left
    // out of the comparison, so only the end of the entry, with the question, has to match.
    for (const std::string& d : r.dialogs)
        EXPECT_EQ(d.substr(d.find(' ', 4)), " |Really delete folder?") << d;
    EXPECT_FALSE(std::filesystem::exists(folder));
}
} // namespace
