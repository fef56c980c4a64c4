// kro.Dialogs with the toolkit's own dialogs: how each is made (looked at
// through the toolkit's modal hook, never shown), and a few shown on the test
// display and answered with keys typed by xdotool, as a user would.
#include "harness.h"

#include "modules/dialogs/dialogrunner.h"
#include "modules/dialogs/krodialogs.h"

#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>
#include <wx/timer.h>

#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <unistd.h>

namespace
{
// Sees each modal dialog before it would show and answers for it.
class Hook : public wxModalDialogHook
{
public:
    explicit Hook(std::function<int(wxDialog*)> answer) : m_answer(std::move(answer)) { Register(); }
    ~Hook() override { Unregister(); }
    int seen = 0;

protected:
    int Enter(wxDialog* dialog) override
    {
        ++seen;
        return m_answer(dialog);
    }
    void Exit(wxDialog*) override {}

private:
    std::function<int(wxDialog*)> m_answer;
};

GtkFileChooser* Chooser(wxDialog* dialog) { return GTK_FILE_CHOOSER(dialog->GetHandle()); }

bool Shows(GtkFileFilter* filter, const char* name)
{
    if (!filter)
        return true;
    const std::string path = std::string("/tmp/") + name;
    GtkFileFilterInfo info{};
    info.contains = static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_FILENAME | GTK_FILE_FILTER_DISPLAY_NAME);
    info.filename = path.c_str();
    info.display_name = name;
    return gtk_file_filter_filter(filter, &info);
}

std::string Title(wxDialog* dialog)
{
    const char* title = gtk_window_get_title(GTK_WINDOW(dialog->GetHandle()));
    return title ? title : "";
}

std::string AcceptLabel(wxDialog* dialog)
{
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog->GetHandle()), GTK_RESPONSE_ACCEPT);
    const char* label = button && GTK_IS_BUTTON(button) ? gtk_button_get_label(GTK_BUTTON(button)) : nullptr;
    return label ? label : "";
}

class ToolkitDialogs : public ::testing::Test
{
protected:
    void SetUp() override { kroDialogs::SetDialogRunner(nullptr); }
    CommandHarness h{{kroDialogs::GetModule()}, false};
};
} // namespace

TEST_F(ToolkitDialogs, SavePanelAsksBeforeReplacingAndShowsEveryName)
{
    ASSERT_EQ(h.Call(R"(["kro.Dialogs.BrowseFileToSave.create"])"), "0");
    bool checked = false;
    Hook hook(
        [&](wxDialog* dialog) -> int
        {
            EXPECT_NE(dynamic_cast<wxFileDialog*>(dialog), nullptr);
            GtkFileChooser* chooser = Chooser(dialog);
            EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
            EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(chooser));
            EXPECT_EQ(Title(dialog), "Choose a file");
            GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
            for (const char* name : {"README", "a.txt", "Makefile", "x.tar.gz"})
                EXPECT_TRUE(Shows(filter, name)) << name;
            checked = true;
            return wxID_CANCEL;
        });
    EXPECT_EQ(h.Call(R"(["kro.Dialogs.BrowseFileToSave.show",0])"), R"("")");
    EXPECT_EQ(hook.seen, 1);
    EXPECT_TRUE(checked);

    // Why not the "*.*" of other platforms: on GTK it hides names without a dot.
    GtkFileFilter* dotted = gtk_file_filter_new();
    g_object_ref_sink(dotted);
    gtk_file_filter_add_pattern(dotted, "*.*");
    EXPECT_FALSE(Shows(dotted, "README"));
    g_object_unref(dotted);
}

TEST_F(ToolkitDialogs, OpenPanelFiltersAnyLetterCaseAndTakesItsSettings)
{
    ASSERT_EQ(h.Call(R"(["kro.Dialogs.BrowseFile.create"])"), "0");
    TempDir dir;
    h.Call(R"(["kro.Dialogs.BrowseFile.title",0,"Pick"])");
    h.Call(R"(["kro.Dialogs.BrowseFile.buttonText",0,"Take_it"])");
    h.Call(R"(["kro.Dialogs.BrowseFile.defaultDirectory",0,")" + dir.path() + R"("])");
    h.Call(R"(["kro.Dialogs.BrowseFile.filterList",0,"Text|*.txt|Pictures|*.JPG;*.png"])");
    for (bool multiple : {false, true})
    {
        h.Call(std::string(R"(["kro.Dialogs.BrowseFile.allowMultiple",0,)") + (multiple ? "true" : "false") + "]");
        bool checked = false;
        Hook hook(
            [&](wxDialog* dialog) -> int
            {
                GtkFileChooser* chooser = Chooser(dialog);
                EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_OPEN);
                EXPECT_EQ(gtk_file_chooser_get_select_multiple(chooser), multiple);
                EXPECT_EQ(Title(dialog), "Pick");
                EXPECT_EQ(AcceptLabel(dialog), "Take_it");
                EXPECT_EQ(static_cast<wxFileDialog*>(dialog)->GetDirectory(), dir.path());
                GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
                EXPECT_NE(filter, nullptr);
                for (const char* name : {"a.txt", "b.TXT", "c.Txt", "d.jpg", "e.JPG", "f.png", "g.PnG"})
                    EXPECT_TRUE(Shows(filter, name)) << name;
                for (const char* name : {"h.doc", "README", "txt", "i.txt.bak", "j.jpeg"})
                    EXPECT_FALSE(Shows(filter, name)) << name;
                checked = true;
                return wxID_CANCEL;
            });
        EXPECT_EQ(h.Call(R"(["kro.Dialogs.BrowseFile.show",0])"), multiple ? "[ ]" : R"("")");
        EXPECT_TRUE(checked);
    }
    // Every file when the filter allows all.
    h.Call(R"(["kro.Dialogs.BrowseFile.filterText",0,"All|*.*"])");
    Hook hook(
        [&](wxDialog* dialog) -> int
        {
            GtkFileFilter* filter = gtk_file_chooser_get_filter(Chooser(dialog));
            for (const char* name : {"README", "a.doc"})
                EXPECT_TRUE(Shows(filter, name)) << name;
            return wxID_CANCEL;
        });
    h.Call(R"(["kro.Dialogs.BrowseFile.show",0])");
    EXPECT_EQ(hook.seen, 1);
}

// Letters of a filter match in any case as a user reads them: both sides in
// their case-folded forms (GLib's full folding, so that "ß" and "SS" are the
// same and a Greek letter with its iota subscript is that letter and an iota).
TEST_F(ToolkitDialogs, OpenPanelFiltersThroughCaseFolding)
{
    ASSERT_EQ(h.Call(R"(["kro.Dialogs.BrowseFile.create"])"), "0");
    const struct
    {
        const char* filter;
        std::vector<const char*> shown, hidden;
    } cases[] = {
        {"Text|*.txt", {"a.txt", "b.TXT", "c.tXt", "d.e.Txt", ".txt"}, {"txt", "a.txt.bak", "a.text", "atxt"}},
        // U+01C5 is title case; U+01C4 and U+01C6 are its upper and lower case.
        {"*.\u01c5", {"x.\u01c5", "x.\u01c6", "x.\u01c4"}, {"x.d\u017e", "x.D\u017d", "x.d"}},
        {"*.\u01c6", {"x.\u01c5", "x.\u01c6", "x.\u01c4"}, {"x.d\u017e"}},
        {"*.\u01c4", {"x.\u01c5", "x.\u01c6", "x.\u01c4"}, {"x.D\u017d"}},
        {"*.\u01c8;*.\u01cb;*.\u01f2",
         {"x.\u01c7", "x.\u01c8", "x.\u01c9", "x.\u01ca", "x.\u01cb", "x.\u01cc", "x.\u01f1", "x.\u01f2", "x.\u01f3"},
         {"x.lj", "x.LJ", "x.nj", "x.dz"}},
        {"*.\u01c9;*.\u01ca;*.\u01f3", {"x.\u01c8", "x.\u01cb", "x.\u01f2"}, {"x.lj"}},
        // U+1F88 (title case) folds as U+1F80 does: U+1F00 and an iota.
        {"*.\u1f88", {"x.\u1f88", "x.\u1f80", "x.\u1f00\u03b9", "x.\u1f08\u0399"}, {"x.\u1f00", "x.\u1fbc"}},
        {"*.\u1f80", {"x.\u1f88"}, {"x.\u1f08"}},
        {"*.\u00df", {"x.\u00df", "x.\u1e9e", "x.SS", "x.ss", "x.Ss"}, {"x.s", "x.sss", "x.S"}},
        {"*.SS", {"x.\u00df", "x.\u1e9e", "x.ss"}, {"x.s"}},
        // Final sigma, small sigma and capital sigma are one letter.
        {"*.\u03c3", {"x.\u03c2", "x.\u03c3", "x.\u03a3"}, {"x.s", "x.\u03c3\u03c3"}},
        {"*.\u039f\u03a3", {"x.\u03bf\u03c2", "x.\u03bf\u03c3", "x.\u039f\u03a3"}, {"x.\u03bf"}},
        // No letters: digits and marks as they stand.
        {"*.123;*.__", {"a.123", "b.__"}, {"a.1234", "a.12", "a.023", "b._"}},
        {"*.a*", {"x.a*", "x.A*"}, {"x.ab", "x.a"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.filter);
        h.Call(R"(["kro.Dialogs.BrowseFile.filterList",0,")" + std::string(c.filter) + "\"]");
        Hook hook(
            [&](wxDialog* dialog) -> int
            {
                GtkFileChooser* chooser = Chooser(dialog);
                GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
                EXPECT_NE(filter, nullptr);
                GSList* filters = gtk_file_chooser_list_filters(chooser);
                EXPECT_EQ(g_slist_length(filters), 1u) << "the one filter, current";
                g_slist_free(filters);
                for (const char* name : c.shown)
                    EXPECT_TRUE(Shows(filter, name)) << name;
                for (const char* name : c.hidden)
                    EXPECT_FALSE(Shows(filter, name)) << name;
                return wxID_CANCEL;
            });
        h.Call(R"(["kro.Dialogs.BrowseFile.show",0])");
        EXPECT_EQ(hook.seen, 1);
    }
}

TEST_F(ToolkitDialogs, FolderChooserMessageBoxesAndPrompt)
{
    ASSERT_EQ(h.Call(R"(["kro.Dialogs.BrowseFolder.create"])"), "0");
    {
        Hook hook(
            [&](wxDialog* dialog) -> int
            {
                EXPECT_EQ(gtk_file_chooser_get_action(Chooser(dialog)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
                EXPECT_EQ(Title(dialog), "Choose a directory");
                return wxID_CANCEL;
            });
        EXPECT_EQ(h.Call(R"(["kro.Dialogs.BrowseFolder.show",0])"), R"("")");
        EXPECT_EQ(hook.seen, 1);
    }
    ASSERT_EQ(h.Call(R"(["kro.Dialogs.create"])"), "0");
    {
        int answer = wxID_YES;
        Hook hook(
            [&](wxDialog* dialog) -> int
            {
                auto* box = dynamic_cast<wxMessageDialog*>(dialog);
                EXPECT_NE(box, nullptr);
                if (!box)
                    return wxID_CANCEL;
                EXPECT_EQ(box->GetMessageDialogStyle() & 0xFFF, 0x80A);
                EXPECT_EQ(box->GetMessage(), "Go on?");
                EXPECT_EQ(box->GetYesLabel(), "Abort");
                EXPECT_EQ(box->GetNoLabel(), "Ignore");
                return answer;
            });
        EXPECT_EQ(h.Call(R"(["kro.Dialogs.promptModal",0,"Go on?","abortignore","info"])"), "true");
        answer = wxID_NO;
        EXPECT_EQ(h.Call(R"(["kro.Dialogs.promptModal",0,"Go on?","abortignore","info"])"), "false");
    }
    {
        Hook hook(
            [&](wxDialog* dialog) -> int
            {
                auto* prompt = dynamic_cast<wxTextEntryDialog*>(dialog);
                EXPECT_NE(prompt, nullptr);
                if (!prompt)
                    return wxID_CANCEL;
                EXPECT_EQ(prompt->GetValue(), "Bob");
                EXPECT_EQ(Title(dialog), "Name");
                prompt->SetValue("Alice");
                return wxID_OK;
            });
        EXPECT_EQ(h.Call(R"(["kro.Dialogs.inputBox",0,"Name","Bob"])"), R"("Alice")");
    }
}

namespace
{
std::string Xdo(const std::string& args) { return "timeout 10 xdotool " + args; }
// A shell step that waits for a shown window of this process, other than
// one titled except (the question over a panel has no title), and activates it.
std::string ActivateOurs(const std::string& except = "")
{
    return "(for i in $(seq 100); do for w in $(xdotool search --onlyvisible --pid " + std::to_string(getpid()) +
           " 2>/dev/null); do [ -z '" + except + "' ] || [ \"$(xdotool getwindowname $w)\" != '" + except +
           "' ] && exec timeout 10 xdotool windowactivate --sync $w; done; sleep 0.1; done; exit 1)";
}
// Escape until the window of that title is gone (one may only leave a text entry).
std::string EscapeUntilGone(const std::string& title)
{
    return "(for i in $(seq 6); do timeout 2 xdotool search --onlyvisible --name '^" + title +
           "$' || exit 0; timeout 10 xdotool key Escape; sleep 0.7; done; exit 1)";
}
std::string Type(const std::string& text) { return Xdo("type --delay 20 '" + text + "'"); }

// Answers a dialog shown modally on this thread: from another thread, once
// the dialog of that title (or, without one, any window of ours) is active,
// runs the shell steps one after another.
class Typist
{
public:
    Typist(const std::string& title, const std::vector<std::string>& steps)
    {
        // The dialog before this one is gone from the server, so that the
        // search cannot find it (a window may also go while it is activated: again).
        gdk_display_sync(gdk_display_get_default());
        std::string command = title.empty() ? ActivateOurs()
                                            : "(for i in 1 2 3; do " +
                                                  Xdo("search --sync --onlyvisible --name '^" + title +
                                                      "$' windowactivate --sync %1") +
                                                  " && exit 0; sleep 0.3; done; exit 1)";
        command += " && sleep 0.3";
        for (const std::string& step : steps)
            command += " && " + step;
        m_thread = std::thread([this, command] { m_ok = std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0; });
    }
    ~Typist() { Finished(); }
    // Whether every step succeeded, once they have all run.
    bool Finished()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_ok;
    }

private:
    std::thread m_thread;
    bool m_ok = false;
};

// Ends any dialog still open after the time, so that a failing test does not hang.
class Watchdog
{
public:
    explicit Watchdog(int ms = 25000)
    {
        m_timer.Bind(wxEVT_TIMER,
                     [](wxTimerEvent&)
                     {
                         GList* windows = gtk_window_list_toplevels();
                         for (GList* w = windows; w; w = w->next)
                             if (GTK_IS_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
                             {
                                 const char* title = gtk_window_get_title(GTK_WINDOW(w->data));
                                 ADD_FAILURE() << "a dialog was still open: " << (title ? title : "");
                                 gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_CANCEL);
                             }
                         g_list_free(windows);
                     });
        m_timer.Start(ms);
    }

private:
    wxTimer m_timer;
};

std::string Json(const std::string& text)
{
    kroVariant v = kroVariantNewString(text.c_str());
    std::string json = kroVariantStringify(v);
    kroVariantFree(v);
    return json;
}
} // namespace

TEST_F(ToolkitDialogs, OpenPanelAnsweredByKeys)
{
    TempDir dir;
    const std::string typed = dir.file("notes.txt");
    const std::string preset = dir.file("Gr\xc3\xbc\xc3\x9f" "e.TXT");
    WriteFileBytes(typed, "n");
    WriteFileBytes(preset, "p");
    ASSERT_EQ(h.Call(R"(["kro.Dialogs.BrowseFile.create"])", 0, 6), "0");
    h.Call(R"(["kro.Dialogs.BrowseFile.title",0,"Pick a file"])");
    h.Call(R"(["kro.Dialogs.BrowseFile.defaultDirectory",0,)" + Json(dir.path()) + "]");
    h.Call(R"(["kro.Dialogs.BrowseFile.filterList",0,"Text|*.txt"])");
    const std::string show = R"(["kro.Dialogs.BrowseFile.show",0])";
    Watchdog dog;
    struct Case
    {
        const char* what;
        std::vector<std::string> keys;
        std::string path; // chosen; empty when cancelled
    } cases[] = {
        {"a typed path", {Xdo("key ctrl+l"), Type(typed), Xdo("key Return")}, typed},
        {"the default file", {"sleep 0.5", Xdo("key Return")}, preset},
        // Only an existing file can be opened: GTK says so, and the panel stays.
        {"a missing file", {Xdo("key ctrl+l"), Type("missing.txt"), "sleep 0.5", Xdo("key Return"),
                            Xdo("search --sync --onlyvisible --name '^Error$' windowactivate --sync %1"),
                            Xdo("key Return"), EscapeUntilGone("Pick a file")},
         ""},
        {"cancelled", {EscapeUntilGone("Pick a file")}, ""},
    };
    for (const Case& c : cases)
    {
        h.Call(std::string(R"(["kro.Dialogs.BrowseFile.defaultFilename",0,)") +
               (c.path == preset ? Json("Gr\xc3\xbc\xc3\x9f" "e.TXT") : "\"\"") + "]");
        Typist typist("Pick a file", c.keys);
        EXPECT_EQ(h.CallAsyncHere(show, 0, 9), c.path.empty() ? "\"\"" : Json(c.path)) << c.what;
        EXPECT_TRUE(typist.Finished()) << c.what;
        const std::vector<RecordedEvent> events = h.Events();
        h.ClearEvents();
        ASSERT_EQ(events.size(), 1u) << c.what;
        EXPECT_EQ(events[0].name + " " + events[0].value,
                  c.path.empty() ? "onCancel { }" : "onSelect { \"result\": " + Json(c.path) + " }")
            << c.what;
        EXPECT_EQ(events[0].objectId, 6);
    }
}

TEST_F(ToolkitDialogs, FolderChooserAnsweredByATypedPath)
{
    TempDir dir;
    std::filesystem::create_directory(dir.file("sub"));
    ASSERT_EQ(h.Call(R"(["kro.Dialogs.BrowseFolder.create"])"), "0");
    h.Call(R"(["kro.Dialogs.BrowseFolder.title",0,"Where to"])");
    h.Call(R"(["kro.Dialogs.BrowseFolder.defaultDirectory",0,)" + Json(dir.path()) + "]");
    Watchdog dog;
    Typist typist("Where to", {Xdo("key ctrl+l"), Type(dir.file("sub")), Xdo("key Return")});
    EXPECT_EQ(h.CallAsyncHere(R"(["kro.Dialogs.BrowseFolder.show",0])"), Json(dir.file("sub") + "/"));
    EXPECT_TRUE(typist.Finished());
    ASSERT_EQ(h.Events().size(), 1u);
    EXPECT_EQ(h.Events()[0].value, "{ \"result\": " + Json(dir.file("sub") + "/") + " }");
}

// Without the question the first Return would take the existing file. The
// panel opens in the current folder, where the names are typed (a typed path
// would bring up GTK's completion, which takes the Return).
TEST_F(ToolkitDialogs, SavePanelAsksBeforeReplacingATypedFile)
{
    TempDir dir;
    const std::string old = dir.file("old.txt");
    WriteFileBytes(old, "old");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    ASSERT_EQ(h.Call(R"(["kro.Dialogs.BrowseFileToSave.create"])"), "0");
    const std::string asked = ActivateOurs("Choose a file");
    Watchdog dog;
    struct Case
    {
        const char* what;
        const char* name;
        std::vector<std::string> answer; // after the name and Return
        std::string result;
    } cases[] = {
        {"existing, not replaced", "old.txt", {asked, Xdo("key Escape"), EscapeUntilGone("Choose a file")}, R"("")"},
        {"existing, replaced", "old.txt", {asked, Xdo("key Return")}, Json(old)},
        {"new", "new file", {}, Json(dir.file("new file"))},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> steps{Type(c.name), "sleep 0.5", Xdo("key Return")};
        steps.insert(steps.end(), c.answer.begin(), c.answer.end());
        Typist typist("Choose a file", steps);
        EXPECT_EQ(h.Call(R"(["kro.Dialogs.BrowseFileToSave.show",0])"), c.result) << c.what;
        EXPECT_TRUE(typist.Finished()) << c.what;
    }
    std::filesystem::current_path(before);
    EXPECT_EQ(ReadFileBytes(old), "old");
}

TEST_F(ToolkitDialogs, MessageBoxAnsweredByKeys)
{
    ASSERT_EQ(h.Call(R"(["kro.Dialogs.create"])"), "0");
    Watchdog dog;
    const std::pair<const char*, const char*> cases[] = {
        {"Return", "true"}, // the default button, Abort
        {"Escape", "false"},
    };
    for (const auto& [key, result] : cases)
    {
        Typist typist("", {Xdo(std::string("key ") + key)});
        EXPECT_EQ(h.Call(R"(["kro.Dialogs.promptModal",0,"Go on?","abortignore","alert"])"), result) << key;
        EXPECT_TRUE(typist.Finished()) << key;
    }
    // Typed text, and the default text taken as it stands.
    Typist typed("", {Type("Bob Smith"), Xdo("key Return")});
    EXPECT_EQ(h.Call(R"(["kro.Dialogs.inputBox",0,"Name",""])"), "\"Bob Smith\"");
    EXPECT_TRUE(typed.Finished());
    Typist typist("", {Xdo("key Return")});
    EXPECT_EQ(h.Call(R"(["kro.Dialogs.inputBox",0,"Name","Gr\u00fc\u00dfe"])"), "\"Gr\xc3\xbc\xc3\x9f" "e\"");
    EXPECT_TRUE(typist.Finished());
}
