// The name a program was started by, for its usage and --version lines: `show` in the build
// folder, `zolda-qvx` installed (the package installs the programs under the product's name).
#pragma once

#include <cstdio>
#include <string>

#include "showversion.h"

// The last part of argv[0] without a Windows ".exe"; `fallback` when that leaves nothing (no
// argv[0], or the browser's stand-in name).
inline std::string programName(const char* argv0, const char* fallback)
{
    std::string name = argv0 != nullptr ? argv0 : "";
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0)
        name.resize(name.size() - 4);
    return name.empty() || name == "this.program" ? fallback : name;
}

// "NAME (Zolda qvx) VERSION", the form help2man reads a program's name and version from.
inline void printVersionLine(const std::string& name)
{
    std::printf("%s (%s) %s\n", name.c_str(), SHOW_PRODUCT, SHOW_VERSION);
}

// A usage text written for `builtName` ("Usage: show [options]", "  arc l ARCHIVE"), naming
// `name` instead where a line starts with the command.
inline std::string usageNaming(std::string usage, const std::string& builtName,
                               const std::string& name)
{
    for (const std::string lead : {"sage: ", "\n  "}) {
        const std::string from = lead + builtName + " ";
        for (std::size_t at = usage.find(from); at != std::string::npos;
             at = usage.find(from, at + lead.size() + name.size()))
            usage.replace(at + lead.size(), builtName.size(), name);
    }
    return usage;
}
