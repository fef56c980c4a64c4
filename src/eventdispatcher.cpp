/*
 * Forwards an object's event under its stored form and object ids.
 */
#include "eventdispatcher.h"

#include "commandcentre.h"

void EventDispatcher::SendEvent(const wxString& name, const wxString& value) const
{
    CommandCentre::GetSingleton().PostEvent(m_formId, m_objectId, name, value);
}
