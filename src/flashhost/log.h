// The diagnostic sink of the browser functions. Nothing depends on what is
// written; the lines are dropped.
#pragma once

#include <wx/string.h>

class Log
{
public:
    static Log& GetSingleton();
    void Print(const wxString& text);

private:
    Log() = default;
};
