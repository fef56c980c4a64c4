#include "modules/flash/kroflash.h"
#include "textarg.h"

#include "commandtable.h"
#include "modules/flash/flash.h"
#include "objecttable.h"
#include "vornform.h"

namespace kroFlash
{
namespace
{
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

ObjectTable<Flash> g_mFlash;

// The object only has to exist: every command scripts the movie of the form
// that calls it, whichever form made the object.
template <class Body> kroVariant OnCallingForm(const vorn4CallInfo_t* info, kroVariant* argv, Body body)
{
    return With(g_mFlash, argv[0], [&](Flash&) { return WithCallingForm(info, body); });
}

kroVariant create(const vorn4CallInfo_t*, int, kroVariant*) { return Created(g_mFlash, std::make_shared<Flash>()); }

kroVariant callFunction(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    return OnCallingForm(info, argv,
                         [&](VornForm& form)
                         {
                             form.callFunction(TextArg(argv[1]), TextArg(argv[2]), TextArg(argv[3]));
                             return kroVariantNewInt(0);
                         });
}

kroVariant getVar(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    return OnCallingForm(info, argv, [&](VornForm& form) { return TextValue(form.GetVariable(TextArg(argv[1]))); });
}

// The movie is loaded one level above the level given (wrapping at the top
// of the 32-bit range instead of overflowing).
kroVariant loadMovie(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    return OnCallingForm(info, argv,
                         [&](VornForm& form)
                         {
                             const auto level =
                                 static_cast<int32_t>(static_cast<uint32_t>(kroVariantGetInt(argv[1])) + 1u);
                             form.LoadMovie(level, TextArg(argv[2]));
                             return kroVariantNewInt(0);
                         });
}

kroVariant setVar(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    return OnCallingForm(info, argv,
                         [&](VornForm& form)
                         {
                             form.SetVariable(TextArg(argv[1]), TextArg(argv[2]));
                             return kroVariantNewInt(0);
                         });
}

// The commands reach the plug-in, which lives on the main thread.
constexpr CommandEntry kCommands[] = {
    {"kro.Flash.create", create, 0, kNeutralMinusOne},
    {"kro.Flash.callFunction", callFunction, 4, kNeutralZero, kMainThread | kIdFirst},
    {"kro.Flash.getVar", getVar, 2, kNeutralText, kMainThread | kIdFirst},
    {"kro.Flash.loadMovie", loadMovie, 3, kNeutralZero, kMainThread | kIdFirst},
    {"kro.Flash.setVar", setVar, 3, kNeutralZero, kMainThread | kIdFirst},
};

bool Initialise()
{
    AddCommands<kCommands>(g_module);
    return true;
}

void Shutdown()
{
    ModuleReset(g_module);
    g_mFlash.Clear();
}
} // namespace

module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }
} // namespace kroFlash
