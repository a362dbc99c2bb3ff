// zoruzi_floor FILE: the least a program can do that keeps zoruzi's promise
// about FILE, and nothing else. It reads the file, writes its bytes to a
// temporary file beside it, flushes that to disk, gives it the file's mode,
// renames it over the file and flushes the directory, so that the new
// contents are durable and the file holds either its former bytes or the new
// ones after any crash. bench/run times zoruzi against it.
//
// It is written against the C library alone and linked without the C++
// runtime, as the smallest such program would be: its start-up is part of
// the floor too.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void Die(const char* what, const char* name) {
  perror(name);
  fprintf(stderr, "zoruzi_floor: %s failed\n", what);
  exit(1);
}

void WriteAll(int fd, const char* bytes, size_t size, const char* name) {
  while (size > 0) {
    const ssize_t done = write(fd, bytes, size);
    if (done < 0) Die("write", name);
    bytes += done;
    size -= static_cast<size_t>(done);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: zoruzi_floor FILE\n");
    return 2;
  }
  const char* const path = argv[1];
  const int in = open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) Die("open", path);
  struct stat st;
  if (fstat(in, &st) != 0) Die("fstat", path);

  const size_t length = strlen(path);
  char* const temp = static_cast<char*>(malloc(length + 8));
  if (temp == nullptr) Die("malloc", path);
  memcpy(temp, path, length);
  memcpy(temp + length, ".XXXXXX", 8);
  const int out = mkostemp(temp, O_CLOEXEC);
  if (out < 0) Die("mkostemp", temp);
  if (fchmod(out, st.st_mode & 07777) != 0) Die("fchmod", temp);

  // 1 MiB at a time, as `dd bs=1M` copies: the buffer stays in the cache.
  static char buffer[1 << 20];
  for (;;) {
    const ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0) Die("read", path);
    if (got == 0) break;
    WriteAll(out, buffer, static_cast<size_t>(got), temp);
  }
  if (fsync(out) != 0) Die("fsync", temp);
  if (close(out) != 0) Die("close", temp);
  if (rename(temp, path) != 0) Die("rename", temp);
  close(in);

  const char* const slash = strrchr(path, '/');
  const char* directory = ".";
  if (slash != nullptr) {
    memcpy(temp, path, static_cast<size_t>(slash - path));
    temp[slash - path] = '\0';
    directory = slash == path ? "/" : temp;
  }
  const int dir = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) Die("open", directory);
  if (fsync(dir) != 0) Die("fsync", directory);
  close(dir);
  return 0;
}
