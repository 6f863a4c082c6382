// The heap: a fixed arena handed out in 8-byte granules, first fit, with neighbouring
// free blocks merged, so "largest free block" is a real figure. The arena is mapped, not
// filled: the system gives zeros for a page when it is first touched, so memory the
// program never uses costs nothing.
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/internal.h"
#include "platform/pc.h"

namespace platform {
namespace {

constexpr uint32_t kGranule = 8;
// Far addresses start above 0 so that 0 stays the null address.
constexpr uint32_t kBase = 16;

struct FreeBlock {
  uint32_t start;  // offset in the arena
  uint32_t size;
};

struct State {
  uint8_t* arena = nullptr;  // mapped, arena_size bytes
  uint32_t arena_size = 0;
  std::vector<FreeBlock> free;  // sorted by start, never adjacent
};

State s;

uint32_t Rounded(uint32_t size) {
  return (size + kGranule - 1) / kGranule * kGranule;
}

}  // namespace

namespace internal {

void HeapReset(size_t bytes) {
  auto size =
      static_cast<uint32_t>(std::min<size_t>(bytes, UINT32_MAX - kBase) / kGranule * kGranule);
  s.free.clear();
  if (s.arena != nullptr && s.arena_size == size) {
    // The same size again: the pages go back to the system and read as zeros anew.
    ::madvise(s.arena, size, MADV_DONTNEED);
  } else {
    if (s.arena != nullptr) ::munmap(s.arena, s.arena_size);
    s.arena = nullptr;
    s.arena_size = 0;
    void* at = size == 0 ? MAP_FAILED
                         : ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                                  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // No room for it: out of memory, as the allocation of any other state is.
    if (at == MAP_FAILED && size != 0) throw std::bad_alloc();
    if (at != MAP_FAILED) {
      s.arena = static_cast<uint8_t*>(at);
      s.arena_size = size;
    }
  }
  if (s.arena_size != 0) s.free.push_back({0, s.arena_size});
}

}  // namespace internal

HeapAddr GetMem(uint16_t size) {
  uint32_t need = Rounded(std::max<uint32_t>(size, 1));
  for (auto it = s.free.begin(); it != s.free.end(); ++it) {
    if (it->size < need) continue;
    uint32_t start = it->start;
    it->start += need;
    it->size -= need;
    if (it->size == 0) s.free.erase(it);
    return start + kBase;
  }
  RunError(203);
}

void FreeMem(HeapAddr block, uint16_t size) {
  uint32_t need = Rounded(std::max<uint32_t>(size, 1));
  if (block < kBase || block - kBase + need > s.arena_size) RunError(204);
  uint32_t start = block - kBase;
  auto it = std::lower_bound(s.free.begin(), s.free.end(), start,
                             [](const FreeBlock& b, uint32_t at) { return b.start < at; });
  // A block that overlaps free space was never taken (or is given back twice).
  if (it != s.free.end() && start + need > it->start) RunError(204);
  if (it != s.free.begin() && std::prev(it)->start + std::prev(it)->size > start) RunError(204);
  it = s.free.insert(it, {start, need});
  if (std::next(it) != s.free.end() && it->start + it->size == std::next(it)->start) {
    it->size += std::next(it)->size;
    s.free.erase(std::next(it));
  }
  if (it != s.free.begin() && std::prev(it)->start + std::prev(it)->size == it->start) {
    std::prev(it)->size += it->size;
    s.free.erase(it);
  }
}

size_t MaxAvail() {
  size_t best = 0;
  for (const FreeBlock& b : s.free) best = std::max<size_t>(best, b.size);
  return best;
}

size_t MemAvail() {
  size_t total = 0;
  for (const FreeBlock& b : s.free) total += b.size;
  return total;
}

void* HeapBytes(HeapAddr block) {
  if (block < kBase || block - kBase >= s.arena_size) return nullptr;
  return &s.arena[block - kBase];
}

}  // namespace platform
