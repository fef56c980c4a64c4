// A plug-in instance that records what the host calls on it, and forms
// without a native window for the bridge's tests.
#pragma once

#include "flashhost/flashinstance.h"
#include "vornform.h"

#include <string>
#include <vector>

class FakeInstance : public FlashInstance
{
public:
    explicit FakeInstance(int formId) { m_formId = formId; }
    wxString CallFunction(const wxString& request) override
    {
        calls.push_back(request.utf8_string());
        return wxString();
    }
    std::vector<std::string> calls;
};

// wxFrame's destructor needs GTK, so tests make these with Fake() and never
// destroy them.
class FakeForm : public VornForm
{
public:
    static FakeForm& Fake(unsigned id, const wxString& name, bool as3, FlashInstance* instance = nullptr)
    {
        return *new FakeForm(id, name, as3, instance);
    }

private:
    FakeForm(unsigned id, const wxString& name, bool as3, FlashInstance* instance)
    {
        m_formId = id;
        m_formName = name;
        m_isAs3Movie = as3;
        m_pFlash = instance;
    }
};
