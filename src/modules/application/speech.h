// The speech object behind kro.Application.say: speaks a text in the
// background and sends "onSayComplete" { } each time a speech ends by itself
// (not when a newer one or the shutdown cut it short).
#pragma once

#include "eventdispatcher.h"

#include <wx/string.h>

namespace kroApplication
{
class Speech : public EventDispatcher
{
public:
    Speech(int formId, int instanceId) : EventDispatcher(formId, instanceId) {}
    ~Speech() override = default;

    virtual bool Initialise() = 0;
    // Ends any running speech; no event follows it.
    virtual void Shutdown() = 0;
    // Returns at once; false when nothing could be started.
    virtual bool Say(const wxString& text, bool async) = 0;
};
} // namespace kroApplication
