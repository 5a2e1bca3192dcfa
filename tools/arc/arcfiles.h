// The files the archive tool reads and writes. An output goes to a temporary file beside its
// final name and is renamed into place only when it is complete, so a failed or interrupted run
// never leaves half a file under that name and an existing file survives it; a signal that ends
// the tool (SIGTERM, SIGHUP, SIGINT) removes the temporary file first. An input is read only when
// it is a regular file (a FIFO, a device or a folder is refused at open, never waited on) and
// only up to a limit, checked before it is read whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Removes the temporary file of the moment on SIGTERM, SIGHUP and SIGINT, then ends the tool by
// the same signal.
void installSignalCleanup();

// Writes `size` bytes to `path` through a temporary file beside it. replace=false keeps a file
// that exists (false, errno EEXIST); replace=true puts the new one in its place (a link there is
// replaced, never followed). False with errno on failure; nothing is left of the new file then.
bool writeFileWhole(const std::string& path, const unsigned char* data, std::size_t size,
                    bool replace);

// The same in steps, for an output whose bytes take long to make: beginFile makes the temporary
// file beside `path` (so that a signal meanwhile has it to remove), finishFile writes and renames
// it, abandonFile removes it. One at a time.
bool beginFile(const std::string& path);
bool finishFile(const std::string& path, const unsigned char* data, std::size_t size, bool replace);
void abandonFile();

// Reads the regular file `path` whole when it holds at most `limit` bytes. "" on success, else
// why not ("not a regular file (a FIFO)", "larger than ...", the system's reason).
std::string readFileBounded(const std::string& path, std::uint64_t limit,
                            std::vector<unsigned char>* bytes);
