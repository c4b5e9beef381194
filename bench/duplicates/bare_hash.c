/* The floor of full hashing on this machine: each file read from start to end through one
 * 1 MiB buffer with pread and hashed with OpenSSL's EVP SHA-256, nothing else. Prints the
 * bytes hashed and MiB per CPU second (user + system) of the loop.
 * usage: bare_hash FILE...   (build: cc -O2 bare_hash.c -lcrypto) */
#define _GNU_SOURCE
#include <fcntl.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

static double cpu_seconds(void) {
  struct rusage r;
  getrusage(RUSAGE_SELF, &r);
  return r.ru_utime.tv_sec + r.ru_utime.tv_usec / 1e6 + r.ru_stime.tv_sec + r.ru_stime.tv_usec / 1e6;
}

int main(int argc, char **argv) {
  enum { kChunk = 1 << 20 };
  char *buf = malloc(kChunk);
  EVP_MD *md = EVP_MD_fetch(NULL, "SHA256", NULL);
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  if (!buf || !md || !ctx) return 1;
  unsigned long long total = 0;
  double start = cpu_seconds();
  for (int i = 1; i < argc; i++) {
    int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
    if (fd < 0) { perror(argv[i]); return 1; }
    EVP_DigestInit_ex2(ctx, md, NULL);
    ssize_t n;
    for (off_t off = 0; (n = pread(fd, buf, kChunk, off)) > 0; off += n) {
      EVP_DigestUpdate(ctx, buf, (size_t)n);
      total += (unsigned long long)n;
    }
    unsigned char digest[32];
    unsigned int len;
    EVP_DigestFinal_ex(ctx, digest, &len);
    close(fd);
  }
  double used = cpu_seconds() - start;
  printf("%llu bytes, %.1f MiB per CPU second\n", total, total / 1048576.0 / used);
  return 0;
}
