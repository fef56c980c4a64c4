/*
 * Grows and clears a module's command array, with the array and its count kept in the caller's
 * record.
 */
#include "module.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

void ModuleAddCommand(module_t& module, const char* strName, fnCommand_t fnCommand, fnProxy_t fnProxy)
{
    assert(strName != NULL);
    assert(fnCommand != NULL);
    assert(fnProxy != NULL);
    // A null array makes realloc allocate afresh, so the first command needs no case of its own.
    auto* grown = static_cast<command_t*>(
        std::realloc(module.pCommands, sizeof(command_t) * static_cast<size_t>(module.numCommands + 1)));
    assert(grown != NULL);
    module.pCommands = grown;
    module.pCommands[module.numCommands] = command_t{strName, fnCommand, fnProxy};
    ++module.numCommands;
}

void ModuleReset(module_t& module)
{
    std::free(module.pCommands);
    std::memset(&module, 0, sizeof module);
}
