// The words for a data file that cannot be opened, and the question the loaders ask while they
// work: is the program to end?
//
// Files are opened with openRegularFile (assets.h): only a regular file, so that a FIFO (which
// would hold the start-up until something writes to it), a device such as /dev/zero (which never
// ends) or a folder is refused at once.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// openRegularFile, with why in words when the file is not opened: the system's reason ("No such
// file or directory", "Permission denied"), "Is a directory", or "a FIFO, not a regular file" and
// the like.
std::FILE* openDataFile(const char* path, std::string* problem);
// The same check without keeping the file open: true when `path` opens as a regular file.
bool dataFileOpens(const char* path, std::string* problem);

// Asked by the loaders between assets and inside long reads. The program sets it to a test of
// its own (the show: a close, Escape or a signal waiting; capture: a signal caught); null, the
// default, never stops. Once it has said yes, loadingStopped says yes until the test is taken
// away, and the loaders leave what is left unread without a report: the program is ending.
extern bool (*loadingStopTest)();
bool loadingStopped();
// The same, asked only every so many calls: for the inner loops of a reader.
bool loadingStoppedNow(std::uint32_t* calls);
