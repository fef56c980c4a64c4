// The application bundle on this platform. The program lies in
// <X>/Contents/MacOS/ when it runs from a bundle: then the bundle is <X> and
// its resource folder <X>/Contents/Resources. Otherwise the program's own
// folder is both. Paths are absolute, without a trailing slash.
#pragma once

#include <string>

namespace platform::bundle
{
std::string ExecutablePath();  // from /proc/self/exe
std::string BundlePath();
std::string ResourcePath();
// The bundle's file name without its extension ("Demo" for Demo.app).
std::string BundleName();

// The same rules for a given program path (for tests and tools).
std::string BundlePathFor(const std::string& executable);
std::string ResourcePathFor(const std::string& executable);
}
