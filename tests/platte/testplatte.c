/* Records what a program under test writes through to the disk and what it
   renames: every fsync and fdatasync (with the path of its file) and every
   rename is one line in the file that TAVERDO_TESTPLATTE names, in the
   order the calls were made. Loaded with LD_PRELOAD; each call is passed on
   unchanged. Nothing of it is part of the program. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void zeile(const char* art, const char* a, const char* b) {
  const char* pfad = getenv("TAVERDO_TESTPLATTE");
  if (!pfad) return;
  char text[3 * PATH_MAX];
  int n = snprintf(text, sizeof text, "%s %s%s%s\n", art, a, b ? " " : "", b ? b : "");
  if (n <= 0 || (size_t)n >= sizeof text) return;
  int fd = open(pfad, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  /* One write of a line with O_APPEND: lines of parallel threads do not mix. */
  ssize_t geschrieben = write(fd, text, (size_t)n);
  (void)geschrieben;
  close(fd);
}

static void mit_pfad(const char* art, int fd) {
  char verweis[64], ziel[PATH_MAX];
  snprintf(verweis, sizeof verweis, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(verweis, ziel, sizeof ziel - 1);
  if (n < 0) return;
  ziel[n] = '\0';
  zeile(art, ziel, NULL);
}

int fsync(int fd) {
  static int (*echt)(int) = NULL;
  if (!echt) echt = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  int r = echt(fd);
  if (r == 0) mit_pfad("fsync", fd);
  return r;
}

int fdatasync(int fd) {
  static int (*echt)(int) = NULL;
  if (!echt) echt = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  int r = echt(fd);
  if (r == 0) mit_pfad("fdatasync", fd);
  return r;
}

int rename(const char* alt, const char* neu) {
  static int (*echt)(const char*, const char*) = NULL;
  if (!echt) echt = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  int r = echt(alt, neu);
  if (r == 0) zeile("rename", alt, neu);
  return r;
}
