#include "modules/comport/krocomport.h"

#include "commandtable.h"
#include "eventdispatcher.h"
#include "objecttable.h"

namespace kroComPort
{
namespace
{
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

// No serial port is ever opened; the objects only take their ids.
ObjectTable<EventDispatcher> g_mDispatcher;

kroVariant create(const vorn4CallInfo_t* info, int, kroVariant*)
{
    return Created(g_mDispatcher, std::make_shared<EventDispatcher>(info->formId, info->objectId));
}

constexpr CommandEntry kCommands[] = {
    {"kro.COMPort.create", create, 0, kNeutralMinusOne},
    {"kro.COMPort.open", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.COMPort.close", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.COMPort.send", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.COMPort.sendFileContents", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.COMPort.sendHEXData", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.COMPort.setBreak", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.COMPort.setDTR", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.COMPort.setRTS", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.COMPort.setXON", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.COMPort.setXOFF", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.COMPort.unsetBreak", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.COMPort.unsetDTR", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.COMPort.unsetRTS", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.COMPort.useThreshold", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.COMPort.setEcho", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.COMPort.get_ports", FixedAnswer, kAnyArgs, kNeutralText},
    {"kro.COMPort.setrxBuffer", FixedAnswer, kAnyArgs, kNeutralZero},
    {"kro.COMPort.useLineMode", FixedAnswer, kAnyArgs, kNeutralZero},
};

bool Initialise()
{
    AddCommands<kCommands>(g_module);
    return true;
}

void Shutdown()
{
    ModuleReset(g_module);
    g_mDispatcher.ClearKeepingIds();
}
} // namespace

module_t* GetModule()
{
    return ModuleRecord(g_module, Initialise, Shutdown);
}
} // namespace kroComPort
