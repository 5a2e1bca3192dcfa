// The one search for the folder holding the show's data (korvi.ac and data3d/), shared by every
// program that reads them: the show (enterDataFolder, shell/shell.h) and capture.
#pragma once

#include <string>
#include <vector>

// The installed data's folder beside the programs' bin/: PREFIX/share/zolda-qvx.
inline constexpr const char* installedDataFolder = "../share/zolda-qvx";

// Where a program looks, in order: `dataDir` alone when given (--data), else data/ beside the
// program (the build's), the program's own folder, PREFIX/share/zolda-qvx beside PREFIX/bin
// (installed), and last the working folder. `programFolder` empty: not known, left out.
std::vector<std::string> dataFolderCandidates(const char* dataDir, const std::string& programFolder,
                                              const std::string& workingFolder);
// The first candidate in which korvi.ac opens; empty when it opens in none, with `error` the
// reason (errno) of the last, or 0 when that one is there but no regular file (a FIFO, which is
// refused at once instead of waited on).
std::string findDataFolder(const std::vector<std::string>& candidates, int* error);
// "A, B or C", for the one line that says where the data were looked for.
std::string folderList(const std::vector<std::string>& folders);
