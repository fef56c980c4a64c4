// kro.Dialogs through the real program in an unattended run: every dialog
// is written to the run's dialog log and answered from its answer file, so
// nothing waits for a user.
#include "e2e.h"
#include "swfbuilder.h"

#include <gtest/gtest.h>


namespace
{
// The movie is built in memory as a one-script SWF and returned as bytes, so a test needs no SWF
// file of its own.
std::string Movie(const std::string& script)
{
    return swf::Builder().Version(10).StagePixels(320, 240).Script(script).End().Fws();
}

// Packs the script's movie into an app with a single form, queues the dialog answers and runs it
// to its end. The answers are used up in the order the dialogs come, so their order must follow
// the script.
e2e::Result Play(const std::string& script, const std::vector<std::string>& answers)
{
    e2e::Bundle app;
    // The name must match the "file" entry of the form below.
    app.File("main.swf", Movie(script));
    std::string error;
    if (!app.Make(R"({"forms": [{"name": "main", "title": "Main", "swf": {"file": "main.swf"}}]})", &error))
    {
        // ASSERT macros need a void function, so the failure is recorded here and an empty result
        // goes back to the caller.
        ADD_FAILURE() << error;
        return e2e::Result{};
    }
    app.Answers(answers);
    return app.Run(60000);
}

} // namespace

// Each mark labels the answer of the call after it, and the checks look values up by that label.
// There are five dialogs but four answers: the closing prompt has none left and still returns 0.
TEST(DialogsEndToEnd, SynchronousDialogsAnswerTheMovie)
{
    const e2e::Result r = Play(R"(call ["kro.Dialogs.BrowseFolder.create"]
call ["kro.Dialogs.BrowseFolder.title",0,"Where?"]
call ["kro.Dialogs.BrowseFolder.defaultDirectory",0,"/srv"]
mark folder
call ["kro.Dialogs.BrowseFolder.show",0]
call ["kro.Dialogs.create"]
mark modal
call ["kro.Dialogs.promptModal",0,"Sure?","abortignore","info"]
mark input
call ["kro.Dialogs.inputBox",0,"Name","Bob"]
call ["kro.Dialogs.BrowseFileToSave.create"]
mark save
call ["kro.Dialogs.BrowseFileToSave.show",0]
mark prompt
call ["kro.Dialogs.prompt",0,"Done."]
quit 0
)",
                               {"text /home/a/Documents", "no", "text Gr\xc3\xbc\xc3\x9f" "e", "text /tmp/out file"});
    ASSERT_EQ(r.status, 0) << r.Describe();
    const auto values = r.Answers();
    // The folder comes back with a slash added to the answer's path; the saved file's path below
    // gets none.
    EXPECT_EQ(values.at("folder"), R"("\/home\/a\/Documents\/")") << r.Describe();
    EXPECT_EQ(values.at("modal"), "false");
    // The literal is split before the "e" because a hex escape would otherwise take it as another
    // digit.
    EXPECT_EQ(values.at("input"), "\"Gr\xc3\xbc\xc3\x9f" "e\"");
    EXPECT_EQ(values.at("save"), R"("\/tmp\/out file")");
    EXPECT_EQ(values.at("prompt"), "0");
    // The script sets neither the input's message nor the save panel's title and filter, so these
    // entries also pin the defaults.
    EXPECT_EQ(r.dialogs, (std::vector<std::string>{
                             "folder Where?|/srv",
                             "box 0x80a Abort/Ignore |Sure?",
                             "input Name|Please enter text...|Bob",
                             "save Choose a file|||*",
                             "box 0x4 |Done.",
                         }));
    EXPECT_TRUE(r.Starting("event ").empty()) << "synchronous calls send no events";
}

TEST(DialogsEndToEnd, AsynchronousDialogsSendEvents)
{
    // A tab separates the chosen paths, so the space in "y z.txt" stays part of the name. The
    // promptAdv call uses up no answer, which leaves "yes" for promptModal. Each wait lets one
    // dialog finish before the next starts.
    const e2e::Result r = Play("callobj 5 [\"kro.Dialogs.BrowseFile.create\"]\n"
                               "call [\"kro.Dialogs.BrowseFile.allowMultiple\",0,true]\n"
                               "call [\"kro.Dialogs.BrowseFile.filterList\",0,\"Text|*.txt\"]\n"
                               "callasync 5 [\"kro.Dialogs.BrowseFile.show\",0]\n"
                               "wait onSelectMultiple 5000\n"
                               "callasync 5 [\"kro.Dialogs.BrowseFile.show\",0]\n"
                               "wait onCancel 5000\n"
                               "callobj 7 [\"kro.Dialogs.create\"]\n"
                               "callasync 7 [\"kro.Dialogs.promptAdv\",0,\"Go?\",\"Alert\"]\n"
                               "wait onCancel 5000\n"
                               "callasync 7 [\"kro.Dialogs.promptModal\",0,\"Go?\",\"yesno\",\"confirm\"]\n"
                               "wait onSelect 5000\n"
                               "quit 0\n",
                               {"text /a/x.txt\t/b/y z.txt", "cancel", "yes"});
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_TRUE(r.Starting("timeout ").empty()) << r.Describe();
    // The number is the object id given to callasync, which tells the file panel's onCancel from
    // the message box's.
    EXPECT_EQ(r.Starting("event "), (std::vector<std::string>{
                                        R"(event onSelectMultiple 5 { "result": [ "\/a\/x.txt", "\/b\/y z.txt" ] })",
                                        "event onCancel 5 { }",
                                        "event onCancel 7 { }",
                                        "event onSelect 7 { }",
                                    }));
    // "Alert" is no kind: nothing was shown for it.
    EXPECT_EQ(r.dialogs, (std::vector<std::string>{
                             "open multiple |||*.txt|*.txt",
                             "open multiple |||*.txt|*.txt",
                             "box 0x40a |Go?",
                         }));
}
