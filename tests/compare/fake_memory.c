// Preloaded into the program under test (LD_PRELOAD): with SORVANE_TEST_PHYS_PAGES set, the C
// library's sysconf answers that many pages of physical memory, so that a test can run the real
// program on a machine with little memory. Everything else goes to the real sysconf.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

long sysconf(int name) {
  static long (*real)(int) = NULL;
  if (real == NULL) {
    void* found = dlsym(RTLD_NEXT, "sysconf");
    memcpy(&real, &found, sizeof real);
  }
  const char* pages = getenv("SORVANE_TEST_PHYS_PAGES");
  if (name == _SC_PHYS_PAGES && pages != NULL) return atol(pages);
  return real(name);
}
