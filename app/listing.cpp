// The output stage: names and writes the listing file, then says goodbye.
#include "app/listing.h"

#include <cstdint>

#include "platform/pc.h"
#include "platform/text.h"

namespace app {
namespace {

using platform::Text;

constexpr uint8_t kSquare = 254;
constexpr uint8_t kDarkGrey = 8;
constexpr uint8_t kCyan = 3;

// The first eight characters of the board name, with those a DOS name cannot hold
// turned into underscores.
Text ListingName(const Text& board_name) {
  Text name = board_name.Sub(1, 8);
  for (int i = 1; i <= name.Length(); ++i) {
    const uint8_t c = name.At(i);
    if (c == '/' || c == '?' || c == '*' || c == ' ' || c == '.') name.Set(i, '_');
  }
  return name;
}

// The square in the colour it finds, then the thanks in cyan and an empty line.
void Thanks() {
  platform::ConsoleWrite(kSquare);
  platform::SetForeground(kCyan);
  platform::ConsoleWrite(Text("Thanx For Using STORMQUILL application v1.1"));
  platform::ConsoleLineEnd();
  platform::ConsoleLineEnd();
}

[[noreturn]] void ShortFarewell() {
  Thanks();
  platform::ConsoleWrite(Text("Haha... Okay, But Don't Forget To Call ZyLoRaX, "));
  platform::ConsoleWrite(Text(CollectorPhone));
  platform::ConsoleLineEnd();
  platform::Halt(0);
}

[[noreturn]] void LongFarewell(const Text& file_name) {
  platform::ClearScreen();
  platform::SetForeground(kDarkGrey);
  Thanks();
  // A door's caller has nothing to upload: the board has the file already.
  const bool door = platform::SharedInbox();
  platform::ConsoleWrite(
      Text(door ? "The Board Has Your Listing [" : "Please PRIVATE UPLOAD The File ["));
  platform::ConsoleWrite(file_name);
  if (door) {
    platform::ConsoleWrite(Text("], Nothing To Upload"));
  } else {
    platform::ConsoleWrite(Text("] To : ZyLoRaX #"));
    platform::ConsoleWrite(Text(CollectorPhone));
  }
  platform::ConsoleLineEnd();
  platform::ConsoleWrite(Text("See Ya Around..."));
  platform::ConsoleLineEnd();
  platform::Halt(0);
}

[[noreturn]] void OpeningFailed(const Text& file_name) {
  platform::ConsoleWrite(Text("error in opening "));
  platform::ConsoleWrite(file_name);
  platform::ConsoleLineEnd();
  platform::Halt(kOpeningFailedExit);
}

}  // namespace

void PromiseListing(const Text* const (&lines)[kListingLines]) {
  Text file_name = ListingName(*lines[0]);
  if (file_name.Empty()) return;
  file_name.Append(Text(".SMQ"));
  uint8_t bytes[kMaxListingBytes];
  platform::PromiseFile(file_name, bytes, PutListingBytes(lines, bytes));
}

void OutputStage(const Text* const (&lines)[kListingLines], Text& file_name) {
  file_name = ListingName(*lines[0]);
  if (file_name.Empty()) ShortFarewell();
  file_name.Append(Text(".SMQ"));

  // Never opened for reading first: a listing already there is replaced whole when
  // the new one is complete, so it is neither written through nor left half-old.
  platform::TextFile listing;
  platform::AssignFile(listing, file_name);
  platform::RewriteFile(listing);
  if (platform::IoResult() != 0) OpeningFailed(file_name);
  for (const Text* line : lines) {
    platform::WriteFile(listing, *line);
    platform::WriteFileLineEnd(listing);
  }
  platform::CloseFile(listing);
  // The directory may refuse the replacement only now (a sticky directory).
  if (platform::IoResult() != 0) OpeningFailed(file_name);
  file_name = listing.name;  // a shared inbox may have given it a name of its own

  LongFarewell(file_name);
}

}  // namespace app
