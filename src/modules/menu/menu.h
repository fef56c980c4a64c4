// The root of the menu objects, and the ids of every menu item they make.
#pragma once

#include "eventdispatcher.h"

#include <cstdint>

namespace kroMenu
{
class Menu : public EventDispatcher
{
public:
    Menu(int formId, int objectId) : EventDispatcher(formId, objectId) {}

    // The next menu item id: 4000, 4001, ... across all forms, never reused.
    // The toolkit's reserved ids (4999 to 5999) are skipped: the form treats
    // some of them as its own items (exit, about), so an item that had one
    // would close the form instead of reporting its click.
    static int32_t GenerateId();

private:
    static int32_t m_Id;
};
} // namespace kroMenu
