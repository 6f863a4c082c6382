// The background tune: a calm loop in A minor, about 105 seconds at two ticks a row
// (16 rows a bar, about 136 beats a minute with the drums in half time).
// Form: intro, A, A', B, B', A, A', breakdown C, build C', A with harmony, B, B', solo D,
// A with harmony, outro; the outro ends on E so that the loop falls back into the intro's A.
#include "app/assets/composer.h"

namespace composer {
namespace {

// Levels: one carrier at total level 0 peaks near an eighth of the 16-bit range; the lead
// sits 3 dB below that and the accompaniment further down, so nine voices never clip.
// clang-format off
const Instrument kInstruments[kChannels] = {
    // A soft reed: odd harmonics from a modulator an octave up that settles after the attack.
    {.name = "lead",
     .modulator = {.sustained = true, .multiplier = 2, .totalLevel = 34,
                   .attack = 15, .decay = 4, .sustainLevel = 3, .release = 5},
     .carrier = {.vibrato = true, .sustained = true, .multiplier = 1, .totalLevel = 4,
                 .attack = 13, .decay = 2, .sustainLevel = 2, .release = 6},
     .feedback = 2},
    // The lead's echo and harmony: the same reed, 9 dB quieter.
    {.name = "second",
     .modulator = {.sustained = true, .multiplier = 2, .totalLevel = 36,
                   .attack = 15, .decay = 4, .sustainLevel = 3, .release = 5},
     .carrier = {.vibrato = true, .sustained = true, .multiplier = 1, .totalLevel = 16,
                 .attack = 13, .decay = 2, .sustainLevel = 2, .release = 6},
     .feedback = 2},
    // A plucked bass that fades while it rings.
    {.name = "bass",
     .modulator = {.multiplier = 1, .totalLevel = 28,
                   .attack = 15, .decay = 5, .sustainLevel = 5, .release = 5},
     .carrier = {.multiplier = 1, .totalLevel = 2,
                 .attack = 15, .decay = 3, .sustainLevel = 3, .release = 4},
     .feedback = 3},
    // Two pad voices: a slow, warm swell with a little vibrato.
    {.name = "pad low",
     .modulator = {.vibrato = true, .sustained = true, .multiplier = 1, .totalLevel = 40,
                   .attack = 5, .decay = 2, .sustainLevel = 2, .release = 5},
     .carrier = {.vibrato = true, .sustained = true, .multiplier = 1, .totalLevel = 16,
                 .attack = 4, .decay = 1, .sustainLevel = 1, .release = 5},
     .feedback = 1},
    {.name = "pad high",
     .modulator = {.vibrato = true, .sustained = true, .multiplier = 1, .totalLevel = 40,
                   .attack = 5, .decay = 2, .sustainLevel = 2, .release = 5},
     .carrier = {.vibrato = true, .sustained = true, .multiplier = 1, .totalLevel = 18,
                 .attack = 4, .decay = 1, .sustainLevel = 1, .release = 5},
     .feedback = 1},
    // A marimba-like mallet for the broken chords.
    {.name = "mallet",
     .modulator = {.multiplier = 4, .totalLevel = 34,
                   .attack = 15, .decay = 7, .sustainLevel = 15, .release = 7},
     .carrier = {.multiplier = 1, .totalLevel = 12,
                 .attack = 15, .decay = 5, .sustainLevel = 8, .release = 5}},
    // Kick: a low sine thump with a short click of modulation at the start.
    {.name = "kick",
     .modulator = {.multiplier = 1, .totalLevel = 20,
                   .attack = 15, .decay = 10, .sustainLevel = 15, .release = 10},
     .carrier = {.multiplier = 1, .totalLevel = 0,
                 .attack = 15, .decay = 6, .sustainLevel = 15, .release = 7},
     .hitNote = "C2"},
    // Snare: a burst of noise from full feedback over a short tone.
    {.name = "snare",
     .modulator = {.multiplier = 1, .totalLevel = 2,
                   .attack = 15, .decay = 7, .sustainLevel = 15, .release = 7},
     .carrier = {.multiplier = 1, .totalLevel = 6,
                 .attack = 15, .decay = 6, .sustainLevel = 15, .release = 6},
     .feedback = 7,
     .hitNote = "E3"},
    // Closed hat: a short, quiet tick of high noise.
    {.name = "hat",
     .modulator = {.multiplier = 10, .totalLevel = 4,
                   .attack = 15, .decay = 8, .sustainLevel = 15, .release = 8},
     .carrier = {.multiplier = 8, .totalLevel = 12,
                 .attack = 15, .decay = 8, .sustainLevel = 15, .release = 8},
     .feedback = 7,
     .hitNote = "C5"},
};
// clang-format on

// The A theme, played by pattern A and again with a harmony under it.
constexpr const char* kThemeA =
    "A4:2 C5:2 E5:4 D5:2 C5:2 D5:2 E5:2 | F5:4 E5:2 D5:2 C5:6 A4:2 | "
    "G4:2 C5:2 E5:4 D5:2 C5:2 D5:2 E5:2 | D5:6 B4:2 G4:4 r:4";

constexpr const char* kPadBars =
    "x............... x............... x............... x...............";
constexpr const char* kHatOffbeats =
    "..x...x...x...x. ..x...x...x...x. ..x...x...x...x. ..x...x...x...x.";
constexpr const char* kHatEighths =
    "x.x.x.x.x.x.x.x. x.x.x.x.x.x.x.x. x.x.x.x.x.x.x.x. x.x.x.x.x.x.x.x.";
constexpr const char* kKickGroove =
    "x.........x..... x.........x..... x.........x..... x.........x.x...";
constexpr const char* kSnareBackbeat =
    "........x....... ........x....... ........x....... ........x.......";
constexpr const char* kSnareFill =
    "........x....... ........x....... ........x....... ........x...x.xx";
constexpr const char* kBassBounce =
    "1.....1.8.....5. 1.....1.8.....5. 1.....1.8.....5. 1.....1.8.....5.";
constexpr const char* kArpRise =
    "1.5.8.e.8.5.3.5. 1.5.8.e.8.5.3.5. 1.5.8.e.8.5.3.5. 1.5.8.e.8.5.3.5.";

const Pattern kPatterns[] = {
    {.name = "intro",
     .chords = "Am F C G",
     .lead = "",
     .second = "",
     .bass = "................ ................ 1............... 1.......1.......",
     .pad = kPadBars,
     .arpeggio = kArpRise,
     .kick = "",
     .snare = "................ ................ ................ ............x.x.",
     .hat = "................ ................ ..x...x...x...x. ..x...x...x...x."},
    {.name = "A",
     .chords = "Am F C G",
     .lead = kThemeA,
     .second = "echo 3",
     .bass = kBassBounce,
     .pad = kPadBars,
     .arpeggio = kArpRise,
     .kick = kKickGroove,
     .snare = kSnareBackbeat,
     .hat = kHatOffbeats},
    {.name = "A'",
     .chords = "Am F C E",
     .lead = "A4:2 C5:2 E5:4 D5:2 C5:2 D5:2 E5:2 | A5:4 G5:2 F5:2 E5:4 C5:4 | "
             "G5:4 E5:2 C5:2 D5:2 E5:2 C5:4 | B4:6 G#4:2 B4:4 E5:4",
     .second = "echo 3",
     .bass = kBassBounce,
     .pad = kPadBars,
     .arpeggio = kArpRise,
     .kick = kKickGroove,
     .snare = kSnareFill,
     .hat = kHatOffbeats},
    {.name = "B",
     .chords = "F G Em Am",
     .lead = "C5:4 F5:4 A5:6 G5:2 | G5:6 F5:2 E5:4 D5:4 | E5:6 D5:2 B4:4 G4:4 | "
             "A4:4 C5:4 E5:8",
     .second = "harmony",
     .bass = "1.....1.8...1.5. 1.....1.8...1.5. 1.....1.8...1.5. 1.....1.8...1.5.",
     .pad = kPadBars,
     .arpeggio = "1.3.5.8.e.8.5.3. 1.3.5.8.e.8.5.3. 1.3.5.8.e.8.5.3. 1.3.5.8.e.8.5.3.",
     .kick = kKickGroove,
     .snare = kSnareBackbeat,
     .hat = kHatEighths},
    {.name = "B'",
     .chords = "Dm G C E",
     .lead = "D5:4 F5:4 A5:6 G5:2 | G5:4 F5:2 E5:2 D5:4 B4:4 | C5:4 E5:4 G5:6 E5:2 | "
             "E5:4 D5:2 B4:2 G#4:8",
     .second = "harmony",
     .bass = "1.....1.8...1.5. 1.....1.8...1.5. 1.....1.8...1.5. 1.....1.8...1.5.",
     .pad = kPadBars,
     .arpeggio = "1.3.5.8.e.8.5.3. 1.3.5.8.e.8.5.3. 1.3.5.8.e.8.5.3. 1.3.5.8.e.8.5.3.",
     .kick = kKickGroove,
     .snare = kSnareFill,
     .hat = kHatEighths},
    {.name = "C",
     .chords = "F C Dm Am",
     .lead = "A4:8 C5:4 A4:4 | G4:8 E4:4 G4:4 | F4:6 A4:2 D5:8 | C5:6 B4:2 A4:8",
     .second = "echo 3",
     .bass = "1.......5....... 1.......5....... 1.......5....... 1.......5.......",
     .pad = kPadBars,
     .arpeggio = "1.5.8.5.e.5.8.5. 1.5.8.5.e.5.8.5. 1.5.8.5.e.5.8.5. 1.5.8.5.e.5.8.5.",
     .kick = "x............... ................ ................ ................",
     .snare = "",
     .hat = "................ ................ ..x...x...x...x. ..x...x...x...x."},
    {.name = "C'",
     .chords = "F C Dm E",
     .lead = "A4:8 C5:4 F5:4 | E5:8 G4:4 C5:4 | D5:4 F5:4 A5:6 G5:2 | "
             "G#5:4 E5:4 B4:4 G#4:4",
     .second = "harmony",
     .bass = "1.......5....... 1.......5....... 1.....1.8.....5. 1...1...1...1...",
     .pad = kPadBars,
     .arpeggio = "1.5.8.5.e.5.8.5. 1.5.8.5.e.5.8.5. 1.5.8.e.8.5.3.5. 1.5.8.e.8.5.3.5.",
     .kick = "x.......x....... x.......x....... x...x...x...x... x...x...x...x...",
     .snare = "................ ................ ........x.....x. x...x...x.x.xxxx",
     .hat = "..x...x...x...x. ..x...x...x...x. x.x.x.x.x.x.x.x. x.x.x.x.x.x.x.x."},
    {.name = "A harmony",
     .chords = "Am F C G",
     .lead = kThemeA,
     .second = "harmony",
     .bass = kBassBounce,
     .pad = kPadBars,
     .arpeggio = kArpRise,
     .kick = kKickGroove,
     .snare = kSnareFill,
     .hat = kHatEighths},
    {.name = "D",
     .chords = "Am Em F G",
     .lead = "A4:2 C5:2 E5:2 A5:2 G5:2 E5:2 C5:2 E5:2 | B4:2 E5:2 G5:2 B5:2 A5:2 G5:2 E5:4 | "
             "F5:2 A5:2 C5:2 A5:2 F5:2 C5:2 A4:4 | B4:2 D5:2 G5:4 F5:2 D5:2 B4:4",
     .second = "echo 3",
     .bass = "1...1...8...1.5. 1...1...8...1.5. 1...1...8...1.5. 1...1...8...1.5.",
     .pad = kPadBars,
     .arpeggio = kArpRise,
     .kick = kKickGroove,
     .snare = "........x....... ........x....... ........x....... ........x...xxxx",
     .hat = kHatEighths},
    {.name = "outro",
     .chords = "F G Am E",
     .lead = "C5:8 A4:8 | B4:8 D5:8 | C5:4 B4:4 A4:8 | G#4:8 B4:4 r:4",
     .second = "harmony",
     .bass = "1.....1.8.....5. 1.....1.8.....5. 1............... 1.......5.......",
     .pad = kPadBars,
     .arpeggio = kArpRise,
     .kick = "x.........x..... x.........x..... x............... ................",
     .snare = "........x....... ........x....... ................ ................",
     .hat = "..x...x...x...x. ..x...x...x...x. ..x...x...x...x. ..x...x........."},
};

// intro, A, A', B, B', A, A', C, C', A harmony, B, B', D, A harmony, outro
const int kOrder[] = {0, 1, 2, 3, 4, 1, 2, 5, 6, 7, 3, 4, 8, 7, 9};

const Song kSong = {
    .instruments = kInstruments,
    .patterns = kPatterns,
    .patternCount = sizeof(kPatterns) / sizeof(kPatterns[0]),
    .order = kOrder,
    .orderCount = sizeof(kOrder) / sizeof(kOrder[0]),
    .scale = "A B C D E F G",
    .bassLowest = 40,  // E2
    .arpeggioLowest = 55,
    .padLowest = 57,
    .padHighest = 70,
};

}  // namespace

const Song& Tune() {
  return kSong;
}

}  // namespace composer
