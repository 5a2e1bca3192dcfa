// `show --start` (shell/showstart.cpp) as the music's start-up sees it.
#pragma once

#include <cstdint>
#include <string>

struct ShowStart;

// The show's last order and how long after its start the show ends (Scene 5's final fade): the
// show runs from 0 to that order's start plus the fade.
inline constexpr std::uint32_t showLastOrder = 9;
inline constexpr double showFinalFadeSeconds = 10.05;

// A moment of the show as a user writes it: seconds (65.5) or minutes and seconds (1:05,
// 1:05.5; two digits of seconds, below 60). False for anything else; no bound on the value.
bool parseShowMoment(const char* text, double* seconds);
// Whether the show reaches `start` (the module read from the data folder's archive): false,
// with `why` saying so, for a moment at or past the show's end or a place the music never
// reaches. True as well when the music cannot be read (the show then says so itself).
bool showReachesStart(const ShowStart& start, std::string* why);

// True between startShowAt and the moment the show arrives where it starts: the music is loaded
// and played without starting the output, so nothing before that moment is heard; the arrival
// moves it there and starts the output.
bool showStartPending();
// Makes the next run of the scene chain begin at the start of `order`, as startShowAt does, but
// with the frames skipped following the song as an off-line render plays it (as a still does):
// a viewer's seek arrives on the very frame capture draws for that moment.
void startShowForSeek(std::uint32_t order);
// The same for a moment of the show, `seconds` from its start (the page's timeline).
void startShowForSeekAt(double seconds);
// From the song followed as for the seeks: when the show ends (negative when the song cannot be
// followed), when `order` starts (negative when never), and the order playing `seconds` in.
double seekableShowSeconds();
double showOrderSeconds(std::uint32_t order, std::uint32_t row);
std::uint32_t showOrderAt(double seconds);
// Whether the song reaches `order` at all. The song is followed once to its end, as a still follows it,
// and kept for the viewer's seeks.
bool showSongHasOrder(std::uint32_t order);
