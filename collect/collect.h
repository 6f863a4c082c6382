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
  uint64_t device = 0, inode = 0;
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

// The entries, one after another, in the given form. Text uses the map and line_end;
// CSV (RFC 4180, a header row) and JSON are UTF-8.
std::string FormatText(const std::vector<ListingFile>& entries, const CharMap& map,
                       const char* line_end);
std::string FormatCsv(const std::vector<ListingFile>& entries);
std::string FormatJson(const std::vector<ListingFile>& entries);

struct ListRequest {
  Format format = Format::kText;
  bool cp437 = false;              // text in PC bytes, whatever the locale
  std::vector<std::string> paths;  // files, and folders of *.SMQ files
};

// Reads every listing named, sorts them by board name (letters of either case alike),
// keeps the newest file of each board and prints the list. Files left out and why go
// to err. Returns 0 when every file was read, 1 when any was not (or out failed).
int PrintList(const ListRequest& request, std::FILE* out, std::FILE* err);

}  // namespace collect
