/*
 * Registers three commands that create a zipper and run it by id. Initialise adds the command
 * table to the module record, create stores a Zipper and answers its id, and zip and unzip look
 * that id up through With, which holds a shared pointer while the work runs.
 */
#include "modules/zip/krozip.h"
#include "textarg.h"

#include "commandtable.h"
#include "modules/zip/zipper.h"
#include "objecttable.h"

#include <memory>

namespace kroZip
{
namespace
{
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

ObjectTable<Zipper> g_mZipper;

kroVariant create(const vorn4CallInfo_t*, int, kroVariant*) { return Created(g_mZipper, std::make_shared<Zipper>()); }

kroVariant zip(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mZipper, argv[0],
                [&](Zipper& zipper)
                { return kroVariantNewBoolean(zipper.Zip(TextArg(argv[1]), TextArg(argv[2]))); });
}

// Answers an integer, where zip answers a boolean.
kroVariant unzip(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(
        g_mZipper, argv[0],
        [&](Zipper& zipper)
        { return kroVariantNewInt(zipper.Unzip(TextArg(argv[1]), TextArg(argv[2])) ? 1 : 0); });
}

// An unknown id gives zip false and unzip 0, the same answers as a failed run, so callers cannot
// tell the two apart.
constexpr CommandEntry kCommands[] = {
    {"kro.Zip.create", create, 0, kNeutralMinusOne},
    {"kro.Zip.zip", zip, 3, kNeutralFalse, kIdFirst},
    {"kro.Zip.unzip", unzip, 3, kNeutralZero, kIdFirst},
};

bool Initialise()
{
    AddCommands<kCommands>(g_module);
    return true;
}

void Shutdown()
{
    ModuleReset(g_module);
    // Ids restart from 0, so an id kept from before the shutdown may name a different zipper
    // later.
    g_mZipper.Clear();
}
} // namespace

module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }
} // namespace kroZip
