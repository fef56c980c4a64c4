#include "modules/applescript/kroapplescript.h"

namespace kroAppleScript
{
namespace
{
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

bool Initialise() { return true; }

void Shutdown() { ModuleReset(g_module); }
} // namespace

module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }
} // namespace kroAppleScript
