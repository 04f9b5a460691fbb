/* Moves the wall clock of a program under test by whole days: every reading
   of the real-time clock is shifted by the seconds written in the file that
   TAVERDO_TESTUHR names, read afresh on each call, so that a test can turn
   the date on while the program runs. Loaded with LD_PRELOAD; the monotonic
   clocks (time-outs, waits) stay as they are. Nothing of it is part of the
   program. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

typedef int (*uhr_fn)(clockid_t, struct timespec*);

static long long verschiebung(void) {
  const char* pfad = getenv("TAVERDO_TESTUHR");
  if (!pfad) return 0;
  int fd = open(pfad, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[32];
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  return strtoll(text, NULL, 10);
}

static uhr_fn echte_uhr(void) {
  static uhr_fn f = NULL;
  if (!f) f = (uhr_fn)dlsym(RTLD_NEXT, "clock_gettime");
  return f;
}

int clock_gettime(clockid_t id, struct timespec* ts) {
  int r = echte_uhr()(id, ts);
  if (r == 0 && (id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE)) ts->tv_sec += verschiebung();
  return r;
}

time_t time(time_t* t) {
  struct timespec ts;
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return (time_t)-1;
  if (t) *t = ts.tv_sec;
  return ts.tv_sec;
}
