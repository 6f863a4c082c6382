// What the HSC player of AdPlug's static archive needs beside it: the parts of libbinio's byte
// streams that it and the module's provider use, built from libbinio's own headers, and the
// registry's song database (none). Linked so, the modules need neither libbinio nor the shared
// C++ runtime that loading it brings, and the archive's table of every format stays out.
#include <adplug/adplug.h>
#include <binfile.h>
#include <binstr.h>

#include <cerrno>

// AdPlug's players look a song up here; the program has no database.
CAdPlugDatabase* CAdPlug::database = nullptr;

const binio::Flags binio::system_flags =
    FloatIEEE | (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? BigEndian : 0);

binio::binio() : my_flags(system_flags), err(NoError) {}
binio::~binio() = default;

void binio::setFlag(Flag f, bool set) {
  if (set)
    my_flags |= f;
  else
    my_flags &= ~f;
}
bool binio::getFlag(Flag f) {
  return (my_flags & f) != 0;
}

binio::Error binio::error() {
  Error e = err;
  err = NoError;
  return e;
}
bool binio::eof() {
  return (err & Eof) != 0;
}

binistream::binistream() = default;
binistream::~binistream() = default;

binio::Int binistream::readInt(unsigned int size) {
  if (size > sizeof(Int)) {
    err |= Unsupported;
    return 0;
  }
  Int val = 0;
  for (unsigned i = 0; i < size; ++i) {
    Int in = getByte();
    if (getFlag(BigEndian))
      val <<= 8;
    else
      in <<= i * 8;
    val |= in;
  }
  return val;
}

binsbase::binsbase(void* str, unsigned long len)
    : data(static_cast<Byte*>(str)),
      spos(static_cast<Byte*>(str)),
      length(static_cast<long>(len)) {}
binsbase::~binsbase() = default;

void binsbase::seek(long p, Offset offs) {
  long to = p;
  if (offs == Add) to += spos - data;
  if (offs == End) to += length;
  if (to < 0) to = 0;
  if (to > length) {
    err |= Eof;
    to = length;
  }
  spos = data + to;
}
long binsbase::pos() {
  return spos - data;
}

binisstream::binisstream(void* str, unsigned long len) : binsbase(str, len) {}
binisstream::~binisstream() = default;

binio::Byte binisstream::getByte() {
  if (spos - data >= length) {
    err |= Eof;
    return 0;
  }
  return *spos++;
}

// AdPlug's provider of files on the disk reads through these; the program's provider hands the
// player the module's bytes instead.
binfbase::binfbase() : f(nullptr) {}
binfbase::~binfbase() {
  if (f) fclose(f);
}
void binfbase::close() {
  if (!f) {
    err |= NotOpen;
    return;
  }
  fclose(f);
  f = nullptr;
}
void binfbase::seek(long p, Offset offs) {
  if (!f) {
    err |= NotOpen;
    return;
  }
  int whence = offs == Set ? SEEK_SET : offs == Add ? SEEK_CUR : SEEK_END;
  if (fseek(f, p, whence) != 0) err |= Fatal;
}
long binfbase::pos() {
  if (!f) {
    err |= NotOpen;
    return 0;
  }
  return ftell(f);
}

binifstream::binifstream() = default;
binifstream::binifstream(const char* filename, const Mode mode) {
  open(filename, mode);
}
binifstream::binifstream(const std::string& filename, const Mode mode) {
  open(filename, mode);
}
binifstream::~binifstream() = default;

void binifstream::open(const char* filename, const Mode) {
  f = fopen(filename, "rb");
  if (f) return;
  err |= errno == ENOENT ? NotFound : errno == EACCES ? Denied : NotOpen;
}
void binifstream::open(const std::string& filename, const Mode mode) {
  open(filename.c_str(), mode);
}

binio::Byte binifstream::getByte() {
  if (!f) {
    err |= NotOpen;
    return 0;
  }
  int c = getc(f);
  if (c == EOF) {
    err |= Eof;
    return 0;
  }
  return static_cast<Byte>(c);
}
