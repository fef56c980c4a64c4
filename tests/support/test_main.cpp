// Test main: wx is started (with GTK when KRO_TEST_GUI is set, for tests that
// run under a display), then GoogleTest runs.
#include "givendisplay.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/init.h>

#include <clocale>
#include <cstdlib>

namespace
{
class TestApp : public wxApp
{
public:
    bool OnInit() override { return true; }
    // A failed wx assertion must never open a dialog in an unattended run.
    void OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                         const wxChar* msg) override
    {
        ADD_FAILURE() << "wx assertion: " << wxString(cond) << " " << wxString(msg) << " at "
                      << wxString(file) << ":" << line << " " << wxString(func);
    }
};
} // namespace

int main(int argc, char** argv)
{
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
        std::setlocale(LC_CTYPE, "");
    kroTest::TakeGivenDisplay();
    ::testing::InitGoogleTest(&argc, argv);
    const bool gui = std::getenv("KRO_TEST_GUI") != nullptr;
    if (gui)
    {
        setenv("GDK_BACKEND", "x11", 1);
        wxApp::SetInstance(new TestApp);
    }
    if (!wxEntryStart(argc, argv))
        return 2;
    if (gui && !wxTheApp->CallOnInit())
        return 2;
    int rc = RUN_ALL_TESTS();
    wxEntryCleanup();
    return rc;
}
