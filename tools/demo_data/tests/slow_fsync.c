// Preloaded into a child process to make its disk slow: every fsync and
// fdatasync waits PETALLAMP_SLOW_FSYNC_MS milliseconds (default 300) before
// it runs, and leaves one byte in the file PETALLAMP_SLOW_FSYNC_COUNT, when
// given, so that the parent can tell the slow path was taken.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static void SlowDown(void) {
  const char* count = getenv("PETALLAMP_SLOW_FSYNC_COUNT");
  if (count != NULL && count[0] != '\0') {
    const int fd = open(count, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      (void)!write(fd, "s", 1);
      close(fd);
    }
  }
  const char* ms = getenv("PETALLAMP_SLOW_FSYNC_MS");
  const long wait = ms != NULL ? atol(ms) : 300;
  struct timespec t = {wait / 1000, (wait % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0) {
  }
}

int fsync(int fd) {
  static int (*real)(int) = NULL;
  if (real == NULL) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  SlowDown();
  return real(fd);
}

int fdatasync(int fd) {
  static int (*real)(int) = NULL;
  if (real == NULL) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  SlowDown();
  return real(fd);
}
