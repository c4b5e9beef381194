/* The floor of a duplicate search on this machine: the least any tool must do to look at
 * the content of every candidate. Phase 1 walks the tree (openat + getdents64 + fstatat
 * relative to the folder, no names kept but the files' paths); phase 2 opens every file
 * that shares its size with another one (size >= 1), reads its first min(size, 4 KiB) and
 * closes it, on THREADS threads. No hashing, no checks, no report.
 * Prints candidates, and wall and CPU seconds (user + system) of each phase.
 * usage: bare_reader ROOT [THREADS]   (build: cc -O2 -pthread bare_reader.c) */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

struct dent { uint64_t ino; int64_t off; unsigned short reclen; unsigned char type; char name[]; };
struct file { char *path; uint64_t size; };

static struct file *files;
static size_t nfiles, capfiles;
static struct file **cands;
static size_t ncands, next_cand;
static pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}
static double cpu(void) {
  struct rusage r;
  getrusage(RUSAGE_SELF, &r);
  return r.ru_utime.tv_sec + r.ru_utime.tv_usec / 1e6 + r.ru_stime.tv_sec + r.ru_stime.tv_usec / 1e6;
}

static void walk(const char *dir) {
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  static char buf[1 << 16];
  long n;
  size_t dl = strlen(dir);
  char **subs = NULL;
  size_t nsubs = 0;
  while ((n = syscall(SYS_getdents64, fd, buf, sizeof buf)) > 0) {
    for (long pos = 0; pos < n;) {
      struct dent *d = (struct dent *)(buf + pos);
      pos += d->reclen;
      if (d->name[0] == '.' && (!d->name[1] || (d->name[1] == '.' && !d->name[2]))) continue;
      struct stat st;
      if (fstatat(fd, d->name, &st, AT_SYMLINK_NOFOLLOW)) continue;
      if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
      size_t nl = strlen(d->name);
      char *p = malloc(dl + nl + 2);
      memcpy(p, dir, dl);
      p[dl] = '/';
      memcpy(p + dl + 1, d->name, nl + 1);
      if (S_ISDIR(st.st_mode)) {
        subs = realloc(subs, (nsubs + 1) * sizeof *subs);
        subs[nsubs++] = p;
      } else {
        if (nfiles == capfiles) files = realloc(files, (capfiles = capfiles ? 2 * capfiles : 4096) * sizeof *files);
        files[nfiles++] = (struct file){p, (uint64_t)st.st_size};
      }
    }
  }
  close(fd);
  for (size_t i = 0; i < nsubs; i++) {
    walk(subs[i]);
    free(subs[i]);
  }
  free(subs);
}

static int by_size(const void *a, const void *b) {
  uint64_t x = (*(struct file *const *)a)->size, y = (*(struct file *const *)b)->size;
  return x < y ? -1 : x > y;
}

static void *reader(void *arg) {
  (void)arg;
  char buf[4096];
  for (;;) {
    pthread_mutex_lock(&mu);
    size_t first = next_cand, last = first + 64 < ncands ? first + 64 : ncands;
    next_cand = last;
    pthread_mutex_unlock(&mu);
    if (first >= last) return NULL;
    for (size_t i = first; i < last; i++) {
      int fd = open(cands[i]->path, O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      if (read(fd, buf, cands[i]->size < sizeof buf ? cands[i]->size : sizeof buf) < 0) perror("read");
      close(fd);
    }
  }
}

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  int threads = argc > 2 ? atoi(argv[2]) : 1;
  double w0 = now(), c0 = cpu();
  walk(argv[1]);
  struct file **all = malloc(nfiles * sizeof *all);
  for (size_t i = 0; i < nfiles; i++) all[i] = &files[i];
  qsort(all, nfiles, sizeof *all, by_size);
  cands = malloc(nfiles * sizeof *cands);
  for (size_t i = 0; i < nfiles;) {
    size_t j = i;
    while (j < nfiles && all[j]->size == all[i]->size) j++;
    if (j - i >= 2 && all[i]->size > 0)
      for (size_t k = i; k < j; k++) cands[ncands++] = all[k];
    i = j;
  }
  double w1 = now(), c1 = cpu();
  pthread_t t[64];
  if (threads < 1) threads = 1;
  if (threads > 64) threads = 64;
  for (int i = 0; i < threads; i++) pthread_create(&t[i], NULL, reader, NULL);
  for (int i = 0; i < threads; i++) pthread_join(t[i], NULL);
  double w2 = now(), c2 = cpu();
  printf("%zu files, %zu candidates; walk %.3f s wall %.3f s CPU; read (%d threads) %.3f s wall %.3f s CPU; "
         "total %.3f s wall %.3f s CPU\n",
         nfiles, ncands, w1 - w0, c1 - c0, threads, w2 - w1, c2 - c1, w2 - w0, c2 - c0);
  return 0;
}
