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

// Asked by the loaders between assets and inside long reads: is the program to end? A program
// puts a test of its own to them for as long as a LoadingStopTest lives (capture: a signal
// caught, for its whole run; the show: a close, Escape or a signal waiting, while it loads). While
// several live, each is asked, the oldest first; while none does, the loading never stops. Once
// one has said yes, loadingStopped says yes until none lives, and the loaders leave what is left
// unread without a report: the program is ending. Made and ended on one thread, while no loader
// runs on another.
class LoadingStopTest {
public:
    explicit LoadingStopTest(bool (*test)());
    ~LoadingStopTest();
    LoadingStopTest(const LoadingStopTest&) = delete;
    LoadingStopTest& operator=(const LoadingStopTest&) = delete;
    // This test and those made before it, the oldest first.
    bool stopWanted() const;

private:
    bool (*test_)();
    const LoadingStopTest* older_;  // the one that lived when this one was made
};
bool loadingStopped();
// The same, asked only every so many calls: for the inner loops of a reader.
bool loadingStoppedNow(std::uint32_t* calls);
