// The show's music, anoth2.xm, as notes: tempo, order list and patterns. The instruments are
// synthesised by tools/musicgen, which adds them to this module and writes the file; the tests
// read the composition from here to check its structure and timing.
//
// The scenes are keyed to the order and row, so the song has a fixed shape: ten orders played
// once, 0 to 9, one pattern each; 64 rows in orders 0–8 and a longer outro in order 9.
#pragma once

#include "tools/musicwriter/xmwriter.h"

// Instrument numbers as pattern cells carry them (1-based); musicgen builds the instruments in
// this order.
enum ShowInstrument {
    instrumentKick = 1,
    instrumentSnare,
    instrumentClosedHat,
    instrumentOpenHat,
    instrumentCrash,
    instrumentTom,
    instrumentRiser,
    instrumentBass,
    instrumentPad,
    instrumentLead,
    instrumentPluck,
    instrumentBell,
    showInstrumentEnd
};
constexpr int showInstrumentCount = showInstrumentEnd - 1;

// Pitch convention the instruments are tuned to: pattern note 49 (C-4) sounds at this frequency.
constexpr double showMiddleCHz = 261.6255653;
constexpr int showMiddleCNote = 49;

constexpr int showOrderCount = 10;
constexpr int showPatternRows = 64;     // orders 0–8
constexpr int showOutroRows = 96;       // order 9
constexpr int showChannels = 16;
constexpr int showSpeed = 6;            // ticks per row
constexpr int showBpm = 110;            // 2.5 / 110 s a tick: 0.136 s a row, 16 rows a bar

// Name, tempo, channels, orders and patterns; no instruments.
XmModule composeShowMusic();
