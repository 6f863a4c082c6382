// The program on the headless machine for the tests of the form and its listing: what the
// screen showed at each wait for keys, the fields, and a fixture that runs the program in
// a fresh working directory.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/assets/assets.h"
#include "app/listing.h"
#include "app/listing_format.h"
#include "app/program.h"
#include "hosts/test/testhost.h"
#include "input/input.h"
#include "platform/host.h"
#include "platform/test_seam.h"
#include "tests/support/machine_support.h"

namespace apptest {

namespace fs = std::filesystem;
using namespace std::string_literals;

inline const std::string kPhone = STORMQUILL_COLLECTOR_PHONE;

// Keys: bytes are typed as they stand; a NUL marks an extended key whose scan code follows.
using sqtest::kDown;
using sqtest::kEnter;
using sqtest::kEsc;
using sqtest::kHome;
using sqtest::kIns;
using sqtest::kTab;
using sqtest::kUp;

// ---- What the screen showed while the program waited for keys ----

struct Snapshot {
  platform::Frame frame;
  std::string Chars(int x, int y, int count) const {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>(Char(x + i, y));
    return s;
  }
  uint8_t Char(int x, int y) const { return sqtest::CharIn(frame.cells.data(), x, y); }
  uint8_t Attr(int x, int y) const { return sqtest::AttrIn(frame.cells.data(), x, y); }
};

inline std::vector<Snapshot> g_snapshots;
inline std::vector<uint8_t> g_colour_page;  // the colour buffer at the first wait

// Runs on every keyboard poll; keeps each distinct screen once.
inline void RecordScreen() {
  platform::Frame now = platform::CurrentFrame();
  if (g_colour_page.empty()) {
    const uint8_t* page = platform::VideoBank(platform::kColourSegment);
    g_colour_page.assign(page, page + platform::kPageBytes);
  }
  if (g_snapshots.empty() || !(g_snapshots.back().frame == now)) g_snapshots.push_back({now});
}

struct FieldSpec {
  int x, y, blank;
  std::string help;
};

inline const FieldSpec kFieldSpecs[12] = {
    {20, 12, 26, "Now, Enter The Name That Your BBS Has."},
    {20, 13, 26, "Enter The Name Of The Sysop"},
    {23, 14, 11,
     "Enter The Number Of Your First Data Line... (Like : " + kPhone + " Or Something)"},
    {43, 14, 4, "Enter The Maximum Baudrade For The First Node... (Like : 14k4 or 21k6)"},
    {23, 15, 11, "Enter The Number Of Your [Second] Node... If N/A, Leave Blank..."},
    {43, 15, 4, "Enter The Maximum Baudrade For The [Second] Node... (Like : 14k4 or 21k6)"},
    {23, 16, 11, "Enter The Number Of Your [Third] Node... If N/A, Leave Blank"},
    {43, 16, 4, "Enter The Maximum Baudrade For The [Third] Node... (Like : 14k4 or 21k6)"},
    {20, 17, 35,
     "Now Enter Some Information That Will Attract Users To Your System....  [3 Lines]"},
    {20, 18, 36, "Here Some Info 'Bout Yar System, Like Distro Information, HDD Space Etc."},
    {20, 19, 36, "Maybe Some Specialities? I Dunno... And I Don't Care."},
    {49, 14, 30,
     "Here Goes Yar On-Line Thing, Like FR/SA/SU 19:00/22:00, If N/A Leave Blank . . ."},
};

inline std::string Padded(const std::string& s) {
  return s + std::string(platform::kColumns - s.size(), ' ');
}

// The field whose help text row 25 shows, 0 for none.
inline int FieldShown(const Snapshot& s) {
  std::string row = s.Chars(1, 25, platform::kColumns);
  for (int k = 1; k <= 12; ++k) {
    if (row == Padded(kFieldSpecs[k - 1].help)) return k;
  }
  return 0;
}

// The fields in the order their help texts came up.
inline std::vector<int> FieldsVisited() {
  std::vector<int> out;
  for (const Snapshot& s : g_snapshots) {
    int k = FieldShown(s);
    if (out.empty() || out.back() != k) out.push_back(k);
  }
  return out;
}

inline const Snapshot* FirstShowing(int field) {
  for (const Snapshot& s : g_snapshots) {
    if (FieldShown(s) == field) return &s;
  }
  return nullptr;
}

// The console screen at the end, row by row, trailing blanks cut.
inline std::string FinalRow(const platform::Frame& f, int y) {
  return sqtest::RowIn(f.cells.data(), y);
}
inline uint8_t FinalAttr(const platform::Frame& f, int x, int y) {
  return sqtest::AttrIn(f.cells.data(), x, y);
}

inline std::string Listing(std::initializer_list<std::string> lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

inline std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "sq_app_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::current_path(dir_);
    g_snapshots.clear();
    g_colour_page.clear();
  }
  void TearDown() override {
    fs::current_path(home_);
    if (!mounted_.empty()) umount2(mounted_.c_str(), MNT_DETACH);
    mounted_.clear();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // A new empty working directory, for the next case of a table.
  void Fresh() {
    TearDown();
    SetUp();
  }

  // Runs the program on the given keys; returns its exit code.
  int Run(const std::string& keys, const testhost::Options& options = {}) {
    testhost::Machine m(options);
    sqtest::Script(m, keys);
    int code = m.Run([] {
      app::StartUp();
      input::SetIdleHook(&RecordScreen);
      app::MainSequence();
    });
    final_ = m.FinalScreen();
    return code;
  }

  // The same, the form opening with these answers.
  int RunWith(const app::ListingTexts& answers, const std::string& keys) {
    testhost::Machine m;
    sqtest::Script(m, keys);
    static const app::ListingTexts* given;
    given = &answers;
    int code = m.Run([] {
      app::StartUp();
      app::FillForm(*given);
      input::SetIdleHook(&RecordScreen);
      app::MainSequence();
    });
    final_ = m.FinalScreen();
    return code;
  }

  std::set<std::string> Entries(const fs::path& in = ".") const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(in)) out.insert(e.path().filename().string());
    return out;
  }

  fs::path home_;
  fs::path dir_;
  fs::path mounted_;
  platform::Frame final_;
};

// ---- The form ----

}  // namespace apptest
