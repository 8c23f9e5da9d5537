/* The least a durable rewrite in place does, as a reference for timing:
 * reads NAME.CFG, writes its bytes unchanged to a new NAME.$$$, flushes it,
 * renames it over NAME.CFG and flushes the directory. No conversion, no
 * locks, no attributes, no checks beyond each call's result.
 *
 *   durable_copy NAME      (in the current directory)
 */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static int Fail(const char* what) {
  perror(what);
  return 1;
}

int main(int argc, char** argv) {
  static char buffer[64 * 1024];
  char from[4096];
  char to[4096];
  if (argc < 2) return 2;
  if (snprintf(from, sizeof from, "%s.CFG", argv[1]) >= (int)sizeof from ||
      snprintf(to, sizeof to, "%s.$$$", argv[1]) >= (int)sizeof to) {
    return 2;
  }
  const int in = open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return Fail("open");
  ssize_t got = read(in, buffer, sizeof buffer);
  if (got < 0) return Fail("read");
  const int out =
      open(to, O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return Fail("create");
  while (got > 0) {
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(out, buffer + done, (size_t)(got - done));
      if (put < 0) return Fail("write");
      done += put;
    }
    got = read(in, buffer, sizeof buffer);
    if (got < 0) return Fail("read");
  }
  if (fsync(out) != 0) return Fail("fsync");
  if (close(out) != 0 || close(in) != 0) return Fail("close");
  if (rename(to, from) != 0) return Fail("rename");
  const int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return Fail("open directory");
  if (fsync(directory) != 0) return Fail("fsync directory");
  return close(directory) != 0;
}
