/*
 * Answers the kro.DLL commands without keeping any object: create and addParameter give minus one,
 * call, clear and close give zero, whatever the arguments. Initialise adds the table to g_module
 * and Shutdown resets that record.
 */
#include "modules/dll/krodll.h"

#include "commandtable.h"

namespace kroDll
{
namespace
{
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

// No library is ever loaded: every command has its fixed answer.
constexpr CommandEntry kCommands[] = {
    {"kro.DLL.create", FixedAnswer, kAnyArgs, kNeutralMinusOne},
    {"kro.DLL.addParameter", FixedAnswer, kAnyArgs, kNeutralMinusOne},
    {"kro.DLL.call", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.DLL.clear", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.DLL.close", FixedAnswer, kAnyArgs, kNeutralZero},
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
} // namespace kroDll
