// The notes of anoth2.xm. A minor, 110 beats a minute, a row a sixteenth note, a pattern four
// bars. What each order does, following the picture:
//   0  out of silence: pad chords and a pluck arpeggio swell up while the picture fades in
//   1  bass and bell enter, soft hats in the second half
//   2  build: four-to-the-floor kick, eighth-note bass, offbeat hats
//   3  build: a first glimpse of the lead, snare roll and noise riser, silent break at row 59
//   4  full groove with the lead theme; tom fill over rows 59–63
//   5  full groove, the theme answered; drums and bass stop at row 59
//   6  contrast: Dm7 G Cmaj7 E, half-time drums, bell arpeggios, long lead notes; roll, break
//   7  climax: theme in thirds, crashes, busier drums, ending on E with a snare and tom fill
//   8  credits: the theme once more, lighter
//   9  outro: Fmaj7 to Am(add9), drums gone, everything fades; the tempo eases off
// Channel layout and mix levels are fixed below; velocities in the parts are 0–64 and scaled
// by the instrument's level.
#include "tools/musicwriter/musiccomposition.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Channels.
constexpr int chKick = 0, chSnare = 1, chHats = 2, chPerc = 3, chBass = 4;
constexpr int chPadA = 5, chPadB = 8;  // three voices each; chords alternate between the sets
constexpr int chLead = 11, chLead2 = 12, chArp = 13, chArpEcho = 14, chBell = 15;

// Where each part sits, as XM panning: 0 hard left, 128 centre, 255 hard right (the players
// of the format keep the power constant across the field). The kick, snare, bass and lead stay
// in the centre: they carry most of the energy and nearly everything below 150 Hz, so the song
// keeps its weight and its low end in mono. Around them the two upper pad voices spread to
// both sides, their lowest voice near the middle; the pluck arpeggio and its echo answer
// each other from opposite sides, and the lead's echo (the harmony line in order 7) answers the
// lead from the left while the hats and the bell sit to the right.
constexpr std::uint8_t panCentre = 128;
const std::uint8_t channelPan[showChannels] = {
    panCentre, panCentre, 208, panCentre, panCentre,  // kick, snare, hats, crash/toms/riser, bass
    96, 0, 255,                                       // pad set A, lowest voice first
    160, 255, 0,                                      // pad set B: the upper voices change sides
    panCentre, 48, 32, 224, 192,                      // lead, its echo/harmony, arpeggio, its echo, bell
};
constexpr std::uint8_t crashPan = 160;

// The toms spread across the kit by pitch, high to the right: a fill rolls from right to
// left. The floor tom stays near the middle, its fundamental being below 100 Hz.
std::uint8_t tomPan(int pitch)
{
    constexpr int centrePitch = 48;  // B3, between the low and mid toms
    constexpr int panPerSemitone = 6;
    const int pan = panCentre + (pitch - centrePitch) * panPerSemitone;
    return static_cast<std::uint8_t>(pan < 0 ? 0 : pan > 255 ? 255 : pan);
}

// The panning a note is written with: its instrument's place for the percussion channel's
// crash and toms, its channel's otherwise. The riser plays from the centre; its instrument's
// panning envelope carries it across.
std::uint8_t notePan(int channel, int instrument, int pitch)
{
    switch (instrument) {
    case instrumentCrash: return crashPan;
    case instrumentTom: return tomPan(pitch);
    case instrumentRiser: return panCentre;
    default: return channelPan[channel];
    }
}

// Mix level of each instrument, the volume a velocity of 64 plays at.
int instrumentLevel(int instrument)
{
    switch (instrument) {
    case instrumentKick: return 58;
    case instrumentSnare: return 50;
    case instrumentClosedHat: return 44;
    case instrumentOpenHat: return 36;
    case instrumentCrash: return 34;
    case instrumentTom: return 48;
    case instrumentRiser: return 30;
    case instrumentBass: return 46;
    case instrumentPad: return 28;
    case instrumentLead: return 46;
    case instrumentPluck: return 30;
    case instrumentBell: return 34;
    default: return 64;
    }
}

// XM effect numbers and values used here.
constexpr std::uint8_t effectPanning = 0x8, effectSpeedTempo = 0xF;
constexpr std::uint8_t noteKeyOff = 97;
constexpr std::uint8_t volumeSet = 0x10;           // + 0–64
constexpr std::uint8_t volumeSlideDown = 0x60;      // + amount, on every tick but the first
constexpr std::uint8_t volumeFineSlideDown = 0x80;  // + amount, once a row

// "A4", "C#5", "Bb3" -> pattern note (C-4 = 49); 0 for anything else.
int noteNumber(const std::string& name)
{
    static const int semitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (name.size() < 2 || name[0] < 'A' || name[0] > 'G')
        return 0;
    int value = semitone[name[0] - 'A'];
    std::size_t at = 1;
    if (name[at] == '#') { ++value; ++at; }
    else if (name[at] == 'b') { --value; ++at; }
    if (at + 1 != name.size() || !std::isdigit(static_cast<unsigned char>(name[at])))
        return 0;
    return (name[at] - '0') * 12 + value + 1;
}

// A chord: the bass root and the pad voicing; the arpeggio runs over four of its tones.
struct Chord {
    const char* root;
    const char* pad[3];
    const char* arp[4];
};

const Chord chordAm{"A1", {"A3", "C4", "E4"}, {"A4", "C5", "E5", "A5"}};
const Chord chordF{"F1", {"A3", "C4", "F4"}, {"A4", "C5", "F5", "A5"}};
const Chord chordC{"C2", {"G3", "C4", "E4"}, {"G4", "C5", "E5", "G5"}};
const Chord chordG{"G1", {"G3", "B3", "D4"}, {"G4", "B4", "D5", "G5"}};
const Chord chordE{"E1", {"G#3", "B3", "E4"}, {"G#4", "B4", "E5", "G#5"}};
const Chord chordDm7{"D2", {"A3", "C4", "F4"}, {"C5", "D5", "F5", "A5"}};
const Chord chordCmaj7{"C2", {"G3", "B3", "E4"}, {"C5", "E5", "G5", "B5"}};
const Chord chordFmaj7{"F1", {"A3", "C4", "E4"}, {"F4", "A4", "C5", "E5"}};
const Chord chordAmAdd9{"A1", {"C4", "E4", "B4"}, {"A4", "C5", "E5", "B5"}};

const Chord* const mainProgression[4] = {&chordAm, &chordF, &chordC, &chordG};
const Chord* const climaxProgression[4] = {&chordAm, &chordF, &chordC, &chordE};
const Chord* const contrastProgression[4] = {&chordDm7, &chordG, &chordCmaj7, &chordE};

constexpr int barRows = 16;

// The song as one run of rows: order k starts at row 64 k, so parts may run across patterns.
class Song {
public:
    Song()
    {
        module.name = "anoth2";
        module.channels = showChannels;
        module.defaultSpeed = showSpeed;
        module.defaultBpm = showBpm;
        module.restartPosition = 0;
        module.linearFrequencies = true;
        for (int order = 0; order < showOrderCount; ++order) {
            const int rows = order == showOrderCount - 1 ? showOutroRows : showPatternRows;
            module.orders.push_back(static_cast<std::uint8_t>(module.addPattern(rows)));
        }
        totalRows = (showOrderCount - 1) * showPatternRows + showOutroRows;
    }

    static int orderStart(int order) { return order * showPatternRows; }

    XmCell* cell(int row, int channel)
    {
        if (row < 0 || row >= totalRows || channel < 0 || channel >= showChannels)
            return nullptr;
        const int order = row / showPatternRows < showOrderCount ? row / showPatternRows : showOrderCount - 1;
        return &module.cell(module.orders[order], row - orderStart(order), channel);
    }

    // A note at a velocity of 0–64, scaled by the instrument's mix level.
    void note(int row, int channel, int instrument, int pitch, int velocity)
    {
        XmCell* target = cell(row, channel);
        if (!target || pitch < 1 || pitch > 96)
            return;
        int volume = (velocity * instrumentLevel(instrument) + 32) / 64;
        if (volume < 1) volume = 1;
        if (volume > 64) volume = 64;
        target->note = static_cast<std::uint8_t>(pitch);
        target->instrument = static_cast<std::uint8_t>(instrument);
        target->volume = static_cast<std::uint8_t>(volumeSet + volume);
    }

    // Clears a channel over [from, to) and releases what it was playing at `from`.
    void silence(int channel, int from, int to)
    {
        for (int row = from; row < to; ++row)
            if (XmCell* target = cell(row, channel))
                *target = XmCell{};
        keyOff(from, channel);
    }

    void keyOff(int row, int channel)
    {
        XmCell* target = cell(row, channel);
        if (target && target->note == 0)
            target->note = noteKeyOff;
    }

    void effect(int row, int channel, std::uint8_t number, std::uint8_t parameter)
    {
        if (XmCell* target = cell(row, channel)) {
            target->effect = number;
            target->parameter = parameter;
        }
    }

    // Fades a channel by one volume step every `every` rows of [from, to), on rows that set no
    // volume of their own.
    void fadeOut(int channel, int from, int to, int every)
    {
        for (int row = from; row < to; row += every) {
            XmCell* target = cell(row, channel);
            if (target && target->volume == 0 && target->note == 0)
                target->volume = static_cast<std::uint8_t>(volumeFineSlideDown + 1);
        }
    }

    // Takes a channel down by `perTick` on every tick after the first of each row of [from, to):
    // a quick fade, 5 × perTick a row at speed 6.
    void slideDown(int channel, int from, int to, int perTick)
    {
        for (int row = from; row < to; ++row) {
            XmCell* target = cell(row, channel);
            if (target && target->volume == 0)
                target->volume = static_cast<std::uint8_t>(volumeSlideDown + perTick);
        }
    }

    // A line of notes: "E5/3 D5/2 -/4 ..." — pitch or '-' (rest), '/', length in rows, and an
    // optional "@velocity". A rest after a note releases it; '|' marks bars and is skipped.
    // Returns the row after the line.
    int melody(int start, int channel, int instrument, const char* text, int velocity)
    {
        int row = start;
        bool sounding = false;
        const char* at = text;
        while (*at) {
            while (*at == ' ' || *at == '|')
                ++at;
            if (!*at)
                break;
            const char* end = at;
            while (*end && *end != ' ')
                ++end;
            const std::string token(at, end);
            at = end;
            const std::size_t slash = token.find('/');
            const std::size_t atSign = token.find('@');
            const std::string pitch = token.substr(0, slash);
            const int length = std::atoi(token.c_str() + slash + 1);
            const int noteVelocity = atSign == std::string::npos ? velocity : std::atoi(token.c_str() + atSign + 1);
            if (pitch == "-") {
                if (sounding)
                    keyOff(row, channel);
                sounding = false;
            } else {
                note(row, channel, instrument, noteNumber(pitch), noteVelocity);
                sounding = true;
            }
            row += length;
        }
        return row;
    }

    // A drum line, one character a row, repeated until `rows` rows are filled:
    //   '.' nothing; 'x' accent, 'o' medium, 'g' ghost; '1'–'9' rising velocities;
    //   on the hats 'O' and 'p' an open hat (loud, soft); on the percussion channel 'H', 'M',
    //   'L', 'F' toms from high to floor and 'C' the crash.
    void drums(int start, int rows, int channel, int instrument, const char* pattern)
    {
        const int length = static_cast<int>(std::strlen(pattern));
        for (int i = 0; i < rows; ++i) {
            const char symbol = pattern[i % length];
            int hitInstrument = instrument, velocity = 0, pitch = showMiddleCNote;
            switch (symbol) {
            case 'x': velocity = 64; break;
            case 'o': velocity = 46; break;
            case 'g': velocity = 26; break;
            case 'O': hitInstrument = instrumentOpenHat; velocity = 60; break;
            case 'p': hitInstrument = instrumentOpenHat; velocity = 38; break;
            case 'H': hitInstrument = instrumentTom; velocity = 56; pitch = noteNumber("G4"); break;
            case 'M': hitInstrument = instrumentTom; velocity = 58; pitch = noteNumber("D4"); break;
            case 'L': hitInstrument = instrumentTom; velocity = 60; pitch = noteNumber("A3"); break;
            case 'F': hitInstrument = instrumentTom; velocity = 64; pitch = noteNumber("E3"); break;
            case 'C': hitInstrument = instrumentCrash; velocity = 64; break;
            default:
                if (symbol >= '1' && symbol <= '9')
                    velocity = (symbol - '0') * 7 + 1;
                break;
            }
            if (velocity > 0)
                note(start + i, channel, hitInstrument, pitch, velocity);
        }
    }

    // A bass line over a chord sequence, one bar a chord, one character a row:
    //   'R' root, 'O' root an octave up, 'F' the fifth, '.' hold, '-' release.
    void bassLine(int start, const Chord* const* chords, int bars, const char* rhythm, int velocity)
    {
        for (int bar = 0; bar < bars; ++bar) {
            const int root = noteNumber(chords[bar]->root);
            for (int i = 0; i < barRows; ++i) {
                const int row = start + bar * barRows + i;
                switch (rhythm[i]) {
                case 'R': note(row, chBass, instrumentBass, root, velocity); break;
                case 'O': note(row, chBass, instrumentBass, root + 12, velocity - 6); break;
                case 'F': note(row, chBass, instrumentBass, root + 7, velocity - 4); break;
                case '-': keyOff(row, chBass); break;
                default: break;
                }
            }
        }
    }

    // A pad chord from `row` on. The chord before it (on the other set of channels) is released
    // at the same row, so the two cross-fade through the pad's release.
    void padChord(int row, const Chord& chord, int velocity)
    {
        const int from = padSetA ? chPadA : chPadB;
        const int to = padSetA ? chPadB : chPadA;
        if (padSounding)
            for (int voice = 0; voice < 3; ++voice)
                keyOff(row, from + voice);
        for (int voice = 0; voice < 3; ++voice)
            note(row, to + voice, instrumentPad, noteNumber(chord.pad[voice]), velocity);
        padSetA = !padSetA;
        padSounding = true;
    }

    void padRelease(int row)
    {
        if (!padSounding)
            return;
        const int from = padSetA ? chPadA : chPadB;
        for (int voice = 0; voice < 3; ++voice)
            keyOff(row, from + voice);
        padSounding = false;
    }

    int padChannel() const { return padSetA ? chPadA : chPadB; }  // the set sounding now

    void padBars(int start, const Chord* const* chords, int bars, int velocity)
    {
        for (int bar = 0; bar < bars; ++bar)
            padChord(start + bar * barRows, *chords[bar], velocity);
    }

    // Arpeggio over each bar's chord: `shape` picks chord tones ('0'–'3', '.' for a rest,
    // '+' after a digit for an octave up), one symbol every `step` rows. `velocity` runs
    // linearly to `endVelocity` across the whole span.
    void arpeggio(int start, const Chord* const* chords, int bars, const char* shape, int step, int velocity,
                  int endVelocity, int channel = chArp, int instrument = instrumentPluck)
    {
        const int length = static_cast<int>(std::strlen(shape));
        const int span = bars * barRows;
        int symbol = 0;
        for (int offset = 0; offset < span; offset += step) {
            const Chord& chord = *chords[offset / barRows];
            char tone = shape[symbol % length];
            bool octaveUp = false;
            ++symbol;
            if (shape[symbol % length] == '+') {
                octaveUp = true;
                ++symbol;
            }
            if (tone < '0' || tone > '3')
                continue;
            const int v = velocity + (endVelocity - velocity) * offset / span;
            note(start + offset, channel, instrument, noteNumber(chord.arp[tone - '0']) + (octaveUp ? 12 : 0), v);
        }
    }

    // Copies the notes and releases of one channel onto another, `delay` rows later and at
    // `percent` of their volume: a tape echo.
    void echo(int from, int to, int source, int target, int delay, int percent)
    {
        for (int row = from; row < to; ++row) {
            const XmCell* original = cell(row, source);
            XmCell* copy = cell(row + delay, target);
            if (!original || !copy || original->note == 0)
                continue;
            copy->note = original->note;
            copy->instrument = original->instrument;
            if (original->volume >= volumeSet && original->volume <= volumeSet + 64) {
                int volume = (original->volume - volumeSet) * percent / 100;
                if (volume < 1) volume = 1;
                copy->volume = static_cast<std::uint8_t>(volumeSet + volume);
            }
        }
    }

    // Every note gets its panning (a note with an instrument resets the channel to the
    // sample's centre panning otherwise), where the effect column is free; a release on the last
    // row of the song closes every channel.
    void finish()
    {
        for (int row = 0; row < totalRows; ++row)
            for (int channel = 0; channel < showChannels; ++channel) {
                XmCell* target = cell(row, channel);
                if (target->note >= 1 && target->note <= 96 && target->instrument != 0 && target->effect == 0 &&
                    target->parameter == 0) {
                    target->effect = effectPanning;
                    target->parameter = notePan(channel, target->instrument, target->note);
                }
            }
        for (int channel = 0; channel < showChannels; ++channel)
            keyOff(totalRows - 1, channel);
    }

    XmModule module;
    int totalRows = 0;

private:
    bool padSetA = true;  // set A holds the chord sounding now (the next goes to set B)
    bool padSounding = false;
};

// The theme, four bars over Am F C G, and its answer.
const char* const themeA =
    "E5/3 E5/3 D5/2 C5/4 B4/2 C5/2 | A4/6 C5/2 F5/4 E5/2 C5/2 | "
    "G5/3 E5/3 C5/2 E5/4 G5/2 A5/2 | G5/6 F5/2 E5/3 -/5";
const char* const themeAnswer =
    "E5/3 E5/3 D5/2 C5/4 B4/2 C5/2 | A4/6 C5/2 F5/4 A5/4 | "
    "G5/3 E5/3 C5/2 D5/4 E5/2 D5/2 | D5/6 B4/2 G4/3 -/5";
// The climax: the theme ending on E, and a line a third or sixth below it.
const char* const themeClimax =
    "E5/3 E5/3 D5/2 C5/4 B4/2 C5/2 | A4/6 C5/2 F5/4 E5/2 C5/2 | "
    "G5/3 E5/3 C5/2 E5/4 G5/2 A5/2 | B5/6 G#5/2 E5/3 -/5";
const char* const themeClimaxHarmony =
    "C5/3 C5/3 B4/2 A4/4 G4/2 A4/2 | F4/6 A4/2 C5/4 C5/2 A4/2 | "
    "E5/3 C5/3 G4/2 C5/4 E5/2 F5/2 | G#5/6 E5/2 B4/3 -/5";

void order0(Song& song)
{
    const int s = Song::orderStart(0);
    // Pads swell bar by bar; the pluck arpeggio comes up out of nothing in eighths.
    const int padVelocity[4] = {26, 36, 46, 56};
    for (int bar = 0; bar < 4; ++bar)
        song.padChord(s + bar * barRows, *mainProgression[bar], padVelocity[bar]);
    song.arpeggio(s, mainProgression, 4, "0123", 2, 6, 40);
}

void order1(Song& song)
{
    const int s = Song::orderStart(1);
    song.padBars(s, mainProgression, 4, 60);
    song.arpeggio(s, mainProgression, 4, "01232+", 1, 40, 48);
    song.bassLine(s, mainProgression, 4, "R...............", 54);
    song.melody(s, chBell, instrumentBell,
                "E5/6 D5/2 C5/8 | C5/6 A4/2 F5/8 | E5/6 D5/2 G5/8 | D5/6 B4/2 G4/8", 48);
    song.drums(s + 32, 32, chHats, instrumentClosedHat, "..g...g...g...o.");
}

void order2(Song& song)
{
    const int s = Song::orderStart(2);
    song.padBars(s, mainProgression, 4, 60);
    song.arpeggio(s, mainProgression, 4, "01232+", 1, 46, 50);
    song.bassLine(s, mainProgression, 4, "R-R-R-R-R-R-R-O-", 58);
    song.drums(s, 64, chKick, instrumentKick, "x...x...x...x...");
    song.drums(s, 64, chHats, instrumentClosedHat, "g.o.g.o.g.o.g.x.");
    song.drums(s + 48, 16, chSnare, instrumentSnare, "....o.......o.go");
}

void order3(Song& song)
{
    const int s = Song::orderStart(3);
    song.padBars(s, mainProgression, 4, 60);
    song.arpeggio(s, mainProgression, 4, "01232+", 1, 50, 54);
    song.bassLine(s, mainProgression, 3, "R-R-R-O-R-R-R-O-", 60);
    song.bassLine(s + 48, mainProgression + 3, 1, "R-R-R-R-R-R-----", 60);
    song.melody(s, chLead, instrumentLead, "E5/3 E5/3 D5/2 C5/4 B4/2 C5/2 | A4/6 C5/2 F5/4 E5/2 C5/2 | -/4", 40);
    song.echo(s, s + 40, chLead, chLead2, 3, 40);
    song.drums(s, 56, chKick, instrumentKick, "x...x...x...x...");
    song.drums(s, 48, chHats, instrumentClosedHat, "g.o.g.o.g.o.g.o.");
    song.drums(s + 48, 11, chHats, instrumentClosedHat, "xgxgxgxgxgx");
    song.drums(s, 32, chSnare, instrumentSnare, "....x.......x...");
    song.drums(s + 32, 32, chSnare, instrumentSnare, "4...5...5...6...3.4.5.6.789.....");
    song.note(s + 48, chPerc, instrumentRiser, showMiddleCNote, 64);
    // The break: everything stops at row 59 while the picture goes black.
    const int cut = s + 59;
    song.keyOff(cut, chPerc);
    song.silence(chArp, cut, s + 64);
    song.keyOff(cut, chLead);
    song.padRelease(cut);
    for (int voice = 0; voice < 3; ++voice)
        song.slideDown(song.padChannel() + voice, cut, s + 64, 3);
}

void grooveDrums(Song& song, int s, bool climax)
{
    song.drums(s, 56, chKick, instrumentKick, "x...x...x...x...");
    song.drums(s, 48, chSnare, instrumentSnare, climax ? "....x..g....x.g." : "....x.......x...");
    song.drums(s, 56, chHats, instrumentClosedHat, climax ? "xgOgxgOgxgOgxgOg" : "g.O.g.O.g.O.g.Og");
}

void order4(Song& song)
{
    const int s = Song::orderStart(4);
    song.note(s, chPerc, instrumentCrash, showMiddleCNote, 64);
    song.padBars(s, mainProgression, 4, 56);
    song.arpeggio(s, mainProgression, 4, "01232+", 1, 40, 40);
    song.bassLine(s, mainProgression, 3, "R.-R-.O-.RO-.RF-", 62);
    song.bassLine(s + 48, mainProgression + 3, 1, "R.-R-.O-.RO-----", 62);
    song.melody(s, chLead, instrumentLead, themeA, 56);
    song.echo(s, s + 64, chLead, chLead2, 3, 40);
    grooveDrums(song, s, false);
    // Tom fill while the picture dips to black.
    song.drums(s + 48, 16, chSnare, instrumentSnare, "....x...x.g.....");
    song.drums(s + 56, 8, chPerc, instrumentTom, "...HHMLF");
}

void order5(Song& song)
{
    const int s = Song::orderStart(5);
    song.padBars(s, mainProgression, 4, 56);
    song.arpeggio(s, mainProgression, 4, "01232+", 1, 40, 40);
    song.bassLine(s, mainProgression, 3, "R.-R-.O-.RO-.RF-", 62);
    song.bassLine(s + 48, mainProgression + 3, 1, "R.-R-.O-.RO-----", 62);
    song.melody(s, chLead, instrumentLead, themeAnswer, 56);
    song.echo(s, s + 64, chLead, chLead2, 3, 40);
    grooveDrums(song, s, false);
    song.drums(s + 48, 16, chSnare, instrumentSnare, "....x...x.x.....");
    song.silence(chArp, s + 59, s + 64);
    song.keyOff(s + 59, chLead2);
    song.padRelease(s + 59);
}

void order6(Song& song)
{
    const int s = Song::orderStart(6);
    song.padBars(s, contrastProgression, 4, 60);
    song.bassLine(s, contrastProgression, 3, "R.........-.F.O-", 58);
    song.bassLine(s + 48, contrastProgression + 3, 1, "R.........------", 58);
    song.arpeggio(s, contrastProgression, 3, "0123+2.1", 2, 40, 52, chBell, instrumentBell);
    song.melody(s, chLead, instrumentLead, "F5/12 E5/4 | D5/12 B4/4 | C5/6 E5/6 G5/4 | G#5/10 -/6", 46);
    song.echo(s, s + 64, chLead, chLead2, 3, 40);
    song.drums(s, 48, chKick, instrumentKick, "x.........x.....");
    song.drums(s, 48, chSnare, instrumentSnare, "........o.......");
    song.drums(s, 56, chHats, instrumentClosedHat, "gggogggogggogggo");
    // Build into the climax, then a silent break over rows 59–63.
    song.drums(s + 48, 11, chKick, instrumentKick, "x...x...x.x");
    song.drums(s + 48, 11, chSnare, instrumentSnare, "3.4.5.6.789");
    song.note(s + 48, chPerc, instrumentRiser, showMiddleCNote, 64);
    const int cut = s + 59;
    song.keyOff(cut, chPerc);
    song.keyOff(cut, chBass);
    song.keyOff(cut, chBell);
    song.keyOff(cut, chLead2);
    song.padRelease(cut);
    for (int voice = 0; voice < 3; ++voice)
        song.slideDown(song.padChannel() + voice, cut, s + 64, 3);
}

void order7(Song& song)
{
    const int s = Song::orderStart(7);
    song.note(s, chPerc, instrumentCrash, showMiddleCNote, 64);
    song.note(s + 32, chPerc, instrumentCrash, showMiddleCNote, 50);
    song.padBars(s, climaxProgression, 4, 62);
    song.arpeggio(s, climaxProgression, 4, "0+1+2+3+2+1+", 1, 40, 46);
    song.bassLine(s, climaxProgression, 3, "R.-R-.O-.RO-.RF-", 64);
    song.bassLine(s + 48, climaxProgression + 3, 1, "R.-R-.O-.RO-----", 64);
    song.melody(s, chLead, instrumentLead, themeClimax, 60);
    song.melody(s, chLead2, instrumentLead, themeClimaxHarmony, 40);
    grooveDrums(song, s, true);
    // Snare and tom fill into the credits.
    song.drums(s + 48, 16, chSnare, instrumentSnare, "....x..g4.5.6789");
    song.drums(s + 56, 8, chPerc, instrumentTom, "....HMLF");
}

void order8(Song& song)
{
    const int s = Song::orderStart(8);
    song.note(s, chPerc, instrumentCrash, showMiddleCNote, 60);
    song.padBars(s, mainProgression, 4, 56);
    song.arpeggio(s, mainProgression, 4, "01232+", 1, 36, 36);
    song.bassLine(s, mainProgression, 4, "R.-R-.O-.RO-.RF-", 58);
    song.melody(s, chLead, instrumentLead, themeA, 46);
    song.echo(s, s + 64, chLead, chLead2, 3, 40);
    song.drums(s, 64, chKick, instrumentKick, "x...x...x...x...");
    song.drums(s, 64, chSnare, instrumentSnare, "....o.......o...");
    song.drums(s, 64, chHats, instrumentClosedHat, "g.o.g.o.g.o.g.og");
}

void order9(Song& song)
{
    const int s = Song::orderStart(9);
    const Chord* const outro[2] = {&chordFmaj7, &chordAmAdd9};
    song.note(s, chPerc, instrumentCrash, showMiddleCNote, 56);
    song.note(s, chKick, instrumentKick, showMiddleCNote, 56);
    song.padChord(s, chordFmaj7, 58);
    song.padChord(s + 32, chordAmAdd9, 58);
    for (int voice = 0; voice < 3; ++voice)
        song.fadeOut(song.padChannel() + voice, s + 36, s + 88, 2);
    song.bassLine(s, outro, 1, "R...............", 54);
    song.note(s + 32, chBass, instrumentBass, noteNumber("A1"), 50);
    song.fadeOut(chBass, s + 40, s + 80, 1);
    song.keyOff(s + 80, chBass);
    song.melody(s, chLead, instrumentLead, "C5/6 E5/2 A5/8 | G5/4 F5/4 E5/8 | A4/32 -/8", 44);
    song.fadeOut(chLead, s + 36, s + 64, 1);
    song.echo(s, s + 72, chLead, chLead2, 3, 40);
    song.fadeOut(chLead2, s + 39, s + 67, 1);
    const Chord* const outroBars[4] = {&chordFmaj7, &chordFmaj7, &chordAmAdd9, &chordAmAdd9};
    song.arpeggio(s, outroBars, 4, "0123+", 2, 36, 4);
    song.keyOff(s + 64, chArp);
    song.melody(s + 32, chBell, instrumentBell, "E5/8 B5/8 C6/8 E6/8 -/4", 30);
    // The tempo eases off towards the last notes.
    song.effect(s + 48, chSnare, effectSpeedTempo, 106);
    song.effect(s + 64, chSnare, effectSpeedTempo, 100);
    song.effect(s + 80, chSnare, effectSpeedTempo, 92);
    song.padRelease(s + 88);
}

}  // namespace

XmModule composeShowMusic()
{
    Song song;
    order0(song);
    order1(song);
    order2(song);
    order3(song);
    order4(song);
    order5(song);
    order6(song);
    order7(song);
    order8(song);
    order9(song);
    // Echo of the arpeggio, a dotted eighth behind, all through the song.
    song.echo(0, song.totalRows, chArp, chArpEcho, 3, 45);
    song.finish();
    return song.module;
}
