// `arc a`: creates an archive from files (the packer side of the archive tool).
#pragma once

#include <string>
#include <vector>

#include "tools/rarpacker/rarpacker.h"

// Runs `arc a`: adds `files` (FILE or NAME=FILE each) to the archive at archivePath, as read
// from the command line (tools/arc/main.cpp). Returns the process exit code.
int arcAddCommand(const PackOptions& options, const std::string& archivePath,
                  const std::vector<std::string>& files);
