// Listing files on the disk, read without the virtual PC: one for the form to start
// from, or many collected into one list.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/listing_format.h"

namespace collect {

struct ListingFile {
  std::string path;
  app::ListingTexts lines;
  int64_t modified_ns = 0;  // the file's modification time
  int64_t changed_ns = 0;   // its status change time: what a second look compares
  uint64_t size = 0;
  uint64_t device = 0, inode = 0;
  // From the record of its sender beside it (a door's inbox): who, and when; empty
  // without one.
  std::string sender, sent;
};

// Reads one listing. Refuses, with the fault for a person, anything that is not a
// regular file (without opening it, so a FIFO or a device never blocks or wakes),
// a file larger than a listing can be (without reading it), and bytes that are not one.
bool ReadListingFile(const std::string& path, ListingFile& file, std::string& fault);

// A file name or other outside text as it may be shown on a terminal: UTF-8 kept,
// control characters and bytes that are no UTF-8 as '?'.
std::string Shown(std::string_view text);

// C0 and C1 control characters and DEL.
bool ControlCharacter(char32_t ch);

// ---- board names ----

// What makes two board names the same board: the PC's letters of either case alike,
// the accented ones with a capital in the code page too (Ä and ä, É and é, ...).
std::string BoardKey(const platform::Text& board);
// The list's order of two keys: by their letters with accents set aside (Æ as AE, ß as
// SS), then, of names alike but for accents, the plain letter first. Equal keys only
// are neither before the other.
bool BoardBefore(std::string_view a, std::string_view b);
// Whether a listing's text reads as UTF-8 rather than the PC's characters: some bytes
// past ASCII, and every one of them part of a whole UTF-8 character.
bool LooksLikeUtf8(const app::ListingTexts& lines);

// ---- the forms of the list ----

enum class Format { kText, kCsv, kJson };

// How the 256 PC characters go out in text: as UTF-8, as themselves, or in another
// encoding of the locale.
struct CharMap {
  std::string code[256];
};
CharMap Utf8Map();
// The PC's bytes; control characters as '?', so that no list can steer a terminal.
CharMap Cp437Map();
// The locale's character set: UTF-8 and code page 437 as above, any other through
// iconv, '?' for what it cannot show. Sets the process's LC_CTYPE from the environment.
CharMap LocaleMap(bool& cp437);

// A file's modification time as ISO 8601 in UTC: 2027-01-02T03:04:05Z.
std::string IsoTime(int64_t ns);

// One entry in each form. Text uses the map and line_end; CSV (RFC 4180) and JSON are
// UTF-8. A CSV cell a spreadsheet would take for a formula (one starting with = + - @,
// a tab or CR) gets an apostrophe in front, and so does one starting with an apostrophe,
// so that dropping a leading apostrophe always gives the text back; raw leaves them.
std::string TextBlock(const ListingFile& entry, const CharMap& map, const char* line_end);
std::string CsvHeader();
std::string CsvRow(const ListingFile& entry, bool raw);
std::string JsonObject(const ListingFile& entry);  // indented, without a comma after

// The entries, one after another, in the given form.
std::string FormatText(const std::vector<ListingFile>& entries, const CharMap& map,
                       const char* line_end);
std::string FormatCsv(const std::vector<ListingFile>& entries, bool raw = false);
std::string FormatJson(const std::vector<ListingFile>& entries);

// ---- the list ----

struct ListRequest {
  Format format = Format::kText;
  bool cp437 = false;              // text in PC bytes, whatever the locale
  bool csv_raw = false;            // CSV cells as they are, formulas unguarded
  std::vector<std::string> paths;  // files, and folders of *.SMQ files
};

// Reads every listing named, sorts them by board name, keeps the newest file of each
// board and prints the list, one entry at a time: what is held meanwhile is a small
// record a file, not the files. Files left out and why, notes on odd listings and a
// count at the end go to err. Returns 0 when every file was read and printed, 1 when
// any was not (a fault, a file changed meanwhile, memory run out, out failed).
int PrintList(const ListRequest& request, std::FILE* out, std::FILE* err);

}  // namespace collect
