// When ctest is given the display pool's resource file, a gui test gets one
// display of the pool ("id:91,slots:1") in CTEST_RESOURCE_GROUP_0_DISPLAYS.
// TakeGivenDisplay makes it DISPLAY, for the test and everything it starts, once: the variable
// is then removed, so code that routes DISPLAY elsewhere afterwards keeps its
// choice. Call it before anything reads DISPLAY (the test main does; code
// that runs before main calls it itself).
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

namespace kroTest
{
inline void TakeGivenDisplay()
{
    const char* given = std::getenv("CTEST_RESOURCE_GROUP_0_DISPLAYS");
    if (!given)
        return;
    if (std::strncmp(given, "id:", 3) == 0)
    {
        const std::string id(given + 3, std::strcspn(given + 3, ","));
        if (!id.empty())
            setenv("DISPLAY", (":" + id).c_str(), 1);
    }
    unsetenv("CTEST_RESOURCE_GROUP_0_DISPLAYS");
}
} // namespace kroTest
