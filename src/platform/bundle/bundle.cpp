/*
 * Derives the bundle and resource folders purely from the text of the program's path, without
 * checking that they exist. Parent and Leaf split the path, and InBundle decides between the two
 * layouts.
 */
#include "platform/bundle/bundle.h"

#include <unistd.h>

#include <climits>

namespace platform::bundle
{
namespace
{
std::string Parent(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    // "/demo" gives "/", not an empty string.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Leaf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool InBundle(const std::string& executable)
{
    const std::string macos = Parent(executable);
    const std::string contents = Parent(macos);
    return Leaf(macos) == "MacOS" && Leaf(contents) == "Contents" && Parent(contents) != contents;
}
} // namespace

std::string ExecutablePath()
{
    char buf[PATH_MAX];
    // readlink adds no terminator, so the string is built from the returned length; a failure
    // gives an empty path, whose Parent is ".".
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string BundlePathFor(const std::string& executable)
{
    const std::string folder = Parent(executable);
    // "/opt/Demo.app/Contents/MacOS/demo" gives "/opt/Demo.app"; "/opt/demo/run" gives
    // "/opt/demo".
    return InBundle(executable) ? Parent(Parent(folder)) : folder;
}

std::string ResourcePathFor(const std::string& executable)
{
    return InBundle(executable) ? Parent(Parent(executable)) + "/Resources" : Parent(executable);
}

std::string BundlePath() { return BundlePathFor(ExecutablePath()); }
std::string ResourcePath() { return ResourcePathFor(ExecutablePath()); }

std::string BundleName()
{
    std::string name = Leaf(BundlePath());
    const size_t dot = name.find_last_of('.');
    // Only the last extension goes, so "My.Demo.app" becomes "My.Demo", while a leading dot, as in
    // ".demo", stays.
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}
} // namespace platform::bundle
