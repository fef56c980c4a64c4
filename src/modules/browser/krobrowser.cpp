/*
 * Turns kro.Browser commands into calls on Browser objects. A successful create stores a new
 * object in g_mBrowser under an integer id and returns that id; the other commands take it as
 * their first argument, and OnView runs a small body on the object it names. The object comes from
 * a separate library through kroNewBrowser, so this code needs just the Browser interface.
 * Initialise registers the handlers listed in kCommands with g_module, and Shutdown resets the
 * module and clears the objects.
 */
#include "modules/browser/krobrowser.h"

#include "commandtable.h"
#include "modules/browser/browser.h"
#include "modulelibrary.h"
#include "modules/viewcommands.h"
#include "objecttable.h"
#include "textarg.h"
#include "vornform.h"
#include "vornformosx.h"

#include <atomic>
#include <memory>

namespace kroBrowser
{
namespace
{
// Declared ahead because g_module needs both addresses, while Initialise needs kCommands, which
// can be built only after the handlers.
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

// Ids are taken before the form and the rectangle are checked, so a create
// that fails there still uses one up; never reset.
std::atomic<int32_t> g_Id{0};
ObjectTable<Browser> g_mBrowser;

// A body may return nothing or a kroVariant. Some capture argv by reference, so a body has to run
// before the command returns and can't be stored for later.
template <class Body> kroVariant OnView(kroVariant* argv, Body body)
{
    return WithLiveView(g_mBrowser, argv[0], body);
}

// Every command runs on the main thread, where the views live.
kroVariant create(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    // If the first create gets a bad rectangle it uses up 0, and the next one that works returns
    // 1.
    const int32_t id = g_Id++;
    VornForm* form = CallingForm(info);
    wxRect rect;
    // The form test has to come first, as the next operand dereferences the pointer.
    if (!form || !ViewRect(*form, argv[0], argv[1], argv[2], argv[3], rect))
        return NeutralResult();
    // Looked up by the first create that gets this far, then kept: a failed lookup is kept too, so
    // later creates answer neutrally without trying again.
    static auto* make = ModuleLibraryFunction<decltype(kroNewBrowser)>("libkro_browserview.so", "kroNewBrowser");
    // Static because the library receives its address, which then stays valid after create has
    // returned.
    static const BrowserHost host{PluginViewOf, kroDialogs::RunDialog};
    if (!make)
        return NeutralResult();
    std::shared_ptr<Browser> browser(make(&host, info->formId, info->objectId));
    // Stored before open, so the id already names the object while open runs. The local share
    // keeps the object alive until create is done, even if the table drops it.
    g_mBrowser.Put(id, browser);
    // A form without a plug-in view gets an object without a view.
    browser->open(form, rect.x, rect.y, rect.width, rect.height, TextArg(argv[4]),
                  kroVariantGetBoolean(argv[5]));
    return kroVariantNewInt(id);
}

kroVariant addFavourite(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [&](Browser& b) { b.addFavourite(TextArg(argv[1]), TextArg(argv[2])); });
}

kroVariant back(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [](Browser& b) { b.back(); });
}

// Closes the view but doesn't itself take the object out of g_mBrowser; Shutdown clears the table.
kroVariant close(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [](Browser& b) { b.close(); });
}

kroVariant forward(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [](Browser& b) { b.forward(); });
}

// The underscore is there because goto is a C++ keyword; the command is registered without it.
kroVariant _goto(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [&](Browser& b) { b._goto(TextArg(argv[1])); });
}

kroVariant gotoTarget(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [&](Browser& b) { b.gotoTarget(TextArg(argv[1]), TextArg(argv[2])); });
}

kroVariant hide(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [](Browser& b) { b.hide(); });
}

kroVariant pageSetup(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [](Browser& b) { b.pageSetup(); });
}

kroVariant print(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [&](Browser& b) { b.print(kroVariantGetBoolean(argv[1])); });
}

kroVariant printCopies(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [&](Browser& b) { b.printCopies(kroVariantGetInt(argv[1])); });
}

kroVariant printPreview(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [](Browser& b) { b.printPreview(); });
}

kroVariant refresh(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [](Browser& b) { b.refresh(); });
}

kroVariant setSourceInTarget(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv,
                  [&](Browser& b) { b.setSourceInTarget(TextArg(argv[1]), TextArg(argv[2])); });
}

kroVariant show(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [](Browser& b) { b.show(); });
}

kroVariant stop(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [](Browser& b) { b.stop(); });
}

kroVariant get_favourites(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv,
                  [](Browser& b)
                  {
                      // Builds an array of arrays, one inner list per favourite. BrowserCocoa
                      // returns no favourites, so the loop adds nothing and the array stays empty.
                      kroVariant entries = kroVariantNewArray();
                      for (const std::vector<wxString>& entry : b.get_favourites())
                          kroVariantArrayAdd(entries, TextList(entry));
                      return entries;
                  });
}

// Busy means an estimated load progress strictly between 0 and 1: 0.4 gives true, while 0 and 1
// both give false.
kroVariant get_isBusy(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [](Browser& b) { return kroVariantNewBoolean(b.get_isBusy()); });
}

// The source is passed on as bytes, not as wxString text like the title. Reading it can turn the
// main loop while waiting for the page, for seconds at worst, so other events may be handled
// before this returns.
kroVariant get_source(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [](Browser& b) { return kroVariantNewStringBytes(b.get_source()); });
}

kroVariant set_source(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [&](Browser& b) { b.set_source(TextArg(argv[1])); });
}

kroVariant get_title(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [](Browser& b) { return TextValue(b.get_title()); });
}

kroVariant get_url(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [](Browser& b) { return TextValue(b.get_url()); });
}

kroVariant set_userAgent(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [&](Browser& b) { b.set_userAgent(TextArg(argv[1])); });
}

kroVariant get_visible(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [](Browser& b) { return kroVariantNewBoolean(b.get_visible()); });
}

kroVariant set_visible(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [&](Browser& b) { b.set_visible(kroVariantGetBoolean(argv[1])); });
}

// Each use makes a handler for one integer property, with the table and the member fixed at
// compile time. The member's signature has to match exactly, and a virtual member still reaches
// the override.
template <int32_t (Browser::*get)()> constexpr auto Get = IntGetter<Browser, g_mBrowser, get>;
template <void (Browser::*set)(int)> constexpr auto Set = IntSetter<Browser, g_mBrowser, set>;

// The number in an entry has to cover the highest argv index its handler reads, plus one: create
// reads argv[5], so it has 6. The neutral value follows the kind of result; create uses minus one
// because 0 is a real id. It is also the one entry without kOnView, since no object exists yet
// when it runs.
constexpr CommandEntry kCommands[] = {
    {"kro.Browser.create", create, 6, kNeutralMinusOne, kMainThread},
    {"kro.Browser.addFavorite", addFavourite, 3, kNeutralZero, kOnView},
    {"kro.Browser.back", back, 1, kNeutralZero, kOnView},
    {"kro.Browser.close", close, 1, kNeutralZero, kOnView},
    {"kro.Browser.forward", forward, 1, kNeutralZero, kOnView},
    {"kro.Browser.goto", _goto, 2, kNeutralZero, kOnView},
    {"kro.Browser.gotoTarget", gotoTarget, 3, kNeutralZero, kOnView},
    {"kro.Browser.hide", hide, 1, kNeutralZero, kOnView},
    {"kro.Browser.pageSetup", pageSetup, 1, kNeutralZero, kOnView},
    {"kro.Browser.print", print, 2, kNeutralZero, kOnView},
    {"kro.Browser.printCopies", printCopies, 2, kNeutralZero, kOnView},
    {"kro.Browser.printPreview", printPreview, 1, kNeutralZero, kOnView},
    {"kro.Browser.refresh", refresh, 1, kNeutralZero, kOnView},
    {"kro.Browser.setSourceInTarget", setSourceInTarget, 3, kNeutralZero, kOnView},
    {"kro.Browser.show", show, 1, kNeutralZero, kOnView},
    {"kro.Browser.stop", stop, 1, kNeutralZero, kOnView},
    {"kro.Browser.get_favorites", get_favourites, 1, kNeutralArray, kOnView},
    {"kro.Browser.get_height", Get<&Browser::get_height>, 1, kNeutralZero, kOnView},
    {"kro.Browser.set_height", Set<&Browser::set_height>, 2, kNeutralZero, kOnView},
    {"kro.Browser.get_isBusy", get_isBusy, 1, kNeutralFalse, kOnView},
    {"kro.Browser.get_source", get_source, 1, kNeutralText, kOnView},
    {"kro.Browser.set_source", set_source, 2, kNeutralZero, kOnView},
    {"kro.Browser.get_title", get_title, 1, kNeutralText, kOnView},
    {"kro.Browser.get_url", get_url, 1, kNeutralText, kOnView},
    {"kro.Browser.set_userAgent", set_userAgent, 2, kNeutralZero, kOnView},
    {"kro.Browser.get_visible", get_visible, 1, kNeutralFalse, kOnView},
    {"kro.Browser.set_visible", set_visible, 2, kNeutralZero, kOnView},
    {"kro.Browser.get_width", Get<&Browser::get_width>, 1, kNeutralZero, kOnView},
    {"kro.Browser.set_width", Set<&Browser::set_width>, 2, kNeutralZero, kOnView},
    {"kro.Browser.get_x", Get<&Browser::get_x>, 1, kNeutralZero, kOnView},
    {"kro.Browser.set_x", Set<&Browser::set_x>, 2, kNeutralZero, kOnView},
    {"kro.Browser.get_y", Get<&Browser::get_y>, 1, kNeutralZero, kOnView},
    {"kro.Browser.set_y", Set<&Browser::set_y>, 2, kNeutralZero, kOnView},
};

bool Initialise()
{
    AddCommands<kCommands>(g_module);
    return true;
}

void Shutdown()
{
    ModuleReset(g_module);
    // Drops the table's shares. Destroying a BrowserCocoa doesn't close its view, so one still
    // open stays on its form. As g_Id keeps counting, an old id can't come to name a new object
    // after another Initialise.
    g_mBrowser.Clear();
}
} // namespace

module_t* GetModule()
{
    return ModuleRecord(g_module, Initialise, Shutdown);
}
} // namespace kroBrowser
