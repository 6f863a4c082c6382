// The file system's steps of writing a file whole, for files.cpp: what a replacement keeps
// of the file it replaces, the spare names of a shared inbox and the rename that claims one
// without replacing, the time line of a sender's record. Each step marked so is safe in a
// signal handler.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "platform/pc.h"

namespace platform::internal {

// Spare names go from ~1 to ~999.
constexpr int kMaxSpare = 999;

// The spare names' paths up to and with the tilde, for one, two and three digits, and
// the extension after the digits: a signal handler makes each spare name from them.
struct Spares {
  char stem[3][4096] = {};
  char ext[64] = {};
};

// What a replacement takes over from the file it replaces: its permission bits, and its
// owner and group where the file had others than a new one gets.
struct Keep {
  mode_t mode;
  uid_t owner = static_cast<uid_t>(-1);  // -1: as the new file has it
  gid_t group = static_cast<gid_t>(-1);
};

// The process's umask, read without changing it.
mode_t CurrentUmask();
// Whether the file at path may be replaced, and what the replacement keeps: an existing
// file's permission bits, owner and group, else the default bits for a new one. A link is
// replaced, not followed. Safe in a signal handler. On refusal returns false with errno set.
bool MayReplace(const char* path, mode_t umask_bits, Keep& keep);
// Gives the new file what the old one had. Root (a system operator's sudo) gives it the old
// owner and group, and a failure is a file that cannot be made: the owner would lose a
// listing of their own. Another user cannot give a file away; the group is kept where the
// user belongs to it. Safe in a signal handler; false with errno set.
bool TakeOver(int fd, const Keep& keep);
// A rename the directory refuses (a sticky directory, the permissions) is a file that
// cannot be created, not a failed write.
bool CreationRefused(int err);
// The length of a NUL-terminated text. Safe in a signal handler.
size_t Length(const char* text);
// Appends text to dest at *at; false when it does not fit. Safe in a signal handler.
bool AppendTo(char (&dest)[4096], size_t& at, const char* text);
// Spare name k's path from the stems. Safe in a signal handler.
bool SpareName(const Spares& spares, int k, char (&path)[4096]);
// Renames from to to unless to is there. A file system without the no-replace rename
// gets a hard link, which refuses to replace too. Safe in a signal handler.
bool RenameWithoutReplacing(const char* from, const char* to);
// Gives temp the name path or, when that is taken, the first free spare name; path gets
// the name it took. Returns which (0 its own, k spare name k), -1 with errno set when
// none could be taken. Safe in a signal handler.
int PlaceWithoutReplacing(const char* temp, char (&path)[4096], const Spares& spares);
// Syncs the directory that holds path, so that a rename in it lasts.
void SyncDirectory(const std::string& path);
// "time=2027-01-02T03:04:05Z" and a line end for the current UTC time, by arithmetic
// alone (no time zone files): safe in a signal handler.
size_t PutUtcTimeLine(char* out, size_t room);

// DOS error codes for what the open calls report.
int DosError(int err);

// A name of the PC's as the host's file system has it (UTF-8).
std::string HostName(const Text& name);
// Copies path into dest, cut to fit.
void CopyPath(char (&dest)[4096], const std::string& path);
// Spare name k of a name: "Night_Ow.SMQ" gives "Night_~1.SMQ", ..., "Nigh~999.SMQ".
Text SpareText(const Text& name, int k);
// The spare names' stems and extension of a name, for a signal handler to make them from.
void MakeSpares(const Text& name, Spares& out);

}  // namespace platform::internal
