// The built-in command modules, in the order start-up collects them.
#pragma once

#include "module.h"

#include <vector>

std::vector<module_t*> BuiltinModules();
