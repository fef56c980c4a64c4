/*
 * Turns the kro.QuickTime commands into method calls on QuickTime objects. create builds a
 * QuickTimeCocoa, opens the movie and only then files the object in g_mQuickTime; the other
 * commands take its id in argv[0], reach the object through OnView and convert arguments and
 * results between kroVariant and C++ types. The kCommands table joins command names to handlers,
 * argument counts, neutral results and flags. Initialise adds that table to the module record;
 * Shutdown resets the record and then clears the objects.
 */
#include "modules/quicktime/kroquicktime.h"

#include "commandtable.h"
#include "modules/quicktime/quicktimecocoa.h"
#include "modules/viewcommands.h"
#include "objecttable.h"
#include "textarg.h"
#include "vornform.h"

namespace kroQuickTime
{
namespace
{
// Declared ahead because g_module takes their addresses, while Initialise needs kCommands, which
// can only follow the handlers.
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

ObjectTable<QuickTime> g_mQuickTime;

// Some bodies return nothing and others a kroVariant; both kinds pass through here, so the helper
// behind it has to accept both.
template <class Body> kroVariant OnView(kroVariant* argv, Body body)
{
    return WithLiveView(g_mQuickTime, argv[0], body);
}

// The id only for a file that opened as a movie.
kroVariant create(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    // The movie needs a form to live on: open looks for the plug-in view of the form passed in
    // here.
    return WithCallingForm(info,
                           [&](VornForm& form)
                           {
                               wxRect rect;
                               // The rectangle is settled before any object is made, so a refusal
                               // here leaves nothing to undo.
                               if (!ViewRect(form, argv[0], argv[1], argv[2], argv[3], rect))
                                   return NeutralResult();
                               auto qt = std::make_shared<QuickTimeCocoa>();
                               // Until Created is called, qt is the sole owner. A failed open
                               // therefore destroys the object on return and it never enters the
                               // table.
                               if (!qt->open(&form, rect.x, rect.y, rect.width, rect.height, TextArg(argv[4])))
                                   return NeutralResult();
                               // The table holds the QuickTime interface, so the platform class is
                               // converted to its base here.
                               return Created(g_mQuickTime, std::shared_ptr<QuickTime>(qt));
                           });
}

kroVariant close(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    // Tears down the view; this handler does not take the object out of g_mQuickTime.
    return OnView(argv, [](QuickTime& qt) { qt.close(); });
}

kroVariant show(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [](QuickTime& qt) { qt.show(); });
}

kroVariant hide(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [](QuickTime& qt) { qt.hide(); });
}

kroVariant showControl(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [](QuickTime& qt) { qt.showControl(); });
}

kroVariant hideControl(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [](QuickTime& qt) { qt.hideControl(); });
}

kroVariant play(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    // The bool from play is dropped, as with stop, mute and set_position, so the script is not
    // told when there was no movie to act on.
    return OnView(argv, [](QuickTime& qt) { qt.play(); });
}

kroVariant stop(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [](QuickTime& qt) { qt.stop(); });
}

kroVariant mute(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    // The lambda reads argv by reference, so it must run before this handler returns.
    return OnView(argv, [&](QuickTime& qt) { qt.mute(kroVariantGetBoolean(argv[1])); });
}

kroVariant set_visible(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [&](QuickTime& qt) { qt.set_visible(kroVariantGetBoolean(argv[1])); });
}

kroVariant get_visible(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [](QuickTime& qt) { return kroVariantNewBoolean(qt.get_visible()); });
}

kroVariant get_isInstalled(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [](QuickTime& qt) { return kroVariantNewBoolean(qt.get_isInstalled()); });
}

kroVariant get_duration(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    // An object without a movie gives -1 here, while the table names zero as the neutral result;
    // the two are different answers.
    return OnView(argv, [](QuickTime& qt) { return kroVariantNewInt(qt.get_duration()); });
}

kroVariant get_position(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [](QuickTime& qt) { return kroVariantNewInt(qt.get_position()); });
}

kroVariant set_position(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return OnView(argv, [&](QuickTime& qt) { qt.set_position(kroVariantGetInt(argv[1])); });
}

// The method is a template argument, so Get<&QuickTime::get_x> is a ready handler that can stand
// in the constant table. The methods are virtual, so the call still lands in QuickTimeCocoa.
template <int32_t (QuickTime::*get)()> constexpr auto Get = IntGetter<QuickTime, g_mQuickTime, get>;
template <void (QuickTime::*set)(int)> constexpr auto Set = IntSetter<QuickTime, g_mQuickTime, set>;

// The argument count includes the id: set_x has 2, the id and the value. create has 5, four
// numbers for the rectangle and the path, and no id yet. Handlers index argv without checking, so
// a count must cover the highest index read: mute reads argv[1] and needs 2.
constexpr CommandEntry kCommands[] = {
    {"kro.QuickTime.create", create, 5, kNeutralMinusOne, kMainThread},
    {"kro.QuickTime.close", close, 1, kNeutralZero, kOnView},
    {"kro.QuickTime.show", show, 1, kNeutralZero, kOnView},
    {"kro.QuickTime.hide", hide, 1, kNeutralZero, kOnView},
    {"kro.QuickTime.showControl", showControl, 1, kNeutralZero, kOnView},
    {"kro.QuickTime.hideControl", hideControl, 1, kNeutralZero, kOnView},
    {"kro.QuickTime.play", play, 1, kNeutralZero, kOnView},
    {"kro.QuickTime.stop", stop, 1, kNeutralZero, kOnView},
    {"kro.QuickTime.mute", mute, 2, kNeutralZero, kOnView},
    {"kro.QuickTime.set_visible", set_visible, 2, kNeutralZero, kOnView},
    {"kro.QuickTime.get_visible", get_visible, 1, kNeutralFalse, kOnView},
    {"kro.QuickTime.get_isInstalled", get_isInstalled, 1, kNeutralFalse, kOnView},
    {"kro.QuickTime.get_duration", get_duration, 1, kNeutralZero, kOnView},
    {"kro.QuickTime.get_position", get_position, 1, kNeutralZero, kOnView},
    {"kro.QuickTime.set_position", set_position, 2, kNeutralZero, kOnView},
    {"kro.QuickTime.get_x", Get<&QuickTime::get_x>, 1, kNeutralZero, kOnView},
    {"kro.QuickTime.get_y", Get<&QuickTime::get_y>, 1, kNeutralZero, kOnView},
    {"kro.QuickTime.get_width", Get<&QuickTime::get_width>, 1, kNeutralZero, kOnView},
    {"kro.QuickTime.get_height", Get<&QuickTime::get_height>, 1, kNeutralZero, kOnView},
    {"kro.QuickTime.set_x", Set<&QuickTime::set_x>, 2, kNeutralZero, kOnView},
    {"kro.QuickTime.set_y", Set<&QuickTime::set_y>, 2, kNeutralZero, kOnView},
    {"kro.QuickTime.set_width", Set<&QuickTime::set_width>, 2, kNeutralZero, kOnView},
    {"kro.QuickTime.set_height", Set<&QuickTime::set_height>, 2, kNeutralZero, kOnView},
};

bool Initialise()
{
    AddCommands<kCommands>(g_module);
    return true;
}

void Shutdown()
{
    // Letting go of the objects does not close their movies: a QuickTimeCocoa merely forgets its
    // view, which stays with the form.
    ModuleReset(g_module);
    g_mQuickTime.ClearKeepingIds(); // ids are never handed out twice
}
} // namespace

module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }
} // namespace kroQuickTime
