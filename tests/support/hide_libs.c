// An audit library for the dynamic loader (LD_AUDIT): the libraries named in CORVALE_HIDE_LIBS
// (a colon-separated list of names as a program asks for them, such as "libunity.so.9") cannot
// be loaded by the process, as on a machine that lacks them. Nothing on the system changes.
#define _GNU_SOURCE
#include <link.h>
#include <stdlib.h>
#include <string.h>

unsigned int la_version(unsigned int version) {
  return version < LAV_CURRENT ? version : LAV_CURRENT;
}

static int hidden(const char* name) {
  const char* list = getenv("CORVALE_HIDE_LIBS");
  const char* base = strrchr(name, '/');
  base = base != NULL ? base + 1 : name;
  const size_t length = strlen(base);
  while (list != NULL && *list != '\0') {
    const char* end = strchr(list, ':');
    const size_t entry = end != NULL ? (size_t)(end - list) : strlen(list);
    if (entry == length && strncmp(list, base, length) == 0) return 1;
    list = end != NULL ? end + 1 : NULL;
  }
  return 0;
}

// Called for the name asked for and for every path the loader then tries; no answer ends the search.
char* la_objsearch(const char* name, uintptr_t* cookie, unsigned int flag) {
  (void)cookie;
  (void)flag;
  return hidden(name) ? NULL : (char*)name;
}
