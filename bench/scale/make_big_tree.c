/* Builds a deterministic tree of many files for the whole-disk benchmark (bench/scale/run).
 *
 *   usage: make_big_tree DEST [FILES] [THREADS] [SEED]       (FILES 5000000, THREADS 2)
 *
 * The shape follows a real disk: most folders hold a handful of entries, a few hold
 * thousands, one ("wide") holds FILES / 40 files, at most 120 000; some chains go 120 to 180 levels deep;
 * names are words, numbers and extensions, a quarter of them names every disk repeats
 * (index.js, README.md, src), 2 % of them 100 to 255 bytes long, some UTF-8;
 * modification times spread over ten years, clustered per folder. FILES counts the plain
 * files and symbolic links (0.1 %, to folders or dangling, never to files, so no peer
 * counts one twice); about 0.5 % of the plain files get a second name, a hard link in
 * another folder, on top (a scan that counts a hard-linked file once sees FILES files).
 *
 * Contents are small to keep the disk use to a few GB (88 % of the files are empty; most
 * others fit one 4 KiB block; about 0.02 % reach 64 KiB to 8 MiB). About 15 % of the
 * non-empty files copy one of a pool of shared contents (several copies each, so the
 * duplicate search has real groups of every size class); a tenth of those copies are
 * near-duplicates that differ from the shared content in one byte: the last byte for
 * small files, the middle byte (outside the first and last 64 KiB) for large ones.
 *
 * Every choice comes from a hash of (SEED, folder, position), so the same arguments give
 * the same tree byte for byte whatever THREADS is. Folders are planned and created first,
 * then THREADS workers fill them; links are made last. Paths stay below 4000 bytes so
 * every peer tool can open them. Prints one summary line.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static uint64_t g_seed = 20260424;

static uint64_t mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}
static uint64_t h3(uint64_t a, uint64_t b, uint64_t c) { return mix(mix(mix(g_seed ^ a) ^ b) ^ c); }

/* A small generator seeded from a hash: the draws for one file or folder. */
typedef struct {
  uint64_t s;
} rng_t;
static uint64_t next(rng_t* r) { return mix(r->s++); }
static uint64_t below(rng_t* r, uint64_t n) { return n ? next(r) % n : 0; }
static double unit(rng_t* r) { return (double)(next(r) >> 11) / 9007199254740992.0; }
/* log-uniform integer in [lo, hi] */
static uint64_t logu(rng_t* r, uint64_t lo, uint64_t hi) {
  double a = __builtin_log((double)lo), b = __builtin_log((double)hi + 1);
  uint64_t v = (uint64_t)__builtin_exp(a + (b - a) * unit(r));
  return v < lo ? lo : v > hi ? hi : v;
}

static void die(const char* what, const char* path) {
  fprintf(stderr, "make_big_tree: %s %s: %s\n", what, path, strerror(errno));
  exit(1);
}

static const char* WORDS[] = {
    "alpha",  "beta",   "report",  "invoice", "photo",   "holiday", "draft",   "final",  "backup",     "cache",
    "build",  "src",    "lib",     "node",    "module",  "target",  "release", "debug",  "assets",     "images",
    "music",  "video",  "notes",   "project", "data",    "config",  "logs",    "temp",   "archive",    "export",
    "import", "user",   "shared",  "public",  "private", "docs",    "readme",  "index",  "main",       "test",
    "spec",   "vendor", "package", "bundle",  "chunk",   "frame",   "thumb",   "Camera", "Screenshot", "IMG",
    "DSC",    "Summer", "Winter",  "Meeting", "Budget",  "Thesis",  "chapter", "scene",  "track"};
static const char* UTF8_WORDS[] = {"résumé", "Übersicht", "日本語", "фото", "café", "naïve", "Ωmega", "zoë"};
static const char* EXTS[] = {"txt",  "md",  "pdf",  "jpg",  "png", "mp3", "mp4", "json", "js",  "ts",
                             "py",   "rs",  "c",    "h",    "cpp", "zip", "gz",  "tar",  "log", "csv",
                             "html", "css", "docx", "xlsx", "iso", "bin", "dat", "o",    "so",  "JPG"};
/* Names every disk holds many times over (project files, package contents, camera rolls):
 * on this machine's /usr and home folder a third to a half of all name bytes repeat a name
 * met elsewhere. */
static const char* COMMON_FILES[] = {
    "index.js",      "package.json",  "README.md",   "LICENSE",          "Makefile",          "CMakeLists.txt",
    "__init__.py",   "setup.py",      "main.c",      "main.cpp",         ".gitignore",        "config.json",
    "style.css",     "app.js",        "test.js",     "utils.py",         "favicon.ico",       "logo.png",
    "index.html",    "CHANGELOG.md",  "LICENSE.txt", "README",           "package-lock.json", "tsconfig.json",
    "index.d.ts",    "types.d.ts",    "util.js",     "helpers.js",       "constants.js",      "Thumbs.db",
    "desktop.ini",   ".DS_Store",     "cover.jpg",   "folder.jpg",       "thumbnail.png",     "icon.png",
    "metadata.json", "manifest.json", "data.csv",    "notes.txt",        "build.gradle",      "pom.xml",
    "Cargo.toml",    "go.mod",        "Dockerfile",  "requirements.txt", ".npmignore",        "yarn.lock",
    "index.ts",      "module.py",     "mod.rs",      "lib.rs",           "test_main.py",      "conftest.py",
    "version.txt",   "AUTHORS",       "COPYING"};
static const char* COMMON_FOLDERS[] = {
    "src",       "lib",         "test",      "tests",   "docs",   "node_modules", "dist",   "build",   "assets",
    "images",    "__pycache__", "bin",       "include", "share",  "examples",     "vendor", "scripts", "config",
    "resources", "static",      "templates", "public",  "cache",  "tmp",          "data",   "out",     "target",
    "debug",     "release",     "icons",     "fonts",   "locale", "man",          "doc"};
#define NCF (sizeof COMMON_FILES / sizeof *COMMON_FILES)
#define NCD (sizeof COMMON_FOLDERS / sizeof *COMMON_FOLDERS)
#define NW (sizeof WORDS / sizeof *WORDS)
#define NU (sizeof UTF8_WORDS / sizeof *UTF8_WORDS)
#define NE (sizeof EXTS / sizeof *EXTS)

/* A name into out (at most `cap` bytes, never more than 255). */
static size_t make_name(rng_t* r, char* out, size_t cap, int with_ext) {
  if (cap > 255) cap = 255;
  size_t n = 0;
  if (unit(r) < 0.25) { /* a common name */
    const char* c = with_ext ? COMMON_FILES[below(r, NCF)] : COMMON_FOLDERS[below(r, NCD)];
    n = strlen(c);
    if (n <= cap) {
      memcpy(out, c, n + 1);
      return n;
    }
    n = 0;
  }
  int long_name = unit(r) < 0.02;
  size_t want = long_name ? 100 + below(r, 156) : 0;
  if (want > cap) want = cap;
  int words = 1 + (int)below(r, 3);
  for (int w = 0; n < cap; w++) {
    if (!long_name && w >= words) break;
    if (long_name && n >= want) break;
    const char* word = unit(r) < 0.01 ? UTF8_WORDS[below(r, NU)] : WORDS[below(r, NW)];
    size_t wl = strlen(word);
    if (w > 0) {
      if (n + 1 >= cap) break;
      out[n++] = "-_ ."[below(r, 4)];
    }
    if (n + wl > cap) break;
    memcpy(out + n, word, wl);
    n += wl;
  }
  if (unit(r) < 0.35)
    n += (size_t)snprintf(out + n, cap - n + 1 > 16 ? 16 : cap - n + 1, "_%u", (unsigned)below(r, 100000));
  if (n > cap) n = cap;
  if (with_ext && unit(r) < 0.9) {
    const char* e = EXTS[below(r, NE)];
    size_t el = strlen(e);
    if (n + 1 + el > cap) n = cap - 1 - el;
    out[n++] = '.';
    memcpy(out + n, e, el);
    n += el;
  }
  if (n == 0) out[n++] = 'x';
  /* A cut long name must not end inside a UTF-8 sequence or in a space or dot. */
  while (n > 1 && ((unsigned char)out[n - 1] & 0xC0) == 0x80) n--;
  while (n > 1 && (unsigned char)out[n - 1] >= 0xC0) n--;
  out[n] = 0;
  return n;
}

/* ---- the plan of folders ---------------------------------------------------------- */

typedef struct {
  uint32_t parent;
  uint32_t depth;
  uint32_t files;                    /* entries to create in it (files and symlinks) */
  uint32_t first_child, child_count; /* its subfolders: kids[first_child ..] */
  char* path;
  size_t path_len;
} folder_t;

static folder_t* F;
static uint32_t nF, capF;
static uint32_t* kids; /* subfolder indexes grouped by parent */
static uint64_t planned_files;

static uint32_t add_folder(uint32_t parent, const char* name, uint32_t files) {
  if (nF == capF) {
    capF = capF ? capF * 2 : 4096;
    F = realloc(F, capF * sizeof *F);
  }
  folder_t* f = &F[nF];
  f->parent = parent;
  f->depth = parent == UINT32_MAX ? 0 : F[parent].depth + 1;
  f->files = files;
  if (parent == UINT32_MAX) {
    f->path = strdup(name);
  } else {
    size_t a = F[parent].path_len, b = strlen(name);
    f->path = malloc(a + b + 2);
    memcpy(f->path, F[parent].path, a);
    f->path[a] = '/';
    memcpy(f->path + a + 1, name, b + 1);
  }
  f->path_len = strlen(f->path);
  planned_files += files;
  return nF++;
}

/* Files of an ordinary folder: most small, a few with thousands (mean about 14, so
 * folders are about 7 % of the entries, between /usr's 10 % and a home folder's 6 %). */
static uint32_t draw_files(rng_t* r) {
  double u = unit(r);
  if (u < 0.45) return (uint32_t)below(r, 3);       /* 0-2, empty folders included */
  if (u < 0.78) return 3 + (uint32_t)below(r, 8);   /* 3-10 */
  if (u < 0.94) return 11 + (uint32_t)below(r, 20); /* 11-30 */
  if (u < 0.99) return 31 + (uint32_t)below(r, 70); /* 31-100 */
  if (u < 0.9989) return (uint32_t)logu(r, 101, 600);
  if (u < 0.9999) return (uint32_t)logu(r, 601, 3000);
  return (uint32_t)logu(r, 3001, 12000);
}
static uint32_t draw_subfolders(rng_t* r) {
  double u = unit(r);
  if (u < 0.45) return 0;
  if (u < 0.75) return 1 + (uint32_t)below(r, 2);
  if (u < 0.95) return 3 + (uint32_t)below(r, 5);
  return 8 + (uint32_t)below(r, 30);
}

/* Unique sibling names: a small open-addressing set of name hashes, reset per folder. */
typedef struct {
  uint64_t* slot;
  size_t cap, used;
} nameset_t;
static uint64_t fnv(const char* s, size_t n) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (size_t i = 0; i < n; i++) h = (h ^ (unsigned char)s[i]) * 0x100000001b3ULL;
  return h | 1;
}
static void ns_reset(nameset_t* s, size_t expect) {
  size_t want = 64;
  while (want < expect * 2 + 16) want *= 2;
  if (want > s->cap) {
    free(s->slot);
    s->slot = malloc(want * sizeof *s->slot);
    s->cap = want;
  }
  memset(s->slot, 0, s->cap * sizeof *s->slot);
  s->used = 0;
}
static int ns_insert(nameset_t* s, const char* name, size_t n) {
  uint64_t h = fnv(name, n);
  for (size_t i = h & (s->cap - 1);; i = (i + 1) & (s->cap - 1)) {
    if (s->slot[i] == h) return 0;
    if (!s->slot[i]) {
      s->slot[i] = h;
      s->used++;
      return 1;
    }
  }
}
/* A unique name in `set` (a suffix "~k" when drawn twice). */
static size_t unique_name(rng_t* r, nameset_t* set, char* out, size_t cap, int with_ext) {
  size_t n = make_name(r, out, cap, with_ext);
  for (unsigned k = 1; !ns_insert(set, out, n); k++) {
    char tail[16];
    int t = snprintf(tail, sizeof tail, "~%u", k);
    if (n + (size_t)t > cap) n = cap - (size_t)t;
    memcpy(out + n, tail, (size_t)t + 1);
    n += (size_t)t;
  }
  return n;
}

#define MAX_PATH_BYTES 4000

static void plan(const char* dest, uint64_t target) {
  add_folder(UINT32_MAX, dest, 0);
  nameset_t set = {0};
  /* The widest folder and the deep chains first (their files count toward the target). */
  uint32_t top = 0;
  add_folder(top, "wide", (uint32_t)(target / 40 < 120000 ? target / 40 : 120000));
  for (int c = 0; c < 5; c++) {
    rng_t r = {h3(1, (uint64_t)c, 0)};
    char name[64];
    snprintf(name, sizeof name, "deep-%d", c);
    uint32_t cur = add_folder(top, name, 2);
    uint32_t levels = 120 + (uint32_t)below(&r, 61);
    for (uint32_t d = 0; d < levels; d++) {
      snprintf(name, sizeof name, "%s-%u", WORDS[below(&r, NW)], d);
      cur = add_folder(cur, name, (uint32_t)below(&r, 4));
    }
  }
  /* Ordinary folders: grown from a stack (mostly depth-first, like real trees) until the
   * planned files reach the target. */
  uint32_t* stack = malloc(sizeof *stack * 1024);
  size_t sp = 0, scap = 1024;
  stack[sp++] = top;
  uint64_t k = 0;
  while (planned_files < target) {
    rng_t r = {h3(2, k++, 0)};
    if (sp == 0) { /* the growth died out: a fresh branch at the top */
      char name[32];
      snprintf(name, sizeof name, "more-%llu", (unsigned long long)k);
      stack[sp++] = add_folder(top, name, draw_files(&r));
    }
    size_t pick = unit(&r) < 0.75 ? sp - 1 : below(&r, sp);
    uint32_t parent = stack[pick];
    stack[pick] = stack[--sp];
    uint32_t subs = parent == top ? 40 : draw_subfolders(&r);
    if (F[parent].depth >= 14) subs = 0;
    ns_reset(&set, subs);
    for (uint32_t s = 0; s < subs && planned_files < target; s++) {
      char name[256];
      size_t room = MAX_PATH_BYTES - 300 - F[parent].path_len;
      if (room > 255) room = 255;
      if (room < 8) break;
      rng_t rn = {h3(3, k, s)};
      unique_name(&rn, &set, name, room, 0);
      /* "wide" and "deep-*" are taken at the top. */
      if (parent == top && (!strcmp(name, "wide") || !strncmp(name, "deep-", 5))) continue;
      uint32_t files = draw_files(&rn);
      if (planned_files + files > target) files = (uint32_t)(target - planned_files);
      uint32_t idx = add_folder(parent, name, files);
      if (sp == scap) stack = realloc(stack, (scap *= 2) * sizeof *stack);
      stack[sp++] = idx;
    }
  }
  free(stack);
  free(set.slot);
  /* Subfolders by parent, so a folder's files never take a subfolder's name. */
  uint32_t* count = calloc(nF + 1, sizeof *count);
  for (uint32_t i = 1; i < nF; i++) count[F[i].parent]++;
  uint32_t at = 0;
  for (uint32_t i = 0; i < nF; i++) {
    F[i].first_child = at;
    F[i].child_count = 0;
    at += count[i];
  }
  kids = malloc((nF + 1) * sizeof *kids);
  for (uint32_t i = 1; i < nF; i++) {
    folder_t* p = &F[F[i].parent];
    kids[p->first_child + p->child_count++] = i;
  }
  free(count);
  /* Trim the last folder so the total is exact. */
  if (planned_files > target) {
    uint64_t extra = planned_files - target;
    F[nF - 1].files -= (uint32_t)extra;
    planned_files = target;
  }
}

/* ---- contents ------------------------------------------------------------------------ */

/* File sizes: 88 % empty, most others one block, a few up to 8 MiB. */
static uint64_t draw_size(rng_t* r) {
  double u = unit(r);
  if (u < 0.88) return 0;
  if (u < 0.9970) return logu(r, 1, 4096);
  if (u < 0.99982) return logu(r, 4097, 65536);
  if (u < 0.99997) return logu(r, 65537, 1 << 20);
  return logu(r, (1 << 20) + 1, 8 << 20);
}

#define POOL 36000 /* shared contents; about 2.5 copies each */
static uint64_t pool_size(uint64_t id) {
  rng_t r = {h3(4, id, 0)};
  uint64_t s;
  do s = draw_size(&r);
  while (s == 0);
  return s;
}

/* Fills `buf` with the content of stream `id` (size n). */
static void fill(char* buf, uint64_t n, uint64_t id) {
  uint64_t x = h3(5, id, n);
  uint64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t v = mix(x + i);
    memcpy(buf + i, &v, 8);
  }
  if (i < n) {
    uint64_t v = mix(x + i);
    memcpy(buf + i, &v, n - i);
  }
}

/* ---- workers ---------------------------------------------------------------------------- */

typedef struct {
  uint32_t folder;
  char* rel; /* name inside the folder */
  uint64_t order;
} link_src_t;

static _Atomic uint32_t next_folder;
static pthread_mutex_t links_mu = PTHREAD_MUTEX_INITIALIZER;
static link_src_t* links;
static size_t nlinks, caplinks;
static _Atomic uint64_t bytes_written, files_made, dup_copies;
static int64_t now_s;
static size_t max_size = 8 << 20;

static void* worker(void* arg) {
  (void)arg;
  char* buf = malloc(max_size);
  nameset_t set = {0};
  char name[256];
  for (;;) {
    uint32_t fi = atomic_fetch_add(&next_folder, 1);
    if (fi >= nF) break;
    folder_t* f = &F[fi];
    if (!f->files) continue;
    int dfd = open(f->path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) die("open", f->path);
    ns_reset(&set, f->files + f->child_count);
    for (uint32_t c = 0; c < f->child_count; c++) {
      const folder_t* sub = &F[kids[f->first_child + c]];
      ns_insert(&set, sub->path + f->path_len + 1, sub->path_len - f->path_len - 1);
    }
    rng_t fr = {h3(6, fi, 0)};
    int64_t base = now_s - (int64_t)below(&fr, 10LL * 365 * 86400);
    size_t room = MAX_PATH_BYTES - f->path_len - 1;
    if (room > 255) room = 255;
    uint64_t my_bytes = 0, my_dups = 0;
    for (uint32_t j = 0; j < f->files; j++) {
      rng_t r = {h3(7, fi, j)};
      size_t n = unique_name(&r, &set, name, room, 1);
      double kind = unit(&r);
      if (kind < 0.005) {
        /* The source of a hard link made later (the link goes elsewhere). */
        pthread_mutex_lock(&links_mu);
        if (nlinks == caplinks) links = realloc(links, (caplinks = caplinks ? caplinks * 2 : 4096) * sizeof *links);
        links[nlinks++] = (link_src_t){fi, strndup(name, n), ((uint64_t)fi << 32) | j};
        pthread_mutex_unlock(&links_mu);
      } else if (kind < 0.006) {
        const char* target = below(&r, 2) ? ".." : "missing-target";
        if (symlinkat(target, dfd, name)) die("symlink", name);
        struct timespec lt[2] = {{base, 0}, {base, 0}};
        if (utimensat(dfd, name, lt, AT_SYMLINK_NOFOLLOW)) die("utimensat", name);
        atomic_fetch_add(&files_made, 1);
        continue;
      }
      uint64_t size = draw_size(&r);
      uint64_t content = ((uint64_t)1 << 63) | ((uint64_t)fi << 24) | j; /* unique */
      int variant = 0;
      if (size > 0 && unit(&r) < 0.15) {
        content = below(&r, POOL);
        size = pool_size(content);
        if (unit(&r) < 0.10) variant = 1 + (int)below(&r, 2);
        my_dups++;
      }
      int fd = openat(dfd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) die("create", name);
      if (size) {
        fill(buf, size, content);
        if (variant) buf[size >= (256 << 10) ? size / 2 : size - 1] ^= (char)(0x20 + variant);
        if (write(fd, buf, size) != (ssize_t)size) die("write", name);
        my_bytes += size;
      }
      struct timespec ts[2];
      ts[1].tv_sec = base + (int64_t)below(&r, 3 * 86400);
      ts[1].tv_nsec = (long)below(&r, 1000) * 1000000;
      if (ts[1].tv_sec > now_s) ts[1].tv_sec = now_s;
      ts[0] = ts[1];
      if (futimens(fd, ts)) die("futimens", name);
      close(fd);
      atomic_fetch_add(&files_made, 1);
    }
    close(dfd);
    atomic_fetch_add(&bytes_written, my_bytes);
    atomic_fetch_add(&dup_copies, my_dups);
  }
  free(buf);
  free(set.slot);
  return NULL;
}

static int by_order(const void* a, const void* b) {
  uint64_t x = ((const link_src_t*)a)->order, y = ((const link_src_t*)b)->order;
  return x < y ? -1 : x > y;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: make_big_tree DEST [FILES] [THREADS] [SEED]\n");
    return 2;
  }
  const char* dest = argv[1];
  uint64_t target = argc > 2 ? strtoull(argv[2], 0, 10) : 5000000;
  int threads = argc > 3 ? atoi(argv[3]) : 2;
  if (argc > 4) g_seed = strtoull(argv[4], 0, 10);
  if (threads < 1) threads = 1;
  /* A fixed "now" keeps the times of the tree the same on every machine and day. */
  now_s = 1767225600; /* 2026-01-01 */
  size_t dl = strlen(dest);
  while (dl > 1 && dest[dl - 1] == '/') dl--;
  char* root = strndup(dest, dl);

  plan(root, target);
  for (char* c = root + 1;; c++) { /* mkdir -p */
    if (*c && *c != '/') continue;
    char keep = *c;
    *c = 0;
    if (mkdir(root, 0755) && errno != EEXIST) die("mkdir", root);
    *c = keep;
    if (!keep) break;
  }
  for (uint32_t i = 1; i < nF; i++) {
    if (mkdir(F[i].path, 0755)) die("mkdir", F[i].path);
  }
  pthread_t t[64];
  if (threads > 64) threads = 64;
  for (int i = 0; i < threads; i++) pthread_create(&t[i], 0, worker, 0);
  for (int i = 0; i < threads; i++) pthread_join(t[i], 0);

  /* Hard links, in one order whatever the threads did: each to a folder drawn from its
   * source's hash, named after the source. */
  qsort(links, nlinks, sizeof *links, by_order);
  char src[8192], dst[8192];
  uint64_t made_links = 0;
  for (size_t i = 0; i < nlinks; i++) {
    rng_t r = {h3(8, links[i].order, 0)};
    uint32_t to;
    do to = (uint32_t)below(&r, nF);
    while (F[to].path_len + strlen(links[i].rel) + 40 > MAX_PATH_BYTES);
    snprintf(src, sizeof src, "%s/%s", F[links[i].folder].path, links[i].rel);
    snprintf(dst, sizeof dst, "%s/hl%zu-%s", F[to].path, i, links[i].rel);
    if (strlen(dst) - F[to].path_len - 1 > 255) dst[F[to].path_len + 1 + 255] = 0;
    if (link(src, dst)) die("link", dst);
    made_links++;
    atomic_fetch_add(&files_made, 1);
  }
  printf("tree %s: %u folders, %llu file entries (%llu hard links), %.2f GiB of content, %llu shared-content copies\n",
         root, nF, (unsigned long long)atomic_load(&files_made), (unsigned long long)made_links,
         (double)atomic_load(&bytes_written) / (1 << 30), (unsigned long long)atomic_load(&dup_copies));
  return 0;
}
