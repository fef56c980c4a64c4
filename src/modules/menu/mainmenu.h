// The kro.Menu.Main object: the menu bar of the form that made it.
#pragma once

#include "eventdispatcher.h"

namespace kroMenu
{
class Menu : public EventDispatcher
{
public:
    Menu(int formId, int objectId) : EventDispatcher(formId, objectId) {}
};

class MainMenu : public Menu
{
public:
    MainMenu(int formId, int objectId) : Menu(formId, objectId) {}
};
} // namespace kroMenu
