// The ends a program asks for: Halt with its exit code, and a runtime error with its
// number and the runtime's words for it.
#include <cstdio>

#include "platform/internal.h"
#include "platform/pc.h"

namespace platform {
namespace {

const char* RunErrorReason(int code) {
  switch (code) {
    case 101:
      return "disk write error";
    case 102:
      return "file not assigned";
    case 103:
      return "file not open";
    case 105:
      return "file not open for output";
    case 203:
      return "heap overflow error";
    case 204:
      return "invalid pointer operation";
    default:
      return "error";
  }
}

}  // namespace

void Halt(int code) {
  internal::EndRun(code);
}

void RunError(int code) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %03d: %s.", code, RunErrorReason(code));
  ConsoleWrite(Text(line));
  ConsoleLineEnd();
  internal::EndRun(code);
}

}  // namespace platform
