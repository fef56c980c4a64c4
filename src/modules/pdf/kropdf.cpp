#include "modules/pdf/kropdf.h"

namespace kroPDF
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
} // namespace kroPDF
