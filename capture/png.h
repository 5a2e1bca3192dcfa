// A PNG writer for single frames: 8-bit RGB, rows top first, deflated with zlib.
#pragma once

#include <string>

// Writes width × height RGB pixels (3 bytes each, rows top first, no padding) to `path`.
// False, with `error` set, when the file cannot be written.
bool writePng(const std::string& path, const unsigned char* rgb, int width, int height,
              std::string* error);
