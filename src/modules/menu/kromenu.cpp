/*
 * Connects the kro.Menu commands to MainMenu objects and sends menu clicks back through them. A
 * main-menu command carries an object id in argv[0]; the id is looked up in g_mMain, and the
 * operation then edits the menu bar of the form that made the call. Small templates turn
 * MainMenu's member functions into functions the command table can hold. Clicks take the other
 * way: they are matched to objects by the form that made them, not by the form whose bar was
 * edited. Context and tray commands have no object to work on.
 */
#include "modules/menu/kromenu.h"
#include "textarg.h"

#include "commandtable.h"
#include "modules/menu/contextmenu.h"
#include "modules/menu/mainmenu.h"
#include "objecttable.h"

namespace kroMenu
{
namespace
{
// Needed before g_module, whose initialiser takes the address of both hooks.
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

// One table for the objects of all forms. The making form is known only to the object itself, so
// event delivery has to filter by GetFormId.
ObjectTable<MainMenu> g_mMain;
ObjectTable<ContextMenu> g_mContext; // stays empty

// No context object exists, so every command that names one answers 0.
kroVariant contextCommand(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    // Reads argv[0] alone, which is why one function can serve rows that declare 1, 2 or 3
    // arguments.
    return With(g_mContext, argv[0], [](ContextMenu&) {});
}

kroVariant mainCreate(const vorn4CallInfo_t* info, int, kroVariant*)
{
    // Stores the calling form and object for later events. No menu appears yet; that takes
    // insertHeader.
    return Created(g_mMain, std::make_shared<MainMenu>(info->formId, info->objectId));
}

// The object's operation on the calling form's menu bar (not the form that
// made the object); nothing when that form is not open.
template <class Body> kroVariant OnCallingForm(const vorn4CallInfo_t* info, kroVariant id, Body body)
{
    // Two lookups stand before the body: the id must be in g_mMain and the calling form must be
    // found. The lambda returns nothing, so With supplies the command's answer.
    return With(g_mMain, id,
                [&](MainMenu& menu)
                {
                    if (VornForm* form = CallingForm(info))
                        body(menu, *form);
                });
}

using HeaderOperation = void (MainMenu::*)(VornForm&, const wxString&);
using ItemOperation = void (MainMenu::*)(VornForm&, const wxString&, const wxString&);
using FlagOperation = void (MainMenu::*)(VornForm&, const wxString&, const wxString&, bool);

// The member pointer is a template parameter, so each use in the table becomes a plain function of
// the command signature. The text in argv[1] is a header title, except for set_menuType, where it
// is a menu type.
template <HeaderOperation op> kroVariant HeaderCommand(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    return OnCallingForm(info, argv[0], [&](MainMenu& menu, VornForm& form) { (menu.*op)(form, TextArg(argv[1])); });
}

// Header title in argv[1], item label in argv[2]; with the id that makes the 3 arguments its rows
// declare.
template <ItemOperation op> kroVariant ItemCommand(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    return OnCallingForm(info, argv[0], [&](MainMenu& menu, VornForm& form)
                         { (menu.*op)(form, TextArg(argv[1]), TextArg(argv[2])); });
}

// For example, itemChecked called with (id, "File", "Save", true) ends as menu.itemChecked(form,
// "File", "Save", true).
template <FlagOperation op> kroVariant FlagCommand(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    return OnCallingForm(info, argv[0], [&](MainMenu& menu, VornForm& form)
                         { (menu.*op)(form, TextArg(argv[1]), TextArg(argv[2]), kroVariantGetBoolean(argv[3])); });
}

// Menu bars belong to the main thread.
constexpr unsigned kOnMenuBar = kIdFirst | kMainThread;

// The declared count has to cover the highest argv index the function reads: FlagCommand reads up
// to argv[3], so its rows say 4. mainCreate goes without kOnMenuBar because it has no id to take
// and touches no menu bar.
constexpr CommandEntry kCommands[] = {
    {"kro.Menu.Context.create", FixedAnswer, kAnyArgs, kNeutralMinusOne},
    {"kro.Menu.Context.disable", contextCommand, 1, kNeutralZero, kIdFirst},
    {"kro.Menu.Context.enable", contextCommand, 1, kNeutralZero, kIdFirst},
    {"kro.Menu.Context.insertDivider", contextCommand, 1, kNeutralZero, kIdFirst},
    {"kro.Menu.Context.insertItem", contextCommand, 2, kNeutralZero, kIdFirst},
    {"kro.Menu.Context.itemChecked", contextCommand, 3, kNeutralZero, kIdFirst},
    {"kro.Menu.Context.itemEnabled", contextCommand, 3, kNeutralZero, kIdFirst},
    {"kro.Menu.Context.itemVisible", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.Menu.Context.removeItem", contextCommand, 2, kNeutralZero, kIdFirst},
    {"kro.Menu.Context.set_menuType", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.Menu.Main.create", mainCreate, 0, kNeutralMinusOne},
    {"kro.Menu.Main.insertDivider", HeaderCommand<&MainMenu::insertDivider>, 2, kNeutralZero, kOnMenuBar},
    {"kro.Menu.Main.insertHeader", HeaderCommand<&MainMenu::insertHeader>, 2, kNeutralZero, kOnMenuBar},
    {"kro.Menu.Main.insertItem", ItemCommand<&MainMenu::insertItem>, 3, kNeutralZero, kOnMenuBar},
    {"kro.Menu.Main.itemChecked", FlagCommand<&MainMenu::itemChecked>, 4, kNeutralZero, kOnMenuBar},
    {"kro.Menu.Main.itemEnabled", FlagCommand<&MainMenu::itemEnabled>, 4, kNeutralZero, kOnMenuBar},
    {"kro.Menu.Main.itemVisible", FlagCommand<&MainMenu::itemVisible>, 4, kNeutralZero, kOnMenuBar},
    {"kro.Menu.Main.removeHeader", HeaderCommand<&MainMenu::removeHeader>, 2, kNeutralZero, kOnMenuBar},
    {"kro.Menu.Main.removeItem", ItemCommand<&MainMenu::removeItem>, 3, kNeutralZero, kOnMenuBar},
    {"kro.Menu.Main.set_menuType", HeaderCommand<&MainMenu::set_menuType>, 2, kNeutralZero, kOnMenuBar},
    {"kro.Menu.Tray.create", FixedAnswer, kAnyArgs, kNeutralMinusOne},
    {"kro.Menu.Tray.hideIcon", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.Menu.Tray.insertDivider", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.Menu.Tray.insertItem", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.Menu.Tray.itemChecked", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.Menu.Tray.itemEnabled", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.Menu.Tray.itemVisible", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.Menu.Tray.removeItem", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.Menu.Tray.setIcon", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.Menu.Tray.showBalloon", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.Menu.Tray.showIcon", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.Menu.Tray.set_iconHint", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.Menu.Tray.set_menuType", FixedAnswer, kAnyArgs, kNeutralZero},
};

bool Initialise()
{
    AddCommands<kCommands>(g_module);
    return true;
}

void Shutdown()
{
    ModuleReset(g_module);
    // MainMenu keeps no pointer to the wxMenu objects it added, so emptying the table does not
    // take them off a form's bar.
    g_mMain.ClearKeepingIds();
    g_mContext.ClearKeepingIds();
}
} // namespace

module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }

void DispatchMainMenuEventsToForm(int formId, const wxString& name, const wxString& value)
{
    // An object made on form 1 but used by form 2 to edit form 2's bar gets nothing for clicks
    // with formId 2. Two objects made on the same form send the event twice.
    for (const auto& menu : g_mMain.Select([formId](const MainMenu& m) { return m.GetFormId() == formId; }))
        menu->SendEvent(name, value);
}

void DispatchContextMenuEventsToForm(int, const wxString&, const wxString&) {}
} // namespace kroMenu
