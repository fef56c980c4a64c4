// The kro.Menu.Context object. Nothing on this platform makes one.
#pragma once

#include "modules/menu/menu.h"

namespace kroMenu
{
class ContextMenu : public Menu
{
public:
    ContextMenu(int formId, int objectId) : Menu(formId, objectId) {}
};
} // namespace kroMenu
