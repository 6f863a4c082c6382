// Many listings into one list: gathered from files and folders, the newest of each
// board kept, sorted by board name, printed as text, CSV or JSON.
//
// The list is made in two passes, so that what it holds is a small record a file,
// whatever the number of files: the first reads each file to its record (where it is,
// its board's key, its time and identity), the records are sorted and the newest of
// each board chosen; the second reads each chosen file again and prints it at once.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "app/listing_format.h"
#include "collect/collect.h"
#include "collect/sender_record.h"
#include "collect/test_seam.h"

namespace collect {
namespace {

// The names of the files to read, as one string of NUL-ended names.
struct Names {
  std::string bytes;
  std::vector<uint32_t> at;  // where each name starts
};

void AddName(Names& names, std::string_view prefix, std::string_view name) {
  // Offsets are 32 bits: four gigabytes of names are more than memory holds anyway.
  if (names.bytes.size() + prefix.size() + name.size() + 1 > std::numeric_limits<uint32_t>::max()) {
    throw std::bad_alloc();
  }
  // All or nothing when memory runs out, so that the names read so far stay whole.
  const size_t start = names.bytes.size();
  try {
    names.bytes.append(prefix).append(name).push_back('\0');
    names.at.push_back(static_cast<uint32_t>(start));
  } catch (const std::bad_alloc&) {
    names.bytes.resize(start);
    throw;
  }
}

const char* Name(const Names& names, size_t i) {
  return names.bytes.data() + names.at[i];
}

enum : uint8_t {
  kNoBoardName = 1,  // listed, and named on standard error
  kReadsAsUtf8 = 2,  // the same
  kLeftOut = 4,      // an older listing of a board
};

// What the first pass keeps of a listing besides its key.
struct Found {
  int64_t modified_ns;
  int64_t changed_ns;
  uint64_t device, inode;
  uint32_t name;  // its index among the names, which is also the order they were named in
  uint32_t key;   // where its key starts among the keys
  uint16_t size;
  uint8_t key_len;
  uint8_t flags;
};
static_assert(app::kMaxListingBytes <= std::numeric_limits<uint16_t>::max());
static_assert(app::kMaxLineBytes <= std::numeric_limits<uint8_t>::max());

struct Run {
  const ListRequest* request;
  std::FILE* out;
  std::FILE* err;
  Names names;
  std::string keys;
  std::vector<Found> found;
  int status = 0;
  size_t read = 0, listed = 0, duplicates = 0, faults = 0;
  std::unique_ptr<char[]> reserve;  // given back when memory runs out, to finish with
};

std::string_view KeyOf(const Run& run, const Found& f) {
  return std::string_view(run.keys).substr(f.key, f.key_len);
}

void Fault(Run& run, const char* path, const std::string& why) {
  std::fprintf(run.err, "stormquill: %s: %s\n", Shown(path).c_str(), why.c_str());
  run.faults += 1;
  run.status = 1;
}

void OutOfMemory(Run& run, const char* what) {
  run.reserve.reset();
  std::fprintf(run.err, "stormquill: out of memory %s\n", what);
  run.status = 1;
}

// ---- gathering ----

bool EndsInSmq(const char* name) {
  const size_t n = std::strlen(name);
  // A name that is nothing but ".smq" does not count.
  return n > 4 && strcasecmp(name + n - 4, ".smq") == 0;
}

// stat follows links, so a link to a folder is a folder. A path that cannot be examined gives
// false and goes on to ReadListingFile, which reports the fault.
bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void SortNames(Names& names, size_t from) {
  std::sort(names.at.begin() + static_cast<std::ptrdiff_t>(from), names.at.end(),
            [&](uint32_t a, uint32_t b) {
              return std::strcmp(names.bytes.data() + a, names.bytes.data() + b) < 0;
            });
}

// A folder's listings, by name in byte order.
void AddFolder(Run& run, const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    Fault(run, dir.c_str(), std::string("cannot be read: ") + std::strerror(errno));
    return;
  }
  const std::string prefix = dir.back() == '/' ? dir : dir + "/";
  const size_t from = run.names.at.size();
  try {
    for (;;) {
      errno = 0;
      const dirent* e = ::readdir(d);
      if (e == nullptr) {
        if (errno != 0) {
          Fault(run, dir.c_str(), std::string("cannot be read in full: ") + std::strerror(errno));
        }
        break;
      }
      if (EndsInSmq(e->d_name)) AddName(run.names, prefix, e->d_name);
    }
  } catch (const std::bad_alloc&) {
    SortNames(run.names, from);
    ::closedir(d);
    throw;
  }
  SortNames(run.names, from);
  ::closedir(d);
}

void GatherNames(Run& run) {
  try {
    for (const std::string& arg : run.request->paths) {
      if (IsFolder(arg)) {
        AddFolder(run, arg);
      } else {
        AddName(run.names, "", arg);
      }
    }
  } catch (const std::bad_alloc&) {
    char what[96];
    std::snprintf(what, sizeof what, "after finding %zu files: the rest are left out",
                  run.names.at.size());
    OutOfMemory(run, what);
  }
}

// The first pass: every file read to its record.
void ReadAll(Run& run) {
  ListingFile file;
  std::string fault;
  size_t i = 0;
  try {
    for (; i < run.names.at.size(); ++i) {
      const char* name = Name(run.names, i);
      if (!ReadListingFile(name, file, fault)) {
        Fault(run, name, fault);
        continue;
      }
      const std::string key = BoardKey(file.lines[app::kBoardLine]);
      if (run.keys.size() + key.size() > std::numeric_limits<uint32_t>::max()) {
        throw std::bad_alloc();
      }
      Found f{};
      f.modified_ns = file.modified_ns;
      f.changed_ns = file.changed_ns;
      f.device = file.device;
      f.inode = file.inode;
      f.name = static_cast<uint32_t>(i);
      f.key = static_cast<uint32_t>(run.keys.size());
      f.size = static_cast<uint16_t>(file.size);
      f.key_len = static_cast<uint8_t>(key.size());
      f.flags = static_cast<uint8_t>((key.empty() ? kNoBoardName : 0) |
                                     (LooksLikeUtf8(file.lines) ? kReadsAsUtf8 : 0));
      // The key first, so that a record never points past the keys.
      run.keys += key;
      try {
        run.found.push_back(f);
      } catch (const std::bad_alloc&) {
        run.keys.resize(f.key);
        throw;
      }
    }
  } catch (const std::bad_alloc&) {
    char what[128];
    std::snprintf(what, sizeof what, "after reading %zu of %zu files: the rest are left out", i,
                  run.names.at.size());
    OutOfMemory(run, what);
  }
}

// The same file named twice (itself and its folder) counts once: the first naming.
void DropRepeats(Run& run) {
  std::vector<Found>& found = run.found;
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.device != b.device) return a.device < b.device;
    if (a.inode != b.inode) return a.inode < b.inode;
    return a.name < b.name;
  });
  size_t kept = 0;
  for (size_t i = 0; i < found.size(); ++i) {
    if (kept > 0 && found[kept - 1].device == found[i].device &&
        found[kept - 1].inode == found[i].inode) {
      continue;
    }
    found[kept++] = found[i];
  }
  found.resize(kept);
  run.read = kept;
}

// By board; of a board the newest first, of equally new ones the first named. Each
// board's winner is the first of its run; an empty name is no board, so each listing
// without one stands alone. Allocates nothing.
void ChooseNewest(Run& run) {
  std::vector<Found>& found = run.found;
  std::sort(found.begin(), found.end(), [&](const Found& a, const Found& b) {
    const std::string_view ka = KeyOf(run, a), kb = KeyOf(run, b);
    if (ka != kb) return BoardBefore(ka, kb);
    if (a.modified_ns != b.modified_ns) return a.modified_ns > b.modified_ns;
    return a.name < b.name;
  });
  const Found* winner = nullptr;
  for (Found& f : found) {
    if (winner != nullptr && f.key_len > 0 && KeyOf(run, f) == KeyOf(run, *winner)) {
      f.flags |= kLeftOut;
      run.duplicates += 1;
    } else {
      winner = &f;
    }
  }
}

// The listings left out for a newer one, and the odd ones listed, in the list's order.
void SayChoices(Run& run) {
  const Found* winner = nullptr;
  try {
    for (const Found& f : run.found) {
      const std::string name = Shown(Name(run.names, f.name));
      if (f.flags & kLeftOut) {
        std::fprintf(run.err, "stormquill: %s: left out: %s holds the same board and is %s\n",
                     name.c_str(), Shown(Name(run.names, winner->name)).c_str(),
                     f.modified_ns == winner->modified_ns ? "as new, named first" : "newer");
        continue;
      }
      winner = &f;
      if (f.flags & kNoBoardName) {
        std::fprintf(run.err, "stormquill: %s: no board name (listed all the same)\n",
                     name.c_str());
      }
      if (f.flags & kReadsAsUtf8) {
        std::fprintf(run.err,
                     "stormquill: %s: reads as UTF-8, not the PC's code page 437 (listed as it "
                     "is: its letters past ASCII look wrong)\n",
                     name.c_str());
      }
    }
  } catch (const std::bad_alloc&) {
    OutOfMemory(run, "while naming the listings left out: the rest are not named");
  }
}

// ---- printing ----

struct Printer {
  Format format;
  bool csv_raw;
  CharMap map;
  const char* line_end;
  bool failed = false;
};

bool Put(Run& run, Printer& p, std::string_view bytes) {
  if (p.failed) return false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), run.out) != bytes.size()) {
    std::fprintf(run.err, "stormquill: the list could not be written: %s\n", std::strerror(errno));
    p.failed = true;
    run.status = 1;
  }
  return !p.failed;
}

std::string Entry(const Printer& p, const ListingFile& file, bool first) {
  std::string out;
  switch (p.format) {
    case Format::kText:
      if (!first) out = p.line_end;
      out += TextBlock(file, p.map, p.line_end);
      break;
    case Format::kCsv:
      out = CsvRow(file, p.csv_raw);
      break;
    case Format::kJson:
      out = first ? "[\n" : ",\n";
      out += JsonObject(file);
      break;
  }
  return out;
}

// Whether the file read again is the one the first pass read.
bool Unchanged(const Run& run, const Found& f, const ListingFile& file) {
  return file.device == f.device && file.inode == f.inode && file.modified_ns == f.modified_ns &&
         file.changed_ns == f.changed_ns && file.size == f.size &&
         BoardKey(file.lines[app::kBoardLine]) == KeyOf(run, f);
}

// The second pass: each board's winner read again and printed.
void PrintChosen(Run& run, Printer& p) {
  if (p.format == Format::kCsv && !Put(run, p, CsvHeader())) return;
  ListingFile file;
  std::string fault;
  try {
    for (const Found& f : run.found) {
      if (f.flags & kLeftOut) continue;
      const char* name = Name(run.names, f.name);
      if (!ReadListingFile(name, file, fault)) {
        Fault(run, name, "gone while the list was made (" + fault + "), left out: run again");
        continue;
      }
      if (!Unchanged(run, f, file)) {
        Fault(run, name, "changed while the list was made, left out: run again");
        continue;
      }
      const Sender sender = ReadSender(name);
      file.sender = SenderLine(sender);
      file.sent = sender.time;
      if (!Put(run, p, Entry(p, file, run.listed == 0))) return;
      run.listed += 1;
    }
  } catch (const std::bad_alloc&) {
    char what[96];
    std::snprintf(what, sizeof what, "while printing: the list ends after %zu boards", run.listed);
    OutOfMemory(run, what);
  }
  if (p.format == Format::kJson) Put(run, p, run.listed == 0 ? "[]\n" : "\n]\n");
  if (!p.failed && std::fflush(run.out) != 0) {
    std::fprintf(run.err, "stormquill: the list could not be written: %s\n", std::strerror(errno));
    p.failed = true;
    run.status = 1;
  }
}

// "1 file", "2 files".
const char* Counted(char (&buf)[48], size_t n, const char* one, const char* many) {
  std::snprintf(buf, sizeof buf, "%zu %s", n, n == 1 ? one : many);
  return buf;
}

// How many of each; a list that could not be written lists nothing for sure.
void SayCounts(const Run& run, const Printer& p) {
  char a[48], b[48], c[48], d[48];
  std::fprintf(run.err, "stormquill: %s, %s, %s, %s\n",
               Counted(a, run.read, "file read", "files read"),
               p.failed ? "the list not written in full"
                        : Counted(b, run.listed, "board listed", "boards listed"),
               Counted(c, run.duplicates, "duplicate left out", "duplicates left out"),
               Counted(d, run.faults, "fault", "faults"));
}

}  // namespace

int PrintListPausing(const ListRequest& request, std::FILE* out, std::FILE* err,
                     const std::function<void()>& between_passes) {
  Run run;
  run.request = &request;
  run.out = out;
  run.err = err;
  // Untouched until needed, so it costs address space only.
  run.reserve.reset(new (std::nothrow) char[256 * 1024]);

  Printer printer{request.format, request.csv_raw, {}, "\n"};
  try {
    if (request.format == Format::kText) {
      bool locale_cp437 = false;
      printer.map = request.cp437 ? Cp437Map() : LocaleMap(locale_cp437);
      // PC bytes asked for are for a board's callers: DOS line ends.
      printer.line_end = request.cp437 ? "\r\n" : "\n";
    }
  } catch (const std::bad_alloc&) {
    OutOfMemory(run, "before reading: nothing listed");
    return 1;
  }

  GatherNames(run);
  ReadAll(run);
  DropRepeats(run);
  ChooseNewest(run);
  SayChoices(run);
  if (between_passes) between_passes();
  PrintChosen(run, printer);
  SayCounts(run, printer);
  return run.status;
}

int PrintList(const ListRequest& request, std::FILE* out, std::FILE* err) {
  return PrintListPausing(request, out, err, nullptr);
}

}  // namespace collect
