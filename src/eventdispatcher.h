// Root of the module objects that report events to the movie.
#pragma once

#include <wx/string.h>

class EventDispatcher
{
public:
    EventDispatcher(int formId, int objectId) : m_formId(formId), m_objectId(objectId) {}
    virtual ~EventDispatcher() = default;

    // Any thread. value is the event's JSON text.
    void SendEvent(const wxString& name, const wxString& value) const;

    int GetFormId() const { return m_formId; }
    int GetObjectId() const { return m_objectId; }

protected:
    int m_formId;
    int m_objectId;
};
