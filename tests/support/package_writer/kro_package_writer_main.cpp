// kro-package-writer DESCRIPTION.json OUTPUT: writes a package from its JSON description.
#include "package_writer.h"

#include <cstdio>
#include <fstream>
#include <sstream>

// Exits with 2 for wrong usage, 1 for a failed read, description or write, and 0 on success.
int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s DESCRIPTION.json OUTPUT\n", argv[0]);
        return 2;
    }
    const std::string description = argv[1];
    std::ifstream in(description, std::ios::binary);
    if (!in)
    {
        std::fprintf(stderr, "cannot read %s\n", description.c_str());
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // Files named in the description are found beside it: "cases/one.json" gives "cases", and a
    // bare name gives ".".
    const size_t slash = description.find_last_of('/');
    const std::string baseDir = slash == std::string::npos ? "." : description.substr(0, slash);

    kroPackageWriter::Package package;
    std::string error;
    // Nothing is written unless the description was read successfully; whichever step fails fills
    // error.
    if (!kroPackageWriter::FromJson(text.str(), baseDir, package, error) ||
        !kroPackageWriter::WriteFile(package, argv[2], error))
    {
        std::fprintf(stderr, "%s: %s\n", description.c_str(), error.c_str());
        return 1;
    }
    return 0;
}
