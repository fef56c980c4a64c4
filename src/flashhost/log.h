// The diagnostic sink of the browser functions. Nothing depends on what is
// written; the lines are dropped, so callers build them only when IsKept().
#pragma once

#include <wx/string.h>

class Log
{
public:
    static Log& GetSingleton();
    void Print(const wxString& text);
    bool IsKept() const { return false; }

private:
    Log() = default;
};
