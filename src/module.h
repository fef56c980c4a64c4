// Records of commands and command modules.
#pragma once

#include "sdk.h"

#include <cstdint>

struct vorn4CallInfo_t
{
    int32_t formId;   // form whose movie made the call
    int32_t objectId; // the movie's object that receives events
    int32_t isAsync;  // 1 for an asynchronous call
    int32_t reserved[5];
};

typedef kroVariant (*fnCommand_t)(const vorn4CallInfo_t* info, int argc, kroVariant* argv);
typedef const char* (*fnProxy_t)(fnCommand_t command, const vorn4CallInfo_t* info, int argc,
                                 kroVariant* argv);

struct command_t
{
    const char* strName;
    fnCommand_t fnCommand;
    fnProxy_t fnProxy;
};

struct module_t
{
    bool (*Initialise)();
    void (*Shutdown)();
    command_t* pCommands;
    int32_t numCommands;
};

void ModuleAddCommand(module_t& module, const char* strName, fnCommand_t fnCommand, fnProxy_t fnProxy);

// Frees a module's command array and zeroes its record.
void ModuleReset(module_t& module);

// A module's GetModule(): hands out its record, restoring the two functions
// that Shutdown cleared so that the module can be started again.
inline module_t* ModuleRecord(module_t& module, bool (*init)(), void (*shutdown)())
{
    if (!module.Initialise && !module.Shutdown && module.numCommands == 0)
    {
        module.Initialise = init;
        module.Shutdown = shutdown;
    }
    return &module;
}
