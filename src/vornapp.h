// The GUI application: starts the runtime, runs the loop, shuts down.
#pragma once

#include <wx/app.h>

class VornApp : public wxApp
{
public:
    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;
    // A failed wx assertion is written out, never shown as a dialog.
    void OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                         const wxChar* msg) override;

private:
    wxDECLARE_EVENT_TABLE();
};

wxDECLARE_APP(VornApp);

// What main does before the GUI starts: a UTF-8 character type and the X11
// backend, whatever the environment says.
void PrepareProcess();
