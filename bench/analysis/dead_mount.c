/* A network file system that never answers: mounts a FUSE connection of type fuse.sshfs
 * on argv[1] and then never reads a request, so every statfs on it waits in the kernel
 * until this process dies (the connection is then aborted). For bench/analysis/run only. */
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mount.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  int fd = open("/dev/fuse", O_RDWR);
  if (fd < 0) { perror("open /dev/fuse"); return 1; }
  char opts[128];
  snprintf(opts, sizeof opts, "fd=%d,rootmode=40000,user_id=0,group_id=0", fd);
  if (mount("deadhost:/export", argv[1], "fuse.sshfs", MS_NOSUID | MS_NODEV, opts) != 0) {
    perror("mount");
    return 1;
  }
  for (;;) pause();
}
