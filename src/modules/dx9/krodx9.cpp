/*
 * Answers the kro.DX9 commands without touching any graphics state: create gives minus one, enable
 * false, disable zero and enumerateModes an array. Initialise adds these rows to g_module, and
 * Shutdown resets it.
 */
#include "modules/dx9/krodx9.h"

#include "commandtable.h"

namespace kroDX9
{
namespace
{
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

// No DirectX here: every command has its fixed answer.
constexpr CommandEntry kCommands[] = {
    {"kro.DX9.create", FixedAnswer, kAnyArgs, kNeutralMinusOne},
    {"kro.DX9.enable", FixedAnswer, kAnyArgs, kNeutralFalse},
    {"kro.DX9.disable", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.DX9.enumerateModes", FixedAnswer, kAnyArgs, kNeutralArray},
};

bool Initialise()
{
    AddCommands<kCommands>(g_module);
    return true;
}

void Shutdown()
{
    ModuleReset(g_module);
}
} // namespace

module_t* GetModule()
{
    return ModuleRecord(g_module, Initialise, Shutdown);
}
} // namespace kroDX9
