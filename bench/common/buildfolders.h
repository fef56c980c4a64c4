// The build folder holds the benchmark (bench/<name>/<program>) and names the
// source folder in its cache: the folders the end-to-end harness needs. The
// variables, when set, still win.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace bench
{
inline void FindFolders()
{
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return;
    const std::filesystem::path build = self.parent_path().parent_path().parent_path();
    setenv("KRO_BINARY_DIR", build.c_str(), 0);
    std::ifstream cache(build / "CMakeCache.txt");
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    for (std::string line; std::getline(cache, line);)
        if (line.compare(0, key.size(), key) == 0)
            setenv("KRO_SOURCE_DIR", line.c_str() + key.size(), 0);
}
} // namespace bench
