/* The physical floor of a scan on this machine: openat + getdents64 + statx relative to
 * the directory descriptor, N threads sharing a LIFO stack of folders, no index, no names
 * kept. Prints entries and apparent bytes.   usage: bare_walker ROOT [THREADS] */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

/* Mirrors the kernel's linux_dirent64 record that getdents64 fills in; reclen is the byte step to
   the next record, and name is NUL-terminated. */
struct dent { uint64_t ino; int64_t off; unsigned short reclen; unsigned char type; char name[]; };

static pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t cv = PTHREAD_COND_INITIALIZER;
static char **stack;
/* depth counts queued folders, cap is the allocated slots, and busy counts folders popped but not
   yet finished. */
static size_t depth, cap, busy;
static int done;
static uint64_t entries, bytes;

static void push(char *p) {
  /* Caller holds mu; capacity doubles from 1024, so the 1025th push grows it to 2048. */
  if (depth == cap) { cap = cap ? cap * 2 : 1024; stack = realloc(stack, cap * sizeof *stack); }
  stack[depth++] = p;
}

static void *worker(void *arg) {
  char *buf = malloc(1 << 16);
  uint64_t my_entries = 0, my_bytes = 0;
  for (;;) {
    pthread_mutex_lock(&mu);
    while (!depth && !done) pthread_cond_wait(&cv, &mu);
    if (!depth) { pthread_mutex_unlock(&mu); break; }
    char *dir = stack[--depth];
    /* Raising busy before unlocking stops idle workers from seeing an empty stack with nobody busy
       while this folder may still push subfolders. */
    busy++;
    pthread_mutex_unlock(&mu);
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      long n;
      while ((n = syscall(SYS_getdents64, fd, buf, 1 << 16)) > 0) {
        for (long pos = 0; pos < n;) {
          struct dent *d = (struct dent *)(buf + pos);
          pos += d->reclen;
          /* Skips "." and "..", so no folder or parent is revisited. */
          if (d->name[0] == '.' && (!d->name[1] || (d->name[1] == '.' && !d->name[2]))) continue;
          struct statx sx;
          /* Resolved relative to fd, so only the entry name is looked up; entries that fail statx
             are not counted. */
          if (statx(fd, d->name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_SIZE | STATX_BLOCKS, &sx)) continue;
          my_entries++;
          if (S_ISDIR(sx.stx_mode)) {
            size_t a = strlen(dir), b = strlen(d->name);
            char *p = malloc(a + b + 2);
            memcpy(p, dir, a); p[a] = '/'; memcpy(p + a + 1, d->name, b + 1);
            pthread_mutex_lock(&mu); push(p); pthread_cond_signal(&cv); pthread_mutex_unlock(&mu);
          } else if (S_ISREG(sx.stx_mode)) {
            my_bytes += sx.stx_size;
          }
        }
      }
      close(fd);
    }
    free(dir);
    pthread_mutex_lock(&mu);
    /* Finishes only when no folder is queued and none is being read, since a busy worker could
       still push more. */
    if (--busy == 0 && !depth) { done = 1; pthread_cond_broadcast(&cv); }
    pthread_mutex_unlock(&mu);
  }
  /* Per-thread totals are added once at exit, which keeps the inner loop off the mutex. */
  pthread_mutex_lock(&mu); entries += my_entries; bytes += my_bytes; pthread_mutex_unlock(&mu);
  free(buf);
  return arg;
}

int main(int argc, char **argv) {
  if (argc < 2) { fprintf(stderr, "usage: bare_walker ROOT [THREADS]\n"); return 2; }
  int threads = argc > 2 ? atoi(argv[2]) : 2;
  push(strdup(argv[1]));
  pthread_t t[64];
  for (int i = 0; i < threads; i++) pthread_create(&t[i], 0, worker, 0);
  for (int i = 0; i < threads; i++) pthread_join(t[i], 0);
  /* The +1 counts the root, which no worker's statx sees. */
  printf("%llu entries, %llu bytes\n", (unsigned long long)entries + 1, (unsigned long long)bytes);
  return 0;
}
