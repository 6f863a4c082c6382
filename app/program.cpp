// The program's spine: start-up, the presentations around the form, the form with its
// field table and navigation loop, then the output stage.
#include "app/program.h"

#include <cstdint>

#include "app/assets/assets.h"
#include "app/listing.h"
#include "input/input.h"
#include "platform/pc.h"
#include "platform/text.h"
#include "saver/saver.h"
#include "screen/screen.h"

namespace app {
namespace {

using platform::Text;

constexpr uint8_t kFieldAttr = 127;  // a field while it is edited: white on light grey

struct ProgramState {
  Text BoardName;
  Text SysopName;
  Text Number1;
  Text Speed1;
  Text Number2;
  Text Speed2;
  Text Number3;
  Text Speed3;
  Text Info1;
  Text Info2;
  Text Info3;
  Text OnlineTimes;
  int16_t FieldIndex = 0;
  uint8_t EditMode = 0;
  uint8_t InsertFlag = 0;
  Text FileName;
};

ProgramState state;

// Where a field stands on the form; its length and character set are the listing's
// (kListingFields), and the field is as wide as it is long.
struct FieldRow {
  Text ProgramState::*text;
  uint8_t x, y, blank;
  const char* help;
};

// Fields 1..12 in the order of the form and of the listing file.
constexpr FieldRow kFields[kListingLines] = {
    {&ProgramState::BoardName, 20, 12, 26, "Now, Enter The Name That Your BBS Has."},
    {&ProgramState::SysopName, 20, 13, 26, "Enter The Name Of The Sysop"},
    {&ProgramState::Number1, 23, 14, 11,
     "Enter The Number Of Your First Data Line... (Like : " STORMQUILL_COLLECTOR_PHONE
     " Or Something)"},
    {&ProgramState::Speed1, 43, 14, 4,
     "Enter The Maximum Baudrade For The First Node... (Like : 14k4 or 21k6)"},
    {&ProgramState::Number2, 23, 15, 11,
     "Enter The Number Of Your [Second] Node... If N/A, Leave Blank..."},
    {&ProgramState::Speed2, 43, 15, 4,
     "Enter The Maximum Baudrade For The [Second] Node... (Like : 14k4 or 21k6)"},
    {&ProgramState::Number3, 23, 16, 11,
     "Enter The Number Of Your [Third] Node... If N/A, Leave Blank"},
    {&ProgramState::Speed3, 43, 16, 4,
     "Enter The Maximum Baudrade For The [Third] Node... (Like : 14k4 or 21k6)"},
    {&ProgramState::Info1, 20, 17, 35,
     "Now Enter Some Information That Will Attract Users To Your System....  [3 Lines]"},
    {&ProgramState::Info2, 20, 18, 36,
     "Here Some Info 'Bout Yar System, Like Distro Information, HDD Space Etc."},
    {&ProgramState::Info3, 20, 19, 36, "Maybe Some Specialities? I Dunno... And I Don't Care."},
    {&ProgramState::OnlineTimes, 49, 14, 30,
     "Here Goes Yar On-Line Thing, Like FR/SA/SU 19:00/22:00, If N/A Leave Blank . . ."},
};

struct FormText {
  int16_t x, y, fore, back;
  const char* text;
};

constexpr FormText kFormTexts[] = {
    {15, 11, 11, 1, "[ STORMQUILL BBS List Application Form... [SPREAD IT!] ]"},
    {20, 21, 11, 1, "[ PRESS <ESC> TO STOP THE INPUT SECTION...]"},
    {4, 12, 3, 1, "Your BBS Name :"},
    {4, 13, 3, 1, "Sysop's Name  :"},
    {4, 14, 3, 1, "Number(s)     : 1.              Speed: "},
    {4, 15, 3, 1, "                2.              Speed: "},
    {4, 16, 3, 1, "                3.              Speed: "},
    {4, 17, 3, 1, "Information   :"},
    {50, 13, 3, 1, "On-Line Times :"},
};

Text Spaces(int count) {
  Text t;
  for (int i = 0; i < count; ++i) t.Append(' ');
  return t;
}

// A help text covers the whole of row 25, so nothing of the previous one stays.
Text HelpLine(const char* help) {
  Text t(help);
  while (t.Length() < platform::kColumns) t.Append(' ');
  return t;
}

// The host's notice, while there is one, stands where the field's help stands.
void ShowHelp() {
  const char* notice = platform::Notice();
  const FieldRow& f = kFields[state.FieldIndex - 1];
  screen::WriteAt(1, 25, 11, 1, HelpLine(notice != nullptr ? notice : f.help));
}

void StartUpPresentation() {
  screen::FadeOut();
  platform::MusicStart(MusicModule, kMusicModuleSize);
  // The picture always goes to the colour buffer, in one plain copy.
  platform::MoveToVideo(LogoImage, platform::FarPtr{platform::kColourSegment, 0},
                        kLogoImageSize / 2);
  screen::FadeIn();
}

void DrawForm() {
  screen::OpenWindow(2, 11, 79, 21, 3, 1, 1);
  for (const FormText& t : kFormTexts) screen::WriteAt(t.x, t.y, t.fore, t.back, Text(t.text));
  // Answers the form opened with show from the start, as stored ones do after a visit.
  for (const FieldRow& f : kFields) {
    const Text& text = state.*f.text;
    if (!text.Empty()) screen::WriteAt(f.x, f.y, 11, 1, text);
  }
}

void VisitField() {
  if (state.FieldIndex < 1) state.FieldIndex = kListingLines;
  if (state.FieldIndex > kListingLines) state.FieldIndex = 1;
  const FieldRow& f = kFields[state.FieldIndex - 1];
  const ListingField& field = kListingFields[state.FieldIndex - 1];
  Text& text = state.*f.text;

  ShowHelp();
  input::EditField(f.x, f.y, field.max_len, field.max_len, text, field.char_set, state.EditMode,
                   state.InsertFlag, kFieldAttr);
  screen::WriteAt(f.x, f.y, 11, 1, Spaces(f.blank));
  screen::WriteAt(f.x, f.y, 11, 1, text);
}

void FormLoop() {
  state.EditMode = input::kModeFull;
  state.FieldIndex = 1;
  input::SetNoticeHook(ShowHelp);
  bool done = false;
  while (!done) {
    VisitField();
    const uint8_t key = input::LastKey();
    if (key == platform::kKeyEnter || key == platform::kScanDown) ++state.FieldIndex;
    if (key == platform::kScanUp) --state.FieldIndex;
    if (key == platform::kKeyEsc) done = true;
  }
  input::SetNoticeHook(nullptr);
}

void ClosingPresentation() {
  platform::MusicFade();
  platform::Delay(2200);
  platform::MusicStop();
  screen::FadeOut();
  platform::ClearScreen();
  screen::FadeIn();
  screen::CursorNormal();
}

}  // namespace

void InitProgram() {
  state = ProgramState{};
}

void StartUp() {
  InitProgram();
  platform::ConsoleStart();
  screen::InitWindows();
  screen::InitScreen();
  screen::InitFades();
  saver::InitSaver();
  input::InitInput();
}

void MainSequence() {
  screen::CursorHidden();
  state.FileName = Spaces(8);
  StartUpPresentation();
  DrawForm();
  FormLoop();

  const Text* lines[kListingLines];
  for (int k = 0; k < kListingLines; ++k) lines[k] = &(state.*kFields[k].text);
  PromiseListing(lines);
  ClosingPresentation();
  OutputStage(lines, state.FileName);
}

void FillForm(const ListingTexts& answers) {
  for (int k = 0; k < kListingLines; ++k) state.*kFields[k].text = answers[k];
}

void RunProgram(const ListingTexts* answers) {
  StartUp();
  if (answers != nullptr) FillForm(*answers);
  MainSequence();
}

}  // namespace app
