// The background tune: a bright loop in A minor, about 105 seconds at two ticks a row
// (16 rows a bar, 136 beats a minute).
// Form: intro, verse A, A', chorus B, B', A, A', breakdown, build, A with harmony, B, B',
// solo, A with harmony, outro; the outro ends on E so that the loop falls back into the
// intro. Registers: bass A1-A3, pads E3-A4, lead A4-A5, broken chords an octave above
// the lead where both play (in the lead's place where it rests).
#include "app/assets/composer.h"

namespace composer {
namespace {

// Levels: one carrier at total level 0 peaks near an eighth of the 16-bit range; the beat
// and the lead lead, the pads sit a few dB under them, so nine voices never clip.
// Waveforms: 0 sine, 1 half sine (the lead's nasal edge), 2 rectified sine (pads and
// bells), 3 quarter sine (the noise of snare and hat).
// clang-format off
const Instrument kInstruments[kChannels] = {
    // A brassy lead: a fed-back modulator over a half-sine carrier, with vibrato.
    {.name = "lead",
     .modulator = {.sustained = true, .multiplier = 1, .total_level = 27,
                   .attack = 15, .decay = 3, .sustain_level = 3, .release = 6},
     .carrier = {.vibrato = true, .sustained = true, .multiplier = 1, .total_level = 0,
                 .attack = 14, .decay = 2, .sustain_level = 2, .release = 6, .waveform = 1},
     .feedback = 5},
    // The lead's echo and harmony: the same voice, softer and rounder.
    {.name = "second",
     .modulator = {.sustained = true, .multiplier = 1, .total_level = 32,
                   .attack = 15, .decay = 3, .sustain_level = 3, .release = 6},
     .carrier = {.vibrato = true, .sustained = true, .multiplier = 1, .total_level = 12,
                 .attack = 14, .decay = 2, .sustain_level = 2, .release = 6, .waveform = 1},
     .feedback = 4},
    // A plucked bass: bright at the attack, then a round tone that fades while it rings.
    {.name = "bass",
     .modulator = {.multiplier = 1, .total_level = 22,
                   .attack = 15, .decay = 5, .sustain_level = 6, .release = 6},
     .carrier = {.multiplier = 1, .total_level = 9,
                 .attack = 15, .decay = 3, .sustain_level = 3, .release = 4},
     .feedback = 5},
    // Two pad voices: a string-like swell from a rectified-sine modulator, with vibrato.
    {.name = "pad low",
     .modulator = {.vibrato = true, .sustained = true, .multiplier = 1, .total_level = 30,
                   .attack = 6, .decay = 2, .sustain_level = 2, .release = 5, .waveform = 2},
     .carrier = {.tremolo = true, .vibrato = true, .sustained = true, .multiplier = 1,
                 .total_level = 8, .attack = 6, .decay = 1, .sustain_level = 1, .release = 5},
     .feedback = 3},
    {.name = "pad high",
     .modulator = {.vibrato = true, .sustained = true, .multiplier = 1, .total_level = 30,
                   .attack = 6, .decay = 2, .sustain_level = 2, .release = 5, .waveform = 2},
     .carrier = {.tremolo = true, .vibrato = true, .sustained = true, .multiplier = 1,
                 .total_level = 12, .attack = 6, .decay = 1, .sustain_level = 1, .release = 5},
     .feedback = 3},
    // A glassy bell for the broken chords: a quickly fading modulator three times up.
    {.name = "bell",
     .modulator = {.multiplier = 3, .total_level = 34,
                   .attack = 15, .decay = 6, .sustain_level = 10, .release = 6},
     .carrier = {.multiplier = 1, .total_level = 10,
                 .attack = 15, .decay = 5, .sustain_level = 9, .release = 5, .waveform = 2}},
    // Kick: a low sine whose F-number falls on the two rows after the hit, struck by a
    // short burst of modulation.
    {.name = "kick",
     .modulator = {.multiplier = 1, .total_level = 12,
                   .attack = 15, .decay = 9, .sustain_level = 15, .release = 9},
     .carrier = {.multiplier = 1, .total_level = 0,
                 .attack = 15, .decay = 6, .sustain_level = 15, .release = 7},
     .feedback = 4,
     .hit_note = "C2",
     .fall = 15,
     .fall_rows = 2},
    // Snare: noise from a fed-back quarter-sine modulator high up, over a short tone.
    {.name = "snare",
     .modulator = {.multiplier = 12, .total_level = 0,
                   .attack = 15, .decay = 7, .sustain_level = 15, .release = 7, .waveform = 3},
     .carrier = {.multiplier = 1, .total_level = 3,
                 .attack = 15, .decay = 6, .sustain_level = 15, .release = 6},
     .feedback = 7,
     .hit_note = "A3"},
    // Closed hat: a short tick of high noise.
    {.name = "hat",
     .modulator = {.multiplier = 15, .total_level = 0,
                   .attack = 15, .decay = 10, .sustain_level = 15, .release = 10, .waveform = 3},
     .carrier = {.multiplier = 15, .total_level = 0,
                 .attack = 15, .decay = 10, .sustain_level = 15, .release = 10, .waveform = 3},
     .feedback = 7,
     .hit_note = "C5"},
};
// clang-format on

// The hook of the verse, played by A and again with a harmony under it.
constexpr const char* kThemeA =
    "A4:3 C5:3 E5:2 D5:2 C5:2 B4:2 C5:2 | A4:6 F4:2 A4:2 C5:2 A4:2 G4:2 | "
    "G4:3 C5:3 E5:2 D5:2 C5:2 D5:2 E5:2 | D5:6 B4:4 G4:2 r:4";

constexpr const char* kPadBars =
    "x............... x............... x............... x...............";
constexpr const char* kPadPush =
    "x.......x....... x.......x....... x.......x....... x.......x.......";
constexpr const char* kHatOffbeats =
    "..x...x...x...x. ..x...x...x...x. ..x...x...x...x. ..x...x...x...x.";
constexpr const char* kHatEighths =
    "x.x.x.x.x.x.x.x. x.x.x.x.x.x.x.x. x.x.x.x.x.x.x.x. x.x.x.x.x.x.x.x.";
constexpr const char* kHatDrive =
    "x.xxx.xxx.xxx.xx x.xxx.xxx.xxx.xx x.xxx.xxx.xxx.xx x.xxx.xxx.xxx.xx";
constexpr const char* kKickVerse =
    "x.........x.x... x.........x..... x.........x.x... x.........x.....";
constexpr const char* kKickChorus =
    "x.....x...x..... x.....x...x..... x.....x...x..... x.....x...x.x...";
constexpr const char* kSnareVerse =
    "....x.......x... ....x.......x... ....x.......x... ....x.......x...";
constexpr const char* kSnareVerseFill =
    "....x.......x... ....x.......x... ....x.......x... ....x.......x.xx";
constexpr const char* kSnareChorus =
    "....x.......x... ....x.......x..x ....x.......x... ....x.....x.x.xx";
constexpr const char* kBassVerse =
    "1..1..8.1..1.5.. 1..1..8.1..1.5.. 1..1..8.1..1.5.. 1..1..8.1..1.5..";
constexpr const char* kBassPump =
    "1.8.1.8.1.8.5.8. 1.8.1.8.1.8.5.8. 1.8.1.8.1.8.5.8. 1.8.1.8.1.8.5.8.";
constexpr const char* kArpVerse =
    "1.5.8.5.3.5.8.5. 1.5.8.5.3.5.8.5. 1.5.8.5.3.5.8.5. 1.5.8.5.3.5.8.5.";
constexpr const char* kArpChorus =
    "13581358 13585313 13581358 13585313 13581358 13585313 13581358 13585313";
constexpr const char* kArpWide =
    "1.5.8.e.8.5.3.5. 1.5.8.e.8.5.3.5. 1.5.8.e.8.5.3.5. 1.5.8.e.8.5.3.5.";

constexpr int kHigh = 81;  // the broken chords' register above the lead (A5)
constexpr int kLow = 72;   // and in the lead's place (C5)

const Pattern kPatterns[] = {
    {.name = "intro",
     .chords = "Am F C G",
     .lead = "",
     .second = "",
     .bass = "................ ................ 1............... 1.......1.......",
     .pad = kPadBars,
     .arpeggio = kArpWide,
     .kick = "................ ................ ................ x...x...x...x...",
     .snare = "................ ................ ................ ............x.xx",
     .hat = "................ ................ ..x...x...x...x. ..x...x...x...x.",
     .arpeggio_lowest = kLow},
    {.name = "A",
     .chords = "Am F C G",
     .lead = kThemeA,
     .second = "echo 3",
     .bass = kBassVerse,
     .pad = kPadBars,
     .arpeggio = kArpVerse,
     .kick = kKickVerse,
     .snare = kSnareVerse,
     .hat = kHatOffbeats,
     .arpeggio_lowest = kHigh,
     .lead_quieter = 1},
    {.name = "A'",
     .chords = "Am F C E",
     .lead = "A4:3 C5:3 E5:2 D5:2 C5:2 B4:2 C5:2 | A4:6 F4:2 A4:2 C5:2 F5:2 E5:2 | "
             "E5:3 D5:3 C5:2 G4:4 C5:2 D5:2 | B4:6 G#4:2 E4:4 G#4:2 B4:2",
     .second = "echo 3",
     .bass = kBassVerse,
     .pad = kPadBars,
     .arpeggio = kArpVerse,
     .kick = kKickVerse,
     .snare = kSnareVerseFill,
     .hat = kHatOffbeats,
     .arpeggio_lowest = kHigh,
     .lead_quieter = 1},
    {.name = "B",
     .chords = "F G Em Am",
     .lead = "F5:4 E5:2 C5:2 A4:4 C5:2 F5:2 | G5:4 F5:2 D5:2 B4:4 D5:2 G5:2 | "
             "E5:4 D5:2 B4:2 G4:4 B4:2 E5:2 | E5:4 D5:2 C5:2 A4:8",
     .second = "harmony",
     .bass = kBassPump,
     .pad = kPadPush,
     .arpeggio = kArpChorus,
     .kick = kKickChorus,
     .snare = kSnareChorus,
     .hat = kHatEighths,
     .arpeggio_lowest = kHigh},
    {.name = "B'",
     .chords = "Dm G C E",
     .lead = "F5:4 E5:2 D5:2 A4:4 D5:2 F5:2 | G5:4 F5:2 D5:2 B4:4 D5:2 G5:2 | "
             "E5:4 G5:2 E5:2 C5:4 E5:2 G5:2 | B4:6 G#4:2 E5:8",
     .second = "harmony",
     .bass = kBassPump,
     .pad = kPadPush,
     .arpeggio = kArpChorus,
     .kick = kKickChorus,
     .snare = kSnareChorus,
     .hat = kHatEighths,
     .arpeggio_lowest = kHigh},
    {.name = "breakdown",
     .chords = "F C Dm Am",
     .lead = "",
     .second = "A4:8 G4:8 | E4:8 C4:8 | D4:8 F4:8 | E4:16",
     .bass = "",
     .pad = kPadBars,
     .arpeggio = kArpWide,
     .kick = "x............... ................ ................ ................",
     .snare = "",
     .hat = "................ ................ ................ ..x...x...x...x.",
     .arpeggio_lowest = kLow,
     .pad_quieter = 1},
    {.name = "build",
     .chords = "F C Dm E",
     .lead = "A4:8 C5:4 F5:4 | E5:8 G4:4 C5:4 | D5:4 F5:4 A5:6 G5:2 | "
             "G#5:4 E5:4 B4:4 G#4:4",
     .second = "harmony",
     .bass = "................ 1.......1....... 1...1...1...1... 1.1.1.1.1.1.1.1.",
     .pad = kPadBars,
     .arpeggio = kArpVerse,
     .kick = "x.......x....... x...x...x...x... x...x...x...x... x...x...x...x...",
     .snare = "................ ................ ....x.......x... x...x...x.x.xxxx",
     .hat = "................ ..x...x...x...x. x.x.x.x.x.x.x.x. x.x.x.x.x.x.x.x.",
     .arpeggio_lowest = kHigh},
    {.name = "A harmony",
     .chords = "Am F C G",
     .lead = kThemeA,
     .second = "harmony",
     .bass = kBassVerse,
     .pad = kPadBars,
     .arpeggio = kArpVerse,
     .kick = kKickVerse,
     .snare = kSnareVerseFill,
     .hat = kHatEighths,
     .arpeggio_lowest = kHigh,
     .lead_quieter = 1},
    {.name = "solo",
     .chords = "Am Em F G",
     .lead = "A4:2 C5:2 E5:2 A5:2 G5:2 E5:2 C5:2 E5:2 | B4:2 E5:2 G5:2 E5:2 D5:2 B4:2 G4:2 B4:2 | "
             "A4:2 C5:2 F5:2 A5:2 G5:2 F5:2 C5:2 A4:2 | B4:2 D5:2 G5:2 D5:2 F5:2 D5:2 B4:2 D5:2",
     .second = "echo 3",
     .bass = kBassPump,
     .pad = kPadPush,
     .arpeggio = kArpVerse,
     .kick = kKickChorus,
     .snare = kSnareChorus,
     .hat = kHatDrive,
     .arpeggio_lowest = kHigh},
    {.name = "outro",
     .chords = "F G Am E",
     .lead = "C5:8 A4:8 | B4:8 D5:8 | C5:4 B4:4 A4:8 | G#4:8 B4:4 r:4",
     .second = "harmony",
     .bass = "1.....1.8.....5. 1.....1.8.....5. 1............... 1.......5.......",
     .pad = kPadBars,
     .arpeggio = kArpWide,
     .kick = "x.........x..... x.........x..... x............... ................",
     .snare = "....x.......x... ....x.......x... ................ ................",
     .hat = "..x...x...x...x. ..x...x...x...x. ..x...x...x...x. ..x...x.........",
     .arpeggio_lowest = kLow},
};

// intro, A, A', B, B', A, A', breakdown, build, A harmony, B, B', solo, A harmony, outro
const int kOrder[] = {0, 1, 2, 3, 4, 1, 2, 5, 6, 7, 3, 4, 8, 7, 9};

const Song kSong = {
    .instruments = kInstruments,
    .patterns = kPatterns,
    .pattern_count = sizeof(kPatterns) / sizeof(kPatterns[0]),
    .order = kOrder,
    .order_count = sizeof(kOrder) / sizeof(kOrder[0]),
    .scale = "A B C D E F G",
    .bass_lowest = 33,  // A1
    .arpeggio_lowest = 81,
    .pad_lowest = 52,
    .pad_highest = 63,
};

}  // namespace

const Song& Tune() {
  return kSong;
}

}  // namespace composer
