// The background tune as the composer reads it: instruments as OPL2 operator settings and
// patterns as readable note data, one line per part.
#pragma once

namespace composer {

// One FM operator; the fields are the chip's register bits, by name.
struct Operator {
  bool tremolo = false;
  bool vibrato = false;
  bool sustained = false;  // holds at the sustain level until the key is released
  bool key_scale_rate = false;
  int multiplier = 1;  // 0 is half the note's frequency
  int key_scale_level = 0;
  int total_level = 63;  // attenuation in 0.75 dB steps
  int attack = 15;
  int decay = 0;
  int sustain_level = 0;  // attenuation in 3 dB steps
  int release = 0;
  int waveform = 0;  // 0 sine, 1 half sine, 2 rectified sine, 3 quarter sine
};

struct Instrument {
  const char* name;
  Operator modulator;
  Operator carrier;
  int feedback = 0;  // modulator self-modulation, 0-7
  bool additive = false;
  const char* hit_note = "";  // the pitch a drum part plays
  // A drum's pitch falls after a hit: the F-number drops by this much on each of the
  // next fall_rows rows that bring no hit of their own.
  int fall = 0;
  int fall_rows = 0;
};

// The nine channels, in order; channel i starts with instrument i.
enum Channel { kLead, kSecond, kBass, kPadLow, kPadHigh, kArpeggio, kKick, kSnare, kHat };
constexpr int kChannels = 9;

// One pattern: four bars of 16 rows. An empty part is silent: it releases what still
// sounds from the pattern before.
// Melodic parts: tokens NOTE:ROWS (C#5:4, Bb3:2) or r:ROWS for a rest, '|' between bars.
// The second part is melodic, "echo N" (the lead N rows later) or "harmony" (a third or
// sixth under the lead, within the bar's chord and the key).
// Row parts: one symbol a row (spaces ignored), '.' lets the note ring, '-' releases it.
// Bass and arpeggio: 1 root, 3 third, 5 fifth, 8 octave, e tenth of the bar's chord.
// Pad: x plays the bar's chord as two voices. Drums: x hits.
struct Pattern {
  const char* name;
  const char* chords;  // one a bar: Am F C G
  const char* lead;
  const char* second;
  const char* bass;
  const char* pad;
  const char* arpeggio;
  const char* kick;
  const char* snare;
  const char* hat;
  int arpeggio_lowest = 0;  // the broken chords' register here; 0: the song's
  // Lead and second, and the pads, this many 3 dB steps under their instruments' level.
  int lead_quieter = 0;
  int pad_quieter = 0;
};

struct Song {
  const Instrument* instruments;  // kChannels of them
  const Pattern* patterns;
  int pattern_count;
  const int* order;
  int order_count;
  const char* scale;  // the key's notes, e.g. "A B C D E F G"
  int bass_lowest;    // lowest MIDI note a bar's bass root may take
  int arpeggio_lowest;
  int pad_lowest;  // range of the pad's lower voice
  int pad_highest;
};

const Song& Tune();

}  // namespace composer
