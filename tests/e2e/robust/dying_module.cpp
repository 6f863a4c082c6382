// A module that ends the process that maps it, in its constructor: the way a library of
// another build (a sanitizer runtime that refuses to start) or a broken one does.
#include <cstdlib>

namespace {

__attribute__((constructor)) void EndTheProcess() {
#if defined(DIE_BY_EXIT)
  std::exit(1);
#elif defined(DIE_BY_ABORT)
  std::abort();
#else
  // Read through a volatile pointer, so no optimiser may assume the store never happens.
  int* volatile nowhere = nullptr;
  *nowhere = 1;
#endif
}

}  // namespace
