// The question before a folder is deleted, answered through wx's modal hook.
#include "fscommands.h"

#include <wx/msgdlg.h>
#include <wx/testing.h>

namespace
{
class ExpectQuestion : public wxExpectModalBase<wxMessageDialog, ExpectQuestion>
{
public:
    explicit ExpectQuestion(int answer) : m_answer(answer) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override
    {
        EXPECT_EQ(dialog->GetMessage(), "Really delete folder?");
        EXPECT_EQ(dialog->GetCaption(), "");
        const long style = dialog->GetMessageDialogStyle();
        EXPECT_EQ(style & (wxYES_NO | wxNO_DEFAULT | wxICON_EXCLAMATION), wxYES_NO | wxNO_DEFAULT | wxICON_EXCLAMATION);
        return m_answer;
    }

private:
    int m_answer;
};

class AskBeforeDeleting : public FsCommands
{
protected:
    std::string MakeTree()
    {
        ::mkdir(dir.file("t").c_str(), 0777);
        WriteFileBytes(dir.file("t/f"), "keep");
        return P("t");
    }
};

TEST_F(AskBeforeDeleting, NoKeepsTheFolderYesDeletesIt)
{
    const std::string tree = MakeTree();
    wxTEST_DIALOG(EXPECT_EQ(Run("deleteFolder", {tree, Q("ask")}), "false"), ExpectQuestion(wxID_NO));
    EXPECT_EQ(ReadFileBytes(dir.file("t/f")), "keep");
    wxTEST_DIALOG(EXPECT_EQ(Run("deleteFolder", {tree, Q("ask")}), "true"), ExpectQuestion(wxID_YES));
    EXPECT_FALSE(Exists(dir.file("t")));
    EXPECT_TRUE(h.Events().empty());
    // Any other spelling of the mode asks nothing.
    MakeTree();
    {
        wxTestingModalHook noDialog; // any dialog shown now fails the test
        EXPECT_EQ(Run("deleteFolder", {tree, Q("Ask")}), "false");
    }
    EXPECT_TRUE(Exists(dir.file("t/f")));
}

// Posted by the movie, the call runs on the main thread, where it can ask.
TEST_F(AskBeforeDeleting, AsynchronousAnswersBecomeEvents)
{
    const std::string tree = MakeTree();
    auto ask = [&](const char* event)
    {
        h.ClearEvents();
        h.CallAsync(Call("deleteFolder", fs, {tree, Q("ask")}));
        EXPECT_TRUE(h.WaitForEvent(event));
    };
    wxTEST_DIALOG(ask("onCancel"), ExpectQuestion(wxID_NO));
    ASSERT_EQ(h.Events().size(), 1u);
    EXPECT_EQ(h.Events()[0].value, "{ }");
    EXPECT_TRUE(Exists(dir.file("t/f")));
    wxTEST_DIALOG(ask("onComplete"), ExpectQuestion(wxID_YES));
    EXPECT_EQ(h.Events().size(), 1u);
    EXPECT_FALSE(Exists(dir.file("t")));
}
} // namespace
