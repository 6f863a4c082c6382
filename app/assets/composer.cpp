// Writes the background tune as an HSC module: composer OUTPUT.
// The module's layout (platform/hsc_layout.h), with 12 stored patterns and 7 spare bytes at
// the end. The same score always gives the same bytes.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/assets/composer.h"
#include "platform/hsc_layout.h"

namespace composer {
namespace {

using platform::hsc::kInstrumentBytes;
using platform::hsc::kInstruments;
using platform::hsc::kKeyOff;
using platform::hsc::kOrderBytes;
using platform::hsc::kOrderEnd;
using platform::hsc::kRows;
// Module writes one note and effect pair per entry of composer.h's Channel enum, so its count must
// equal the channel count of the module layout.
static_assert(kChannels == platform::hsc::kChannels);

constexpr int kStoredPatterns = 12;
constexpr int kRowsPerBar = 16;
constexpr int kSpareBytes = 7;
// The patterns take 12 x 64 rows x 9 channels x 2 bytes = 13824; with the 7 spare bytes that
// leaves 1587 for the instruments and the order list. kMusicModuleSize in assets.h states the same
// total separately, so the two must change together.
constexpr size_t kModuleSize = 15418;

constexpr uint8_t kSpeedTwoTicks = 0xF1;  // two timer ticks a row, set where play begins
constexpr uint8_t kSlideDown = 0x20;      // F-number down by the low nibble, once
constexpr uint8_t kCarrierLevel = 0xC0;   // carrier total level = 4 x the low nibble

// One channel's entry for one row. Zero in both bytes leaves the channel as it is, so a note rings
// on through blank cells. A Track holds kRows of these, indexed by row.
struct Cell {
  uint8_t note = 0;
  uint8_t effect = 0;
};
using Track = std::vector<Cell>;

// Pitch classes count from C = 0, so Am is root 9 with tones 9, 0, 4. tones[0] repeats the root;
// Pad and ChordTones rely on the order root, third, fifth.
struct Chord {
  int root;      // pitch class
  int tones[3];  // pitch classes: root, third, fifth
};

[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  std::cerr << "composer: " << where << ": " << what << "\n";
  std::exit(1);
}

// Reads a letter and an optional accidental, and moves `at` past them so that the caller can parse
// what follows. A flat adds 11 instead of taking 1 away, which keeps the sum from going negative:
// Cb is 0 + 11 = 11, and B# is 12, wrapped to 0.
int PitchClass(const std::string& text, size_t& at, const std::string& where) {
  static const int kLetters[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (at >= text.size() || text[at] < 'A' || text[at] > 'G') Fail(where, "bad note " + text);
  int pitch = kLetters[text[at++] - 'A'];
  if (at < text.size() && text[at] == '#')
    pitch += 1, ++at;
  else if (at < text.size() && text[at] == 'b')
    pitch += 11, ++at;
  return pitch % 12;
}

// A4 is MIDI 69.
int Midi(const std::string& text, const std::string& where) {
  size_t at = 0;
  const int pitch = PitchClass(text, at, where);
  // Exactly one octave digit may follow the pitch, so trailing text is refused too. A4 gives 12 x
  // 5 + 9 = 69.
  if (at + 1 != text.size() || text[at] < '0' || text[at] > '8') Fail(where, "bad note " + text);
  return 12 * (text[at] - '0' + 1) + pitch;
}

// The module's note byte n sounds as MIDI note n + 12.
uint8_t NoteByte(int midi, const std::string& where) {
  const int note = midi - 12;
  // The range starts at 1 because a note byte of 0 means an empty cell. A4, MIDI 69, becomes 57.
  if (note < 1 || note > 96) Fail(where, "note out of the player's range");
  return static_cast<uint8_t>(note);
}

// An empty text gives no words, which is how a silent melodic part passes through Melody without
// an error.
std::vector<std::string> Words(const char* text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::vector<Chord> Chords(const Pattern& pattern) {
  std::vector<Chord> chords;
  for (const std::string& name : Words(pattern.chords)) {
    size_t at = 0;
    const int root = PitchClass(name, at, pattern.name);
    // The suffix is either nothing (major) or a single 'm'; the check below turns down anything
    // longer. The third lies 3 semitones up for minor and 4 for major.
    const bool minor = at < name.size() && name[at] == 'm';
    if (at + (minor ? 1 : 0) != name.size()) Fail(pattern.name, "bad chord " + name);
    chords.push_back({root, {root, (root + (minor ? 3 : 4)) % 12, (root + 7) % 12}});
  }
  // One chord for each bar is what lets ChordAt index by row without a check of its own.
  if (chords.size() != kRows / kRowsPerBar) Fail(pattern.name, "needs one chord a bar");
  return chords;
}

const Chord& ChordAt(const std::vector<Chord>& chords, int row) {
  return chords[row / kRowsPerBar];
}

bool InChord(const Chord& chord, int midi) {
  for (int tone : chord.tones) {
    if (midi % 12 == tone) return true;
  }
  return false;
}

// The lowest note at or above `lowest` with the given pitch class.
int Lift(int pitch, int lowest) {
  // The remainder of a negative difference is negative or zero in C++, hence the second wrap. For
  // F (5) from 33: -28 % 12 = -4, then 8, giving 41.
  return lowest + ((pitch - lowest) % 12 + 12) % 12;
}

// Writes each token's note in its first row only and steps over the rest of its length, so the
// note rings through the blank cells. A rest writes a key-off there instead.
Track Melody(const Pattern& pattern, const char* part, const char* what) {
  const std::string where = std::string(pattern.name) + " " + what;
  Track track(kRows);
  int row = 0;
  for (const std::string& word : Words(part)) {
    if (word == "|") {
      // Bar lines take no rows; they only check that the lengths so far fill whole bars, so a
      // miscounted length is reported close to where it occurs.
      if (row % kRowsPerBar != 0) Fail(where, "bar line at row " + std::to_string(row));
      continue;
    }
    const size_t colon = word.find(':');
    if (colon == std::string::npos) Fail(where, "expected NOTE:ROWS, got " + word);
    const std::string name = word.substr(0, colon);
    // atoi gives 0 when no digits follow the colon, so the range check also catches a missing
    // length. That check must come before the write, as it keeps `row` inside the track.
    const int rows = std::atoi(word.c_str() + colon + 1);
    if (rows < 1 || row + rows > kRows) Fail(where, "bad length in " + word);
    track[row].note = name == "r" ? kKeyOff : NoteByte(Midi(name, where), where);
    row += rows;
  }
  // A part is either empty or fills the whole pattern; a partly filled one is taken for a mistake
  // in the score.
  if (row != 0 && row != kRows) Fail(where, "fills " + std::to_string(row) + " of 64 rows");
  return track;
}

// Drops the spaces that group the symbols, so that an index into the result is a row number. An
// empty part stays empty, and the callers' loops then leave their tracks blank.
std::string Rows(const Pattern& pattern, const char* part, const char* what) {
  std::string rows;
  for (const char* c = part; *c; ++c) {
    if (*c != ' ') rows += *c;
  }
  if (!rows.empty() && rows.size() != kRows)
    Fail(std::string(pattern.name) + " " + what, "needs 64 rows");
  return rows;
}

// Symbols shared by every row part: '.' nothing, '-' release; anything else is a note.
bool Plain(char symbol, Cell& cell) {
  if (symbol == '-') cell.note = kKeyOff;
  return symbol == '.' || symbol == '-';
}

// Only the root is placed by `lowest`; the other tones are stacked on it and may lie well above.
// Over Am with `lowest` 33 the symbols 1, 3, 5, 8, e give MIDI 33, 36, 40, 45, 48.
Track ChordTones(const Pattern& pattern, const std::vector<Chord>& chords, const char* part,
                 int lowest, const char* what) {
  const std::string where = std::string(pattern.name) + " " + what;
  const std::string rows = Rows(pattern, part, what);
  Track track(kRows);
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    const char symbol = rows[row];
    if (Plain(symbol, track[row])) continue;
    const Chord& chord = ChordAt(chords, row);
    const int root = Lift(chord.root, lowest);
    // The third's pitch class can be below the root's, as in Am: 0 - 9 + 12 = 3 semitones.
    const int third = root + (chord.tones[1] - chord.root + 12) % 12;
    int midi = 0;
    switch (symbol) {
      case '1':
        midi = root;
        break;
      case '3':
        midi = third;
        break;
      case '5':
        midi = root + 7;
        break;
      case '8':
        midi = root + 12;
        break;
      case 'e':
        midi = third + 12;
        break;
      default:
        Fail(where, std::string("unknown symbol ") + symbol);
    }
    track[row].note = NoteByte(midi, where);
  }
  return track;
}

// Turns hits into the drum's fixed note and puts slide effects in the rows after them. A kick on
// row 0 with fall 15 over 2 rows gives effect 0x2F on rows 1 and 2.
Track Hits(const Pattern& pattern, const char* part, const Instrument& drum, const char* what) {
  const std::string where = std::string(pattern.name) + " " + what;
  const std::string rows = Rows(pattern, part, what);
  Track track(kRows);
  // The amount shares its byte with the effect code, so it must fit the low nibble.
  if (drum.fall < 0 || drum.fall > 15) Fail(where, "fall out of range");
  int falling = 0;  // rows of falling pitch left after the last hit
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    if (Plain(rows[row], track[row])) {
      // Plain has already written a key-off for '-', so a release row gets no slide and does not
      // use up the count.
      if (falling > 0 && track[row].note == 0) {
        track[row].effect = static_cast<uint8_t>(kSlideDown | drum.fall);
        --falling;
      }
      continue;
    }
    if (rows[row] != 'x') Fail(where, std::string("unknown symbol ") + rows[row]);
    track[row].note = NoteByte(Midi(drum.hit_note, where), where);
    // A new hit restarts the count even if the last fall had not finished. A fall still running at
    // the pattern's end is not carried into the next one.
    falling = drum.fall > 0 ? drum.fall_rows : 0;
  }
  return track;
}

// Two pad voices: the chord's third, led by the nearest step within the song's range, and
// the root or fifth closest above it.
void Pad(const Pattern& pattern, const std::vector<Chord>& chords, const Song& song, Track& low,
         Track& high) {
  const std::string rows = Rows(pattern, pattern.pad, "pad");
  low.assign(kRows, {});
  high.assign(kRows, {});
  // Each pattern starts from the middle of the range, so its voicing does not depend on which
  // pattern was played before.
  int previous = (song.pad_lowest + song.pad_highest) / 2;
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    if (Plain(rows[row], low[row])) {
      // Both voices share one row part, so blanks and releases apply to them together.
      high[row] = low[row];
      continue;
    }
    if (rows[row] != 'x') Fail(std::string(pattern.name) + " pad", "unknown symbol");
    const Chord& chord = ChordAt(chords, row);
    int best = -1;
    // On a tie the lower note stays, as the comparison is strict. The range should span 12
    // semitones so that it holds every third; if it lacks one, `best` stays -1 and NoteByte stops
    // the run. Over Am, 52 to 63 gives 60.
    for (int midi = song.pad_lowest; midi <= song.pad_highest; ++midi) {
      if (midi % 12 == chord.tones[1] && (best < 0 || abs(midi - previous) < abs(best - previous)))
        best = midi;
    }
    // Starts just above the third and stops at the first root or fifth, at most 11 semitones
    // higher. Over Am, from 60, that is the fifth, 64.
    int above = best + 1;
    while (above % 12 != chord.tones[0] && above % 12 != chord.tones[2]) ++above;
    low[row].note = NoteByte(best, pattern.name);
    high[row].note = NoteByte(above, pattern.name);
    previous = best;
  }
}

// The key's scale with any chord tone it lacks taken in (G sharp over E in A minor).
std::vector<int> ScaleFor(const Song& song, const Chord& chord) {
  std::vector<int> scale;
  const std::string text = song.scale;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == ' ') continue;
    scale.push_back(PitchClass(text, at, "scale"));
    // PitchClass has already moved past the note, so this undoes the loop's own increment; without
    // it the next character would be skipped.
    --at;
  }
  for (int tone : chord.tones) {
    bool known = false;
    for (int step : scale) known = known || step == tone;
    // The scale note a semitone below gives way to the missing chord tone, so the scale keeps its
    // number of steps. Over E the tone 8 replaces 7, and G sharp stands in for G.
    for (int& step : scale) {
      if (!known && (step + 1) % 12 == tone) step = tone;
    }
  }
  return scale;
}

// The note `steps` scale steps below `midi` (a note off the scale counts from the step below).
int StepsBelow(const std::vector<int>& scale, int midi, int steps) {
  // Walks down by semitones and counts those that belong to the scale, so the scale must not be
  // empty or the loop would not end. From 69 in A minor two steps pass 67 and reach 65.
  int note = midi;
  for (int taken = 0; taken < steps;) {
    --note;
    for (int step : scale) {
      if (note % 12 == step) {
        ++taken;
        break;
      }
    }
  }
  return note;
}

// Follows the lead's rhythm exactly, since blanks and key-offs are copied as they are. The scale
// is built anew for each note because the chord changes with the bar.
Track Harmony(const Pattern& pattern, const std::vector<Chord>& chords, const Song& song,
              const Track& lead) {
  Track track(kRows);
  for (int row = 0; row < kRows; ++row) {
    const uint8_t note = lead[row].note;
    if (note == 0 || note == kKeyOff) {
      track[row].note = note;
      continue;
    }
    const Chord& chord = ChordAt(chords, row);
    const std::vector<int> scale = ScaleFor(song, chord);
    const int midi = note + 12;
    int under = StepsBelow(scale, midi, 2);
    // Two steps down is a third, five a sixth. A4 (69) over Am would get F4 (65), which is outside
    // the chord, so it takes C4 (60) instead.
    if (InChord(chord, midi) && !InChord(chord, under)) under = StepsBelow(scale, midi, 5);
    track[row].note = NoteByte(under, pattern.name);
  }
  return track;
}

// Chooses between the two keywords and a written melody; both keywords derive from `lead`, so the
// lead must be arranged first.
Track Second(const Pattern& pattern, const std::vector<Chord>& chords, const Song& song,
             const Track& lead) {
  const std::vector<std::string> words = Words(pattern.second);
  if (words.size() == 1 && words[0] == "harmony") return Harmony(pattern, chords, song, lead);
  if (words.size() == 2 && words[0] == "echo") {
    const int delay = std::atoi(words[1].c_str());
    if (delay < 1 || delay >= kRowsPerBar) Fail(pattern.name, "bad echo delay");
    Track track(kRows);
    // The first `delay` rows stay blank, and the lead's last `delay` rows are not echoed. With
    // "echo 3" row 3 repeats row 0, key-offs included.
    for (int row = delay; row < kRows; ++row) track[row].note = lead[row - delay].note;
    return track;
  }
  return Melody(pattern, pattern.second, "second");
}

// Builds all nine tracks of one pattern, then adds what must hold at its start: key-offs for
// silent channels and the carrier levels.
std::vector<Track> Arrange(const Pattern& pattern, const Song& song) {
  const std::vector<Chord> chords = Chords(pattern);
  const Instrument* voices = song.instruments;
  std::vector<Track> tracks(kChannels);
  tracks[kLead] = Melody(pattern, pattern.lead, "lead");
  tracks[kSecond] = Second(pattern, chords, song, tracks[kLead]);
  tracks[kBass] = ChordTones(pattern, chords, pattern.bass, song.bass_lowest, "bass");
  Pad(pattern, chords, song, tracks[kPadLow], tracks[kPadHigh]);
  tracks[kArpeggio] = ChordTones(
      pattern, chords, pattern.arpeggio,
      pattern.arpeggio_lowest > 0 ? pattern.arpeggio_lowest : song.arpeggio_lowest, "arpeggio");
  tracks[kKick] = Hits(pattern, pattern.kick, voices[kKick], "kick");
  tracks[kSnare] = Hits(pattern, pattern.snare, voices[kSnare], "snare");
  tracks[kHat] = Hits(pattern, pattern.hat, voices[kHat], "hat");
  for (Track& track : tracks) {
    // A track without a single note or key-off would let the previous pattern's last note ring on,
    // so it releases the channel on row 0.
    bool empty = true;
    for (const Cell& cell : track) empty = empty && cell.note == 0;
    if (empty) track[0].note = kKeyOff;
  }
  // Every pattern sets these levels where it starts, whatever played before it.
  const struct {
    int channel, quieter;
  } levels[] = {{kLead, pattern.lead_quieter},
                {kSecond, pattern.lead_quieter},
                {kPadLow, pattern.pad_quieter},
                {kPadHigh, pattern.pad_quieter}};
  // The effect sets the level in units of 4, so the instrument's level must divide by 4. The
  // second voice at 12 with 1 step quieter gives 3 + 1 = 4, effect 0xC4. Only the effect byte is
  // written, so a note or key-off on row 0 stays.
  for (const auto& [channel, quieter] : levels) {
    const int level = voices[channel].carrier.total_level;
    const int steps = level / 4 + quieter;
    if (level % 4 != 0 || steps < 0 || steps > 15)
      Fail(pattern.name, std::string(voices[channel].name) + " level not in 3 dB steps");
    tracks[channel][0].effect = static_cast<uint8_t>(kCarrierLevel | steps);
  }
  return tracks;
}

// The range check comes before the shift, so that a value too large for its field cannot spill
// into the neighbouring bits.
uint8_t Bits(int value, int lowest, int highest, int shift, const char* instrument) {
  if (value < lowest || value > highest) Fail(instrument, "register field out of range");
  return static_cast<uint8_t>(value << shift);
}

uint8_t Flags(const Operator& op, const char* name) {
  return static_cast<uint8_t>((op.tremolo ? 0x80 : 0) | (op.vibrato ? 0x40 : 0) |
                              (op.sustained ? 0x20 : 0) | (op.key_scale_rate ? 0x10 : 0) |
                              Bits(op.multiplier, 0, 15, 0, name));
}

// The loader flips bit 7 of a level byte whose bit 6 is set, so store it pre-flipped.
uint8_t Level(const Operator& op, const char* name) {
  // For example, key scale 1 with total level 10 is 0x4A and is stored as 0xCA. With bit 6 clear
  // the byte is stored unchanged.
  const uint8_t value =
      Bits(op.key_scale_level, 0, 3, 6, name) | Bits(op.total_level, 0, 63, 0, name);
  return static_cast<uint8_t>(value ^ ((value & 0x40) << 1));
}

uint8_t Envelope(int high, int low, const char* name) {
  return Bits(high, 0, 15, 4, name) | Bits(low, 0, 15, 0, name);
}

// Lays out a voice as the 12-byte record, the carrier's byte before the modulator's in each pair.
// The order of the initialisers is the file format, so they must not be rearranged.
void PutInstrument(const Instrument& voice, uint8_t* record) {
  const Operator& m = voice.modulator;
  const Operator& c = voice.carrier;
  const char* name = voice.name;
  const uint8_t bytes[kInstrumentBytes] = {
      Flags(c, name),
      Flags(m, name),
      Level(c, name),
      Level(m, name),
      Envelope(c.attack, c.decay, name),
      Envelope(m.attack, m.decay, name),
      Envelope(c.sustain_level, c.release, name),
      Envelope(m.sustain_level, m.release, name),
      static_cast<uint8_t>(Bits(voice.feedback, 0, 7, 1, name) | (voice.additive ? 1 : 0)),
      Bits(c.waveform, 0, 3, 0, name),
      Bits(m.waveform, 0, 3, 0, name),
      0,  // no fine-tune
  };
  for (int i = 0; i < kInstrumentBytes; ++i) record[i] = bytes[i];
}

// Appends the sections in file order: instruments, order list, patterns, spare bytes. Offsets come
// from the vector's growing size, so each section must be exactly full before the next begins.
std::vector<uint8_t> Module(const Song& song) {
  std::vector<uint8_t> module;
  // The resize fills the whole instrument area with zeros; only the first nine records are then
  // written.
  module.resize(platform::hsc::kOrderAt);
  static_assert(platform::hsc::kOrderAt == size_t{kInstruments} * kInstrumentBytes);
  for (int channel = 0; channel < kChannels; ++channel)
    PutInstrument(song.instruments[channel], &module[channel * kInstrumentBytes]);

  // At least one entry is needed, as order[0] is read below to place the speed effect.
  if (song.order_count < 1 || song.order_count > kOrderBytes) Fail("order", "bad length");
  for (int i = 0; i < kOrderBytes; ++i) {
    if (i >= song.order_count) {
      module.push_back(kOrderEnd);
      continue;
    }
    const int entry = song.order[i];
    if (entry < 0 || entry >= song.pattern_count) Fail("order", "no such pattern");
    module.push_back(static_cast<uint8_t>(entry));
  }

  if (song.pattern_count > kStoredPatterns) Fail("patterns", "too many");
  for (int index = 0; index < kStoredPatterns; ++index) {
    // Checked before the first pattern is added: the order list must end exactly where the layout
    // puts the patterns.
    if (index == 0 && module.size() != platform::hsc::kPatternsAt) Fail("module", "bad layout");
    // Slots past the song's last pattern keep these blank tracks; with ten patterns, slots 10 and
    // 11 are all zeros.
    std::vector<Track> tracks(kChannels, Track(kRows));
    if (index < song.pattern_count) tracks = Arrange(song.patterns[index], song);
    // Goes into the pattern that is played first, whatever its index. The hat's first effect byte
    // is free, because Arrange sets no level there and a slide can only follow a hit.
    if (index == song.order[0]) tracks[kHat][0].effect = kSpeedTwoTicks;
    // Rows are the outer loop: the nine channels' pairs for one row lie together, 18 bytes a row.
    // The bass (channel 2) on row 1 starts at byte 18 + 4 = 22 of its pattern.
    for (int row = 0; row < kRows; ++row) {
      for (const Track& track : tracks) {
        module.push_back(track[row].note);
        module.push_back(track[row].effect);
      }
    }
  }
  module.resize(module.size() + kSpareBytes);
  if (module.size() != kModuleSize) Fail("module", "wrong size");
  return module;
}

}  // namespace
}  // namespace composer

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: composer OUTPUT\n";
    return 2;
  }
  // The module is complete before the output is opened, so an error in the score leaves an
  // existing file untouched.
  const std::vector<uint8_t> module = composer::Module(composer::Tune());
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(module.data()),
            static_cast<std::streamsize>(module.size()));
  // A failed open or write leaves the stream in a failed state, so this one test after the flush
  // covers both.
  if (!out.flush()) composer::Fail(argv[1], "cannot write");
  return 0;
}
