/*
 * Binds the kro.Input command names to handlers. Mouse.create puts a new Mouse into g_mMouse; the
 * other mouse handlers pass their first argument, the object's id, to With together with a lambda
 * that does the work on the Mouse. The joystick commands have no object behind them and share one
 * fixed handler. GetModule gives out the module record, whose Initialise and Shutdown register the
 * commands and reset them.
 */
#include "modules/input/kroinput.h"
#include "textarg.h"

#include "commandtable.h"
#include "modules/input/mouse.h"
#include "objecttable.h"

namespace kroInput
{
namespace
{
// Declared ahead because the module record needs their addresses, while Initialise needs the
// command table further down.
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

ObjectTable<Mouse> g_mMouse;

kroVariant mouseCreate(const vorn4CallInfo_t*, int, kroVariant*)
{
    return Created(g_mMouse, std::make_shared<Mouse>());
}

kroVariant mouseGenerateEvent(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    return With(g_mMouse, argv[0],
                [&](Mouse& mouse)
                {
                    // The order of arguments is id, kind, x, y, restore.
                    mouse.generateEvent(CallingForm(info), TextArg(argv[1]), kroVariantGetInt(argv[2]),
                                        kroVariantGetInt(argv[3]), kroVariantGetBoolean(argv[4]));
                });
}

kroVariant mouseGetPosition(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mMouse, argv[0],
                [](Mouse& mouse)
                {
                    const wxPoint p = mouse.getPosition();
                    kroVariant xy = kroVariantNewArray();
                    kroVariantArrayAdd(xy, kroVariantNewInt(p.x));
                    kroVariantArrayAdd(xy, kroVariantNewInt(p.y));
                    return xy;
                });
}

// Only when a form of that name is open.
template <void (Mouse::*op)(VornForm*)> kroVariant Visibility(kroVariant* argv)
{
    // The method is a template argument, so hide and show share this lookup. Mouse ignores the
    // form it is given; the form only decides whether the call is made.
    return With(g_mMouse, argv[0],
                [&](Mouse& mouse)
                {
                    if (VornForm* form = FormNamed(argv[1]))
                        (mouse.*op)(form);
                });
}

kroVariant mouseHide(const vorn4CallInfo_t*, int, kroVariant* argv) { return Visibility<&Mouse::hide>(argv); }

kroVariant mouseShow(const vorn4CallInfo_t*, int, kroVariant* argv) { return Visibility<&Mouse::show>(argv); }

kroVariant mouseSetPosition(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mMouse, argv[0],
                [&](Mouse& mouse) { mouse.setPosition(kroVariantGetInt(argv[1]), kroVariantGetInt(argv[2])); });
}

// The pointer belongs to the toolkit's X connection, which is the main thread's.
constexpr unsigned kOnPointer = kIdFirst | kMainThread;

// The number is the argument count including the object's id, so setPosition has 3: id, x and y.
// Handlers index argv without checking, so a count must cover the highest index its handler reads.
constexpr CommandEntry kCommands[] = {
    {"kro.Input.Mouse.create", mouseCreate, 0, kNeutralMinusOne},
    {"kro.Input.Mouse.generateEvent", mouseGenerateEvent, 5, kNeutralZero, kOnPointer},
    {"kro.Input.Mouse.getPosition", mouseGetPosition, 1, kNeutralArray, kOnPointer},
    {"kro.Input.Mouse.hide", mouseHide, 2, kNeutralZero, kOnPointer},
    {"kro.Input.Mouse.setPosition", mouseSetPosition, 3, kNeutralZero, kOnPointer},
    {"kro.Input.Mouse.show", mouseShow, 2, kNeutralZero, kOnPointer},
    {"kro.Input.Joystick.create", FixedAnswer, kAnyArgs, kNeutralMinusOne},
    {"kro.Input.Joystick.disable", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.Input.Joystick.enable", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.Input.Joystick.setKey", FixedAnswer, kAnyArgs, kNeutralZero},
};

bool Initialise()
{
    AddCommands<kCommands>(g_module);
    return true;
}

void Shutdown()
{
    ModuleReset(g_module);
    g_mMouse.ClearKeepingIds();
}
} // namespace

module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }
} // namespace kroInput
