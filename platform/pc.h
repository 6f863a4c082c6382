// The virtual PC: the devices and services the program talks to, in the shape a DOS
// program sees them. Everything here is a free function over the one machine; a host
// (the terminal, or the headless test host) shows it and feeds it keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/text.h"

namespace platform {

class Host;

// ---------------------------------------------------------------------------
// Power: the host switches the machine on before the program starts. PowerOn puts
// every device in its start state (all module state of the platform is reset).

enum class Adapter : uint8_t {
  kVga,   // colour VGA in text mode 3 (the default)
  kMono,  // monochrome adapter in text mode 7
  kCga,   // colour graphics adapter: snow check on, status port with retrace bits
};

struct MachineConfig {
  Adapter adapter = Adapter::kVga;
  size_t heap_bytes = 512 * 1024;
  // A shared inbox (a board's door): a file written never replaces one already there but
  // takes the first free name of NAME~1.EXT to NAME~999.EXT (the stem cut to keep eight
  // characters), and each file written gets sender_record beside it as NAME.EXT.from,
  // with a last line "time=" and the UTC time it was written. Empty: no record.
  bool keep_existing = false;
  std::string sender_record;
};

void PowerOn(Host& host, const MachineConfig& config = {});
// Stops the music and detaches the host. Halt and RunError do this themselves.
void PowerOff();
bool IsPoweredOn();

// ---------------------------------------------------------------------------
// The text page: 80 columns by 25 rows, each cell a character byte and an attribute
// byte, row after row.

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr int kPageCells = kColumns * kRows;
constexpr int kPageBytes = kPageCells * 2;

// ---------------------------------------------------------------------------
// Video memory: 64 KiB from B000:0000, the monochrome bank at B000h and the colour
// bank at B800h (each 32 KiB). Addresses are segment:offset as on the PC; an address
// outside B000:0000..B000:FFFF wraps into that window.

constexpr uint16_t kMonoSegment = 0xB000;
constexpr uint16_t kColourSegment = 0xB800;

struct FarPtr {
  uint16_t seg = 0;
  uint16_t off = 0;
};

uint16_t PeekWord(FarPtr at);
void PokeWord(FarPtr at, uint16_t cell);
// Block moves of 16-bit cells at ascending addresses.
void MoveFromVideo(FarPtr from, void* dest, size_t words);
void MoveToVideo(const void* src, FarPtr to, size_t words);

// ---------------------------------------------------------------------------
// Ports and the interrupt flag. The input status register at 3DAh steps through a
// simulated beam: bit 0 "display not enabled" (a retrace is in progress), bit 3
// vertical retrace. Every other port reads FFh. Masking interrupts only records the
// flag: nothing on this machine is interrupt-driven.

constexpr uint16_t kStatusPort = 0x3DA;
uint8_t InPort(uint16_t port);
void DisableInterrupts();
void EnableInterrupts();
bool InterruptsEnabled();

// ---------------------------------------------------------------------------
// Video BIOS, interrupt 10h. Functions: AH=0Fh current mode (AL mode, AH columns,
// BH page); AH=01h cursor shape (CH start, CL end; start > end or CH bit 5 hides it);
// AX=1012h set / AX=1017h read a block of DAC registers (BX first, CX count, the
// far buffer in es_dx, three 6-bit bytes a register). Every set presents one frame,
// paced to the 70 Hz frame clock. Anything else is ignored.

struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  uint8_t* es_dx = nullptr;  // stands for the far address ES:DX

  uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
  uint8_t al() const { return static_cast<uint8_t>(ax); }
  uint8_t ch() const { return static_cast<uint8_t>(cx >> 8); }
  uint8_t cl() const { return static_cast<uint8_t>(cx); }
  void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
  void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
  void set_ch(uint8_t v) { cx = static_cast<uint16_t>((cx & 0x00FF) | (v << 8)); }
  void set_cl(uint8_t v) { cx = static_cast<uint16_t>((cx & 0xFF00) | v); }
};

void VideoInterrupt(Registers& regs);

// ---------------------------------------------------------------------------
// Console: text output at the cursor in the current attribute, as a DOS runtime's
// console unit does it. The window is the whole 80x25 screen; output wraps at column
// 80 and scrolls at row 25. Code 7 rings the bell, 13 returns to column 1, 10 moves
// down a row, 8 moves one column left; every other code is drawn as its glyph.

// Starts the console: switches to mode 3 unless the mode is 7 or 0..3, takes the
// attribute under the cursor (blink bit cleared) as the current one.
void ConsoleStart();
void ConsoleWrite(uint8_t ch);
void ConsoleWrite(const Text& text);
void ConsoleLineEnd();
uint8_t TextAttr();
void SetTextAttr(uint8_t attr);
void SetForeground(uint8_t colour);  // keeps the background and blink bits
void ClearScreen();                  // blanks in the current attribute, cursor home
void GotoXY(int x, int y);           // 1-based
int WhereX();
int WhereY();
// Yes only on an adapter that shows snow (the emulated CGA).
bool SnowCheck();
// Waits the given milliseconds; keys typed meanwhile stay in the buffer.
void Delay(unsigned ms);

// ---------------------------------------------------------------------------
// Keyboard. The buffer holds (character, scan code) pairs; an extended key has
// character 0. ReadKey gives the character, and for an extended key a second call
// gives its scan code.

// Characters of the keys the program tests for.
constexpr uint8_t kKeyBackspace = 8;
constexpr uint8_t kKeyTab = 9;
constexpr uint8_t kKeyEnter = 13;
constexpr uint8_t kKeyEsc = 27;

// Scan codes of the extended keys the program knows.
constexpr uint8_t kScanF3 = 61;
constexpr uint8_t kScanHome = 71;
constexpr uint8_t kScanUp = 72;
constexpr uint8_t kScanLeft = 75;
constexpr uint8_t kScanRight = 77;
constexpr uint8_t kScanEnd = 79;
constexpr uint8_t kScanDown = 80;
constexpr uint8_t kScanIns = 82;
constexpr uint8_t kScanDel = 83;

bool KeyPressed();  // may wait for host input when none is buffered, longer on a still screen
uint8_t ReadKey();  // blocks until a key is there
// With the break check on (the start state), Ctrl-C / Ctrl-Break ends the program
// with exit code 255; off, it is read as the character 3.
void SetBreakCheck(bool on);
bool BreakCheck();
// A line the host has for the person at the keyboard (a door's warning that the call is
// about to end), shown by the program where it shows its help while it waits for a key;
// null: none. The text is the host's and lives as long as the process.
void PostNotice(const char* text);
const char* Notice();

// ---------------------------------------------------------------------------
// DOS clock: one reading of the time of day.

struct TimeOfDay {
  uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};
TimeOfDay GetTime();

// ---------------------------------------------------------------------------
// Heap: a fixed arena (conventional memory). Blocks are addressed by 32-bit far
// addresses, so a pointer fits in four bytes of another block. A request that cannot
// be met ends the program with runtime error 203.

using HeapAddr = uint32_t;  // 0 is the null address
HeapAddr GetMem(uint16_t size);
void FreeMem(HeapAddr block, uint16_t size);
size_t MaxAvail();                // the largest free block
size_t MemAvail();                // all free bytes
void* HeapBytes(HeapAddr block);  // where the block's bytes lie

// ---------------------------------------------------------------------------
// Pseudo-random numbers, never seeded: every run draws the same sequence.

int Random(int n);  // 0..n-1; 0 when n <= 0

// ---------------------------------------------------------------------------
// Text files. Names are CP437 texts; the host file name is their UTF-8 form.
// ResetFile and RewriteFile report through IoResult (0 is success); WriteFile,
// WriteFileLineEnd and CloseFile end the program with a runtime error when they fail
// (101 disk write error, 103 file not open, 105 file not open for output).
// A file made by RewriteFile is written under a temporary name in the same directory
// and takes its real name only when CloseFile has written and synced all of it, so a
// failed write never leaves a partial file or harms an earlier one.

struct TextFile {
  Text name;
  int fd = -1;
  uint8_t mode = 0;  // 0 closed, 1 input, 2 output
  int buffered = 0;
  uint8_t buffer[128] = {};
  char temp_path[4096] = {};
  char final_path[4096] = {};
};

void AssignFile(TextFile& file, const Text& name);
void ResetFile(TextFile& file);    // open an existing file for reading
void RewriteFile(TextFile& file);  // create (or replace on close) a file for writing
int IoResult();                    // result of the last open, then cleared
void WriteFile(TextFile& file, const Text& text);
void WriteFileLineEnd(TextFile& file);  // CR LF
void CloseFile(TextFile& file);         // a replacement the directory refuses: IoResult 5
// The contents a file is to have should the run be ended from outside (a signal, a
// hang-up) before the program writes it itself: the host's end writes them whole, as
// RewriteFile would. Writing, failing to create or failing to write the file ends the
// promise. False when the name or the size cannot be kept.
bool PromiseFile(const Text& name, const uint8_t* bytes, size_t size);
// Whether files go into a shared inbox (MachineConfig::keep_existing): a board's door.
bool SharedInbox();

// ---------------------------------------------------------------------------
// Program end. Both stop the music, show the final console screen through the host
// and never return. RunError first writes "Runtime error NNN" and a short reason on
// the console, and exits with NNN.

[[noreturn]] void Halt(int code);
[[noreturn]] void RunError(int code);

// ---------------------------------------------------------------------------
// Background music: an HSC module played at 18.2 ticks a second. Silent, with no
// message, when the host has no audio device.

void MusicStart(const uint8_t* module, size_t size);
void MusicFade();
void MusicStop();

}  // namespace platform
