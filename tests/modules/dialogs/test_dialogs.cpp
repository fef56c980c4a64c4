// kro.Dialogs through the command bridge, with the dialogs answered through
// the module's dialog runner: what each command asks the toolkit for, what it
// answers, and the events of asynchronous calls.
#include "harness.h"

#include "modules/dialogs/browsefile.h"
#include "modules/dialogs/dialogrunner.h"
#include "modules/dialogs/krodialogs.h"

#include <gtest/gtest.h>

#include <wx/dirdlg.h>
#include <wx/filedlg.h>

#include <deque>
#include <optional>

using kroDialogs::DialogAnswer;
using kroDialogs::DialogRequest;
using Kind = DialogRequest::Kind;

namespace
{
// Records every dialog asked for and answers from a queue (Cancel when it is empty).
class Runner
{
public:
    // The installed function holds a pointer to this object, so a Runner must not be copied or
    // moved, and two at once would replace each other.
    Runner()
    {
        kroDialogs::SetDialogRunner(
            [this](const DialogRequest& r)
            {
                // Recorded before an answer is looked for, so a dialog without a queued answer is
                // counted too.
                requests.push_back(r);
                if (answers.empty())
                    return DialogAnswer();
                // Answers are used up in the order they were queued. One left over would be given
                // to the next dialog, so a test has to queue as many as it shows dialogs, or rely
                // on Cancel.
                DialogAnswer a = answers.front();
                answers.pop_front();
                return a;
            });
    }
    // Takes the function out again, as it would otherwise be called with a pointer to a destroyed
    // object.
    ~Runner() { kroDialogs::SetDialogRunner(nullptr); }

    void Button(int id) { answers.push_back(DialogAnswer{id, "", {}}); }
    // Takes UTF-8 bytes and answers as if the user had confirmed the text with OK.
    void Text(const std::string& text) { answers.push_back(DialogAnswer{wxID_OK, wxString::FromUTF8(text), {}}); }
    // Answers OK with the chosen paths. An empty list is possible as well, and the panels treat it
    // as cancelled.
    void Paths(std::vector<wxString> paths) { answers.push_back(DialogAnswer{wxID_OK, "", std::move(paths)}); }

    std::vector<DialogRequest> requests;
    std::deque<DialogAnswer> answers;
};

// The runner is declared before the harness, so it is set up first and removed last, and no dialog
// can open on the screen while the harness exists.
class DialogsTest : public ::testing::Test
{
protected:
    Runner runner;
    CommandHarness h{{kroDialogs::GetModule()}, false};

    std::string Call(const std::string& json) { return h.Call(json); }
    // Makes the call as an asynchronous one but still returns its reply, so a test can check the
    // reply and the events together. The zeros are the form and object the call comes from.
    std::string Async(const std::string& json) { return h.CallAsyncHere(json, 0, 0); }
    // The events of the calls so far, "name value" each, and forgets them.
    std::vector<std::string> TakeEvents()
    {
        std::vector<std::string> out;
        for (const RecordedEvent& e : h.Events())
            out.push_back(e.name + " " + e.value);
        h.ClearEvents();
        return out;
    }
};

using Types = std::optional<std::vector<wxString>>;
} // namespace

// A filter is a list of label and pattern pairs separated by "|", or a single pattern alone. No
// value means that every file is allowed, so one pattern that allows all decides for the whole
// filter.
TEST(DialogFilters, TypesFromFilter)
{
    // From each piece of a pattern one "*", one "." and one more "*" are taken off the front, each
    // only if it is there. "*.*" leaves nothing and so allows all. "**.tar.gz" loses both stars,
    // but its dot comes after the second one and stays, giving ".tar.gz". A single ";" at the end
    // adds no piece, while ";;" in the middle adds an empty one. The letter case of a type is
    // kept.
    struct Case
    {
        const char* filter;
        Types types;
    } cases[] = {
        {"Text|*.txt|Pictures|*.JPG;*.png", std::vector<wxString>{"txt", "JPG", "png"}},
        {"Text|*.txt|All|*.*", std::nullopt},
        {"*.txt", std::vector<wxString>{"txt"}},
        {"Pictures|*.jpg|Text", std::vector<wxString>{"jpg"}}, // the unpaired last piece is ignored
        {"Text|*.txt;;*.doc", std::nullopt},                    // an empty piece allows every file
        {"", std::nullopt},
        {"a|", std::vector<wxString>{"a"}},              // an empty piece after the last "|" does not count
        {"Text||Docs|*.doc", std::nullopt}, // an empty piece between two does: the empty pattern allows all
        {"|*.txt", std::vector<wxString>{"txt"}}, // an empty label
        {"*.txt;", std::vector<wxString>{"txt"}},
        {"*.txt;*", std::nullopt},
        {".txt;txt;*txt", std::vector<wxString>{"txt", "txt", "txt"}},
        {"**.tar.gz", std::vector<wxString>{".tar.gz"}}, // one "*", one ".", one "*" and no more
        {"Gr\xc3\xbc\xc3\x9f" "e|*.\xc3\x84Q", std::vector<wxString>{wxString::FromUTF8("\xc3\x84Q")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Vorn_GetTypesFromFilter(wxString::FromUTF8(c.filter)), c.types) << c.filter;
}

TEST(DialogFilters, TypesOfOnePatternAndTheirLowerCase)
{
    // Filled beforehand to show that the call replaces the list and does not append to it.
    std::vector<wxString> lower{"stale"};
    EXPECT_EQ(Vorn_GetTypesFromExtension("*.JPG;*.Png", lower), (Types{std::vector<wxString>{"JPG", "Png"}}));
    EXPECT_EQ(lower, (std::vector<wxString>{"jpg", "png"}));
    // As soon as one piece allows every file the lower-case list is emptied too, although "*.JPG"
    // came first.
    EXPECT_EQ(Vorn_GetTypesFromExtension("*.JPG;*.*", lower), std::nullopt);
    EXPECT_TRUE(lower.empty());
    lower = {"stale"};
    EXPECT_EQ(Vorn_GetTypesFromExtension("", lower), std::nullopt);
    EXPECT_TRUE(lower.empty());
}

// The wildcard names the types as the movie gave them; the panel matches them
// in any letter case (below, and on the real panel in the toolkit's tests).
TEST(DialogFilters, WildcardNamesTheTypes)
{
    // All types go into one entry: before the "|" stands the label with spaces between the types,
    // after it the pattern with semicolons, as the wxWidgets file dialog expects. Without types
    // the wildcard is just "*".
    struct Case
    {
        Types types;
        const char* wildcard;
    } cases[] = {
        {std::nullopt, "*"},
        {std::vector<wxString>{"txt"}, "*.txt|*.txt"},
        {std::vector<wxString>{"JPG", "png"}, "*.JPG *.png|*.JPG;*.png"},
        {std::vector<wxString>{"tar.gz", "7z"}, "*.tar.gz *.7z|*.tar.gz;*.7z"},
        {std::vector<wxString>{wxString::FromUTF8("\xc3\xa4")}, "*.\xc3\xa4|*.\xc3\xa4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WildcardOfTypes(c.types).utf8_string(), c.wildcard) << c.wildcard;
}

// Names the file system holds may be anything; glob characters in a type
// stand for themselves.
TEST(DialogFilters, MatcherTakesAnyName)
{
    // An empty list of types matches all names, even a null pointer, while a matcher with types
    // refuses null.
    const TypeMatcher all({});
    // The type consists of the characters a, *, ?, [ and a backslash. Were the star a wildcard,
    // "x.ab?[\" below would match.
    const TypeMatcher glob({"a*?[\\"});
    const TypeMatcher txt({"txt"});
    EXPECT_TRUE(all("README"));
    EXPECT_TRUE(all(nullptr));
    EXPECT_FALSE(txt(nullptr));
    // Only the part after the dot has to be comparable; bytes that are no valid text may stand
    // before it.
    EXPECT_TRUE(txt("\xff\xfe.TXT")) << "not UTF-8 before the extension";
    // F4 is the letter t, 74, with the top bit set (74 + 80 in hexadecimal), so comparing only the
    // lower seven bits would wrongly accept this name.
    EXPECT_FALSE(txt("a.tx\xf4"));
    EXPECT_FALSE(txt(""));
    EXPECT_TRUE(glob("x.A*?[\\"));
    EXPECT_FALSE(glob("x.ab?[\\"));
    EXPECT_FALSE(glob("x.a"));
}

TEST_F(DialogsTest, MessageBoxesStylesLabelsAndAnswers)
{
    ASSERT_EQ(Call(R"(["kro.Dialogs.create"])"), "0");
    // The expected style is the sum of a button part and a kind part. The kinds add 0x100 for
    // alert, 0x200 for error, 0x400 for confirm and 0x800 for info; the buttons add 0x14 for
    // promptAdv and okcancel, and 0x0A for yesno and abortignore. An okcancel box of kind confirm
    // is therefore 0x414. In an abortignore box Yes carries the label Abort, so Abort answers true
    // and Ignore false.
    struct Case
    {
        std::string call;
        int button;         // the user's answer
        long style;         // what the box was made with
        const char* yes;    // the Yes button's label ("" when not relabelled)
        std::string result;
    } cases[] = {
        {R"(["kro.Dialogs.prompt",0,"Hello"])", wxID_OK, 0x4, "", "0"},
        {R"(["kro.Dialogs.promptAdv",0,"Hello","alert"])", wxID_OK, 0x114, "", "true"},
        {R"(["kro.Dialogs.promptAdv",0,"Hello","info"])", wxID_OK, 0x814, "", "true"},
        {R"(["kro.Dialogs.promptAdv",0,"Hello","confirm"])", wxID_OK, 0x414, "", "true"},
        {R"(["kro.Dialogs.promptAdv",0,"Hello","error"])", wxID_CANCEL, 0x214, "", "false"},
        {R"(["kro.Dialogs.promptModal",0,"Hello","yesno","alert"])", wxID_YES, 0x10A, "", "true"},
        {R"(["kro.Dialogs.promptModal",0,"Hello","yesno","error"])", wxID_NO, 0x20A, "", "false"},
        {R"(["kro.Dialogs.promptModal",0,"Hello","okcancel","confirm"])", wxID_OK, 0x414, "", "true"},
        {R"(["kro.Dialogs.promptModal",0,"Hello","okcancel","info"])", wxID_CANCEL, 0x814, "", "false"},
        {R"(["kro.Dialogs.promptModal",0,"Hello","abortignore","info"])", wxID_YES, 0x80A, "Abort", "true"},
        {R"(["kro.Dialogs.promptModal",0,"Hello","abortignore","info"])", wxID_NO, 0x80A, "Abort", "false"},
        {R"(["kro.Dialogs.promptModal",0,"Hello","abortignore","alert"])", wxID_CANCEL, 0x10A, "Abort", "false"},
    };
    for (const Case& c : cases)
    {
        // Cleared for each case so that the request at index 0 belongs to the call just made.
        runner.requests.clear();
        runner.Button(c.button);
        EXPECT_EQ(Call(c.call), c.result) << c.call;
        ASSERT_EQ(runner.requests.size(), 1u) << c.call;
        const DialogRequest& r = runner.requests[0];
        EXPECT_EQ(r.kind, Kind::Message) << c.call;
        EXPECT_EQ(r.style, c.style) << c.call;
        EXPECT_EQ(r.message, "Hello") << c.call;
        EXPECT_EQ(r.caption, "") << c.call;
        EXPECT_EQ(r.yesLabel, c.yes) << c.call;
        // The two labels change together: No reads Ignore exactly when Yes reads Abort.
        EXPECT_EQ(r.noLabel, *c.yes ? "Ignore" : "") << c.call;
    }
    EXPECT_TRUE(h.Events().empty()) << "synchronous calls send no events";
}

// Texts are compared exactly, and any JSON value may come where a text is expected.
TEST_F(DialogsTest, UnknownKindsAndButtonsShowNothing)
{
    ASSERT_EQ(Call(R"(["kro.Dialogs.create"])"), "0");
    // The known words are matched with their letter case and spacing, so "YesNo" and "abort
    // ignore" are unknown. A list holding "alert" is not the text "alert" either.
    const char* calls[] = {
        R"(["kro.Dialogs.promptAdv",0,"m","Alert"])",
        R"(["kro.Dialogs.promptAdv",0,"m",""])",
        R"(["kro.Dialogs.promptAdv",0,"m",null])",
        R"(["kro.Dialogs.promptAdv",0,"m",["alert"]])",
        R"(["kro.Dialogs.promptAdv",0,{"a":1},7])",
        R"(["kro.Dialogs.promptModal",0,"m","YesNo","alert"])",
        R"(["kro.Dialogs.promptModal",0,"m","yesno","warning"])",
        R"(["kro.Dialogs.promptModal",0,"m","abort ignore","info"])",
        R"(["kro.Dialogs.promptModal",0,"m",true,"info"])",
        R"(["kro.Dialogs.promptModal",0,"m","yesno",{"kind":"info"}])",
    };
    for (const char* call : calls)
    {
        // Made twice, because only the asynchronous form sends an event. The movie is told
        // onCancel although no box appeared, so it is not left waiting for an answer.
        EXPECT_EQ(Call(call), "false") << call;
        EXPECT_EQ(Async(call), "false") << call;
        EXPECT_EQ(TakeEvents(), std::vector<std::string>{"onCancel { }"}) << call << " (asynchronous)";
    }
    EXPECT_TRUE(runner.requests.empty());
}

TEST_F(DialogsTest, WrongCountsAndUnknownIdsShowNothing)
{
    ASSERT_EQ(Call(R"(["kro.Dialogs.create"])"), "0");
    ASSERT_EQ(Call(R"(["kro.Dialogs.BrowseFile.create"])"), "0");
    ASSERT_EQ(Call(R"(["kro.Dialogs.BrowseFileToSave.create"])"), "0");
    ASSERT_EQ(Call(R"(["kro.Dialogs.BrowseFolder.create"])"), "0");
    // Here the call fails before its texts are looked at, through a wrong number of arguments or
    // an id nobody created. Unlike an unknown kind or button, this sends no event even when
    // asynchronous.
    const std::pair<const char*, const char*> calls[] = {
        {R"(["kro.Dialogs.create",0])", "-1"},
        {R"(["kro.Dialogs.prompt",0])", "0"},
        {R"(["kro.Dialogs.prompt",1,"m"])", "0"},
        {R"(["kro.Dialogs.promptAdv",0,"m"])", "false"},
        {R"(["kro.Dialogs.promptAdv",0,"m","info","x"])", "false"},
        {R"(["kro.Dialogs.promptAdv",1,"m","info"])", "false"},
        {R"(["kro.Dialogs.promptModal",0,"m","yesno"])", "false"},
        {R"(["kro.Dialogs.promptModal",-1,"m","yesno","info"])", "false"},
        {R"(["kro.Dialogs.inputBox",0,"c"])", "\"\""},
        {R"(["kro.Dialogs.inputBox",5,"c","d"])", "\"\""},
        {R"(["kro.Dialogs.BrowseFile.show"])", "\"\""},
        {R"(["kro.Dialogs.BrowseFile.show",1])", "\"\""},
        {R"(["kro.Dialogs.BrowseFileToSave.show",0,0])", "\"\""},
        {R"(["kro.Dialogs.BrowseFileToSave.show",1])", "\"\""},
        {R"(["kro.Dialogs.BrowseFolder.show",null,1])", "\"\""},
        {R"(["kro.Dialogs.BrowseFolder.show",3])", "\"\""},
        {R"(["kro.Dialogs.BrowseFolder.title",3,"t"])", "0"},
    };
    for (const auto& [call, neutral] : calls)
    {
        // The neutral reply is the same for both ways of calling.
        EXPECT_EQ(Call(call), neutral) << call;
        EXPECT_EQ(Async(call), neutral) << call;
    }
    EXPECT_TRUE(runner.requests.empty());
    EXPECT_TRUE(h.Events().empty());
    // The objects are still there.
    runner.Button(wxID_OK);
    EXPECT_EQ(Call(R"(["kro.Dialogs.prompt",0,"m"])"), "0");
    // The box did appear, so the wrong calls above neither removed nor replaced object 0.
    EXPECT_EQ(runner.requests.size(), 1u);
}

TEST_F(DialogsTest, EachKindCountsItsOwnIds)
{
    for (const char* kind : {"kro.Dialogs", "kro.Dialogs.BrowseFile", "kro.Dialogs.BrowseFileToSave",
                             "kro.Dialogs.BrowseFolder"})
    {
        // Builds the JSON call, for example ["kro.Dialogs.BrowseFile.create"], from the name of
        // the kind.
        const std::string create = std::string(R"([")") + kind + R"(.create"])";
        EXPECT_EQ(Call(create), "0") << kind;
        EXPECT_EQ(Call(create), "1") << kind;
    }
    // An id may come as any JSON value, read as an integer.
    for (int i = 0; i < 3; ++i)
        runner.Button(wxID_OK);
    // Ids 0 and 1 exist by now. The text "1" is read as 1 and 1.9 is cut down to 1, so these
    // calls, like the one with a list, find an object and show a box.
    EXPECT_EQ(Call(R"(["kro.Dialogs.promptAdv","1","m","info"])"), "true");
    EXPECT_EQ(Call(R"(["kro.Dialogs.promptAdv",1.9,"m","info"])"), "true");
    EXPECT_EQ(Call(R"(["kro.Dialogs.promptAdv",[1],"m","info"])"), "true"); // an array reads as 0
    EXPECT_EQ(runner.requests.size(), 3u);
}

TEST_F(DialogsTest, InputBox)
{
    ASSERT_EQ(Call(R"(["kro.Dialogs.create"])"), "0");
    // The literal is split before the last letter because "e" is a hexadecimal digit and would
    // otherwise be read as part of the escape \x9f.
    runner.Text("Gr\xc3\xbc\xc3\x9f" "e");
    EXPECT_EQ(Call(R"(["kro.Dialogs.inputBox",0,"Name","Bob"])"), "\"Gr\xc3\xbc\xc3\x9f" "e\"");
    ASSERT_EQ(runner.requests.size(), 1u);
    // This reference holds only until the next dialog is shown, since adding a request may move
    // the stored ones. The checks on it therefore come before any further call.
    const DialogRequest& r = runner.requests[0];
    EXPECT_EQ(r.kind, Kind::Text);
    EXPECT_EQ(r.caption, "Name");
    EXPECT_EQ(r.message, "Please enter text...");
    EXPECT_EQ(r.value, "Bob");
    EXPECT_EQ(r.style, wxOK | wxCANCEL | wxCENTRE);

    // Cancelling answers an empty text and not the default "Bob" the box was opened with.
    runner.Button(wxID_CANCEL);
    EXPECT_EQ(Call(R"(["kro.Dialogs.inputBox",0,"Name","Bob"])"), "\"\"");
    // Text typed and then cancelled is not the answer.
    runner.answers.push_back(DialogAnswer{wxID_CANCEL, "typed", {}});
    EXPECT_EQ(Call(R"(["kro.Dialogs.inputBox",0,"Name","Bob"])"), "\"\"");
    EXPECT_TRUE(h.Events().empty());

    // Asynchronously the movie learns only whether text came, never the text.
    runner.Text("abc");
    EXPECT_EQ(Async(R"(["kro.Dialogs.inputBox",0,"Name",""])"), "\"abc\"");
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"onSelect { }"});
    // OK with an empty text is reported as onCancel, so the event alone does not tell it from a
    // real cancel.
    runner.Text("");
    Async(R"(["kro.Dialogs.inputBox",0,"Name","x"])");
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"onCancel { }"});
    runner.Button(wxID_CANCEL);
    Async(R"(["kro.Dialogs.inputBox",0,"Name","x"])");
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"onCancel { }"});
}

TEST_F(DialogsTest, MessageBoxEventsGoToTheCreatorOfTheObject)
{
    // The object is created from form 3, object 7, while the calls below come from form 0, object
    // 9. The two pairs differ so that the events show which of them was used.
    ASSERT_EQ(h.Call(R"(["kro.Dialogs.create"])", 3, 7), "0");
    // One answer for each of the five calls below, in the same order. The last is for prompt,
    // which uses its answer but reports nothing.
    runner.Button(wxID_OK);
    runner.Button(wxID_CANCEL);
    runner.Button(wxID_YES);
    runner.Button(wxID_NO);
    runner.Button(wxID_OK);
    h.CallAsyncHere(R"(["kro.Dialogs.promptAdv",0,"m","info"])", 0, 9);
    h.CallAsyncHere(R"(["kro.Dialogs.promptAdv",0,"m","info"])", 0, 9);
    h.CallAsyncHere(R"(["kro.Dialogs.promptModal",0,"m","abortignore","error"])", 0, 9);
    h.CallAsyncHere(R"(["kro.Dialogs.promptModal",0,"m","yesno","error"])", 0, 9);
    h.CallAsyncHere(R"(["kro.Dialogs.prompt",0,"m"])", 0, 9);
    const std::vector<RecordedEvent> events = h.Events();
    // Fatal, because more than four events would make the loop read past the end of the names.
    ASSERT_EQ(events.size(), 4u) << "prompt sends nothing";
    const char* names[] = {"onSelect", "onCancel", "onSelect", "onCancel"};
    for (size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ(events[i].name, names[i]) << i;
        EXPECT_EQ(events[i].value, "{ }") << i;
        EXPECT_EQ(events[i].formId, 3) << i;
        EXPECT_EQ(events[i].objectId, 7) << i;
    }
}

TEST_F(DialogsTest, OpenPanelTakesItsSettingsAndKeepsThem)
{
    // The settings belong to the panel's id, so one object is followed through its untouched
    // state, a full set of settings and a changed filter.
    ASSERT_EQ(Call(R"(["kro.Dialogs.BrowseFile.create"])"), "0");
    // Before any setting.
    runner.Paths({"/a/b.txt"});
    // The JSON writer puts a backslash before each slash, so "/a/b.txt" is expected as
    // "\/a\/b.txt" here and in the tests below.
    EXPECT_EQ(Call(R"(["kro.Dialogs.BrowseFile.show",0])"), R"("\/a\/b.txt")");
    ASSERT_EQ(runner.requests.size(), 1u);
    {
        // The block ends the life of this reference before the next show changes the list it
        // points into.
        const DialogRequest& r = runner.requests[0];
        EXPECT_EQ(r.kind, Kind::Open);
        EXPECT_EQ(r.style, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        EXPECT_EQ(r.caption, "");
        EXPECT_EQ(r.directory, "");
        EXPECT_EQ(r.filename, "");
        EXPECT_EQ(r.wildcard, "*");
        EXPECT_EQ(r.dialogText, "");
        EXPECT_EQ(r.buttonText, "");
    }
    // Each setting answers 0 and shows no dialog; the values are seen only in the request of a
    // later show. For creatorCode and defaultExtension just the answer is checked.
    const char* settings[] = {
        R"(["kro.Dialogs.BrowseFile.title",0,"Pick one"])",
        R"(["kro.Dialogs.BrowseFile.defaultDirectory",0,"/home/a"])",
        R"(["kro.Dialogs.BrowseFile.defaultFilename",0,"b.txt"])",
        R"(["kro.Dialogs.BrowseFile.dialogText",0,"Gr\u00fc\u00dfe"])",
        R"(["kro.Dialogs.BrowseFile.buttonText",0,"Take"])",
        R"(["kro.Dialogs.BrowseFile.filterList",0,"Text|*.txt"])",
        R"(["kro.Dialogs.BrowseFile.creatorCode",0,"ttxt"])",
        R"(["kro.Dialogs.BrowseFile.defaultExtension",0,"txt"])",
    };
    for (const char* s : settings)
        EXPECT_EQ(Call(s), "0") << s;
    // Shown twice with nothing set in between, since a show must not use up or reset the settings.
    for (int show = 0; show < 2; ++show)
    {
        runner.requests.clear();
        runner.Paths({"/home/a/b.txt"});
        EXPECT_EQ(Call(R"(["kro.Dialogs.BrowseFile.show",0])"), R"("\/home\/a\/b.txt")");
        ASSERT_EQ(runner.requests.size(), 1u);
        const DialogRequest& r = runner.requests[0];
        EXPECT_EQ(r.caption, "Pick one");
        EXPECT_EQ(r.directory, "/home/a");
        EXPECT_EQ(r.filename, "b.txt");
        EXPECT_EQ(r.dialogText, wxString::FromUTF8("Gr\xc3\xbc\xc3\x9f" "e"));
        EXPECT_EQ(r.buttonText, "Take");
        EXPECT_EQ(r.wildcard, "*.txt|*.txt");
        // The bare types are handed over beside the wildcard, so that names can be matched in any
        // letter case.
        EXPECT_EQ(r.types, std::vector<wxString>{"txt"});
    }
    // filterText sets the same filter.
    EXPECT_EQ(Call(R"(["kro.Dialogs.BrowseFile.filterText",0,"Pictures|*.JPG;*.png|All|*.*"])"), "0");
    runner.requests.clear();
    // No answer is queued, so the dialog is cancelled; the request is recorded all the same, and
    // that is all this check needs.
    Call(R"(["kro.Dialogs.BrowseFile.show",0])");
    ASSERT_EQ(runner.requests.size(), 1u);
    // The "*.*" of the last pair opens the whole filter, so the picture types given before it are
    // dropped as well.
    EXPECT_EQ(runner.requests[0].wildcard, "*");
    EXPECT_TRUE(runner.requests[0].types.empty());
    // A second panel has settings of its own.
    ASSERT_EQ(Call(R"(["kro.Dialogs.BrowseFile.create"])"), "1");
    runner.requests.clear();
    Call(R"(["kro.Dialogs.BrowseFile.show",1])");
    ASSERT_EQ(runner.requests.size(), 1u);
    // The title set on panel 0 does not appear on panel 1.
    EXPECT_EQ(runner.requests[0].caption, "");
}

TEST_F(DialogsTest, OpenPanelAnswersAndEvents)
{
    // Created for object 4, while the asynchronous shows below come from object 9; the events must
    // go to 4.
    ASSERT_EQ(h.Call(R"(["kro.Dialogs.BrowseFile.create"])", 0, 4), "0");
    // The mode fixes the form of the reply, even on cancel: a single panel answers a text, "" when
    // nothing was chosen, and a multiple one answers a list, "[ ]" when empty. A single panel
    // given two paths takes the first. OK with no path at all counts as cancelled.
    struct Case
    {
        const char* multiple;     // the allowMultiple argument
        bool several;             // what it reads as
        std::optional<std::vector<wxString>> chosen; // none: cancelled
        std::string result;
        std::string event;
    } cases[] = {
        {"false", false, std::vector<wxString>{"/a/x.txt"}, R"("\/a\/x.txt")", R"(onSelect { "result": "\/a\/x.txt" })"},
        {"false", false, std::vector<wxString>{"/a/x", "/a/y"}, R"("\/a\/x")", R"(onSelect { "result": "\/a\/x" })"},
        {"false", false, std::nullopt, R"("")", "onCancel { }"},
        {"false", false, std::vector<wxString>{}, R"("")", "onCancel { }"},
        {"true", true, std::vector<wxString>{"/a/x", "/b/y z"}, R"([ "\/a\/x", "\/b\/y z" ])",
         R"(onSelectMultiple { "result": [ "\/a\/x", "\/b\/y z" ] })"},
        {"true", true, std::vector<wxString>{"/a/x"}, R"([ "\/a\/x" ])", R"(onSelectMultiple { "result": [ "\/a\/x" ] })"},
        {"true", true, std::nullopt, "[ ]", "onCancel { }"},
        {"1", true, std::nullopt, "[ ]", "onCancel { }"},
        {"\"false\"", true, std::nullopt, "[ ]", "onCancel { }"}, // a non-empty text reads as true
        {"0", false, std::nullopt, R"("")", "onCancel { }"},
        {"null", false, std::nullopt, R"("")", "onCancel { }"},
    };
    for (const Case& c : cases)
    {
        const std::string what = std::string(c.multiple) + " " + c.result;
        // The setting stays on the object from one case to the next, so each case has to set it
        // again.
        EXPECT_EQ(Call(std::string(R"(["kro.Dialogs.BrowseFile.allowMultiple",0,)") + c.multiple + "]"), "0");
        // The reply must be the same both ways; the event comes only with the asynchronous call.
        for (bool async : {false, true})
        {
            runner.requests.clear();
            if (c.chosen)
                runner.Paths(*c.chosen);
            else
                runner.Button(wxID_CANCEL);
            const std::string show = R"(["kro.Dialogs.BrowseFile.show",0])";
            EXPECT_EQ(async ? h.CallAsyncHere(show, 0, 9) : Call(show), c.result) << what;
            ASSERT_EQ(runner.requests.size(), 1u) << what;
            // Tests the one flag and leaves the rest of the style aside, which the test before
            // this one covers.
            EXPECT_EQ((runner.requests[0].style & wxFD_MULTIPLE) != 0, c.several) << what;
            const std::vector<RecordedEvent> events = h.Events();
            // Forgets the events so that the next round counts only its own.
            h.ClearEvents();
            if (!async)
            {
                EXPECT_TRUE(events.empty()) << what;
                continue;
            }
            ASSERT_EQ(events.size(), 1u) << what;
            EXPECT_EQ(events[0].name + " " + events[0].value, c.event) << what;
            EXPECT_EQ(events[0].objectId, 4) << what;
        }
    }
}

// The save panel asks before it replaces a file, and shows files without an extension.
TEST_F(DialogsTest, SavePanel)
{
    // Object 2 creates the panel and object 5 makes the later calls, so the events must name 2.
    ASSERT_EQ(h.Call(R"(["kro.Dialogs.BrowseFileToSave.create"])", 0, 2), "0");
    runner.Paths({"/home/a/New File"});
    EXPECT_EQ(Call(R"(["kro.Dialogs.BrowseFileToSave.show",0])"), R"("\/home\/a\/New File")");
    ASSERT_EQ(runner.requests.size(), 1u);
    // Valid only until the next show, so the whole request is checked before another call is made.
    const DialogRequest& r = runner.requests[0];
    EXPECT_EQ(r.kind, Kind::Save);
    EXPECT_EQ(r.style, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    // This panel has a default title, unlike the open panel, whose title is empty until one is
    // set.
    EXPECT_EQ(r.caption, "Choose a file");
    EXPECT_EQ(r.directory, "");
    EXPECT_EQ(r.filename, "");
    EXPECT_EQ(r.wildcard, "*");

    runner.Button(wxID_CANCEL);
    EXPECT_EQ(Call(R"(["kro.Dialogs.BrowseFileToSave.show",0])"), R"("")");
    EXPECT_TRUE(h.Events().empty());

    // Both answers are queued first: the first show takes the path and the second the cancel,
    // which fixes the order of the two events.
    runner.Paths({"/tmp/a.txt"});
    runner.Button(wxID_CANCEL);
    EXPECT_EQ(h.CallAsyncHere(R"(["kro.Dialogs.BrowseFileToSave.show",0])", 0, 5), R"("\/tmp\/a.txt")");
    h.CallAsyncHere(R"(["kro.Dialogs.BrowseFileToSave.show",0])", 0, 5);
    const std::vector<RecordedEvent> events = h.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name + " " + events[0].value, R"(onSelect { "result": "\/tmp\/a.txt" })");
    EXPECT_EQ(events[1].name + " " + events[1].value, "onCancel { }");
    EXPECT_EQ(events[0].objectId, 2);
}

TEST_F(DialogsTest, FolderChooserEndsTheFolderWithASlash)
{
    ASSERT_EQ(Call(R"(["kro.Dialogs.BrowseFolder.create"])"), "0");
    // A slash is added only where the path does not already end in one, so "/home/a/" stays as it
    // is and the root "/" does not become "//". A cancelled choice gets no slash and stays empty.
    struct Case
    {
        std::optional<wxString> chosen;
        std::string result;
        std::string event;
    } cases[] = {
        {wxString("/home/a/Documents"), R"("\/home\/a\/Documents\/")", R"(onSelect { "result": "\/home\/a\/Documents\/" })"},
        {wxString("/home/a/"), R"("\/home\/a\/")", R"(onSelect { "result": "\/home\/a\/" })"},
        {wxString("/"), R"("\/")", R"(onSelect { "result": "\/" })"},
        {wxString::FromUTF8("/tmp/Gr\xc3\xbc\xc3\x9f" "e"), "\"\\/tmp\\/Gr\xc3\xbc\xc3\x9f" "e\\/\"",
         "onSelect { \"result\": \"\\/tmp\\/Gr\xc3\xbc\xc3\x9f" "e\\/\" }"},
        {std::nullopt, R"("")", "onCancel { }"},
    };
    for (const Case& c : cases)
        for (bool async : {false, true})
        {
            // An answer is queued inside the inner loop because the synchronous and the
            // asynchronous show each use one up.
            if (c.chosen)
                runner.Paths({*c.chosen});
            else
                runner.Button(wxID_CANCEL);
            const std::string show = R"(["kro.Dialogs.BrowseFolder.show",0])";
            EXPECT_EQ(async ? Async(show) : Call(show), c.result) << c.result;
            // TakeEvents also clears the list, so an event of one round cannot satisfy the check
            // of the next.
            EXPECT_EQ(TakeEvents(), async ? std::vector<std::string>{c.event} : std::vector<std::string>{})
                << c.result;
        }
    // The loop never clears the requests, so the first one comes from a panel without any settings
    // and shows the defaults.
    ASSERT_FALSE(runner.requests.empty());
    EXPECT_EQ(runner.requests[0].kind, Kind::Folder);
    EXPECT_EQ(runner.requests[0].caption, "Choose a directory");
    EXPECT_EQ(runner.requests[0].directory, "");
    EXPECT_EQ(runner.requests[0].style, wxDD_DEFAULT_STYLE);

    EXPECT_EQ(Call(R"(["kro.Dialogs.BrowseFolder.title",0,"Where?"])"), "0");
    EXPECT_EQ(Call(R"(["kro.Dialogs.BrowseFolder.defaultDirectory",0,"/srv"])"), "0");
    runner.requests.clear();
    // Nothing is queued, so this show is cancelled; only the request it leaves is of interest.
    Call(R"(["kro.Dialogs.BrowseFolder.show",0])");
    ASSERT_EQ(runner.requests.size(), 1u);
    EXPECT_EQ(runner.requests[0].caption, "Where?");
    EXPECT_EQ(runner.requests[0].directory, "/srv");
    // Any JSON value where a text is expected: its JSON text; null is the empty text.
    Call(R"(["kro.Dialogs.BrowseFolder.title",0,42])");
    Call(R"(["kro.Dialogs.BrowseFolder.defaultDirectory",0,null])");
    runner.requests.clear();
    Call(R"(["kro.Dialogs.BrowseFolder.show",0])");
    ASSERT_EQ(runner.requests.size(), 1u);
    // The number 42 became the text "42", and null replaced the folder "/srv" with an empty text
    // instead of leaving it in place.
    EXPECT_EQ(runner.requests[0].caption, "42");
    EXPECT_EQ(runner.requests[0].directory, "");
}
