/* baseline: the least work any fingerprinting of a tree must do, as a
 * yardstick for varniskii-cli.
 *
 *   baseline [-j N] DIR
 *
 * Per directory: getdents64 on a descriptor. Per dotted regular file:
 * openat relative to the directory, fstat, one pread of the first 4 KiB
 * (DOS header, PE header, section table), one pread of up to 8 KiB at the
 * entry offset, a slicing-by-8 CRC-32 over it, close. Headers that do not
 * fit in the first page are skipped rather than read: the yardstick may
 * only be cheaper than the real thing. No key text, no paths, no output
 * but a count and a checksum over all CRCs, so none of the work can be
 * optimised away.
 *
 * With -j N > 1 the main thread walks and N worker threads take files from
 * a shared queue; the order files are done in is not kept. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

enum { PAGE = 4096, ENTRY_BYTES = 8192, QUEUE = 4096 };

/* ---- CRC-32 (reflected 0xEDB88320), slicing by 8 ---- */

static uint32_t crc_table[8][256];

static void crc_init(void) {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crc_table[0][i] = c;
  }
  for (int s = 1; s < 8; ++s)
    for (int i = 0; i < 256; ++i)
      crc_table[s][i] = (crc_table[s - 1][i] >> 8) ^ crc_table[0][crc_table[s - 1][i] & 0xFF];
}

static uint32_t le16(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
static uint32_t le32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static uint32_t crc32_update(uint32_t v, const uint8_t* p, size_t n) {
  while (n >= 8) {
    uint32_t lo = le32(p) ^ v, hi = le32(p + 4);
    v = crc_table[7][lo & 0xFF] ^ crc_table[6][(lo >> 8) & 0xFF] ^
        crc_table[5][(lo >> 16) & 0xFF] ^ crc_table[4][lo >> 24] ^
        crc_table[3][hi & 0xFF] ^ crc_table[2][(hi >> 8) & 0xFF] ^
        crc_table[1][(hi >> 16) & 0xFF] ^ crc_table[0][hi >> 24];
    p += 8;
    n -= 8;
  }
  while (n--) v = crc_table[0][(v ^ *p++) & 0xFF] ^ (v >> 8);
  return v;
}

/* ---- one file ---- */

struct tally {
  _Alignas(64) uint64_t files; /* fingerprinted; own cache line per thread */
  uint64_t sum;   /* of CRCs and header values */
};

static uint32_t rva_to_offset(const uint8_t* table, uint32_t sections, uint32_t a) {
  for (uint32_t i = 0; i < sections; ++i, table += 40) {
    uint32_t va = le32(table + 12), raw = le32(table + 16);
    if (va <= a && a < va + raw) a = a - va + le32(table + 20);
  }
  return a;
}

static void fingerprint(int dirfd, const char* name, uint8_t* page, uint8_t* buf,
                        struct tally* t) {
  int fd = openat(dirfd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 300) goto done;
  ssize_t n = pread(fd, page, PAGE, 0);
  if (n < 64 || le16(page) != 0x5A4D) goto done;
  uint32_t lfanew = le32(page + 60);
  if (n < 248 + 40 || lfanew > (uint32_t)n - 248 || le32(page + lfanew) != 0x00004550)
    goto done;
  uint32_t sections = le16(page + lfanew + 6);
  const uint8_t* table = page + lfanew + 248;
  if (sections == 0 || sections > ((uint32_t)n - lfanew - 248) / 40) goto done;
  int64_t entry = rva_to_offset(table, sections, le32(page + lfanew + 40));
  if (entry < 3 || entry > st.st_size - 3) goto done;
  const uint8_t* last = table + 40 * (sections - 1);
  uint32_t last_offset = rva_to_offset(table, sections, le32(last + 12));
  uint32_t last_size = rva_to_offset(table, sections, le32(last + 8));
  size_t want = st.st_size - entry < ENTRY_BYTES ? (size_t)(st.st_size - entry) : ENTRY_BYTES;
  n = pread(fd, buf, want, entry);
  if (n < 0) goto done;
  t->files++;
  t->sum += (uint64_t)~crc32_update(0xFFFFFFFFu, buf, (size_t)n) + last_offset + last_size;
done:
  close(fd);
}

/* ---- the walk ---- */

/* An open directory and the names read from it; freed when the walk and
 * every queued file of it are done with it. */
struct dir {
  int fd;
  atomic_int refs;
  char* names;
  size_t used, cap;
};

static void dir_release(struct dir* d) {
  if (atomic_fetch_sub(&d->refs, 1) == 1) {
    close(d->fd);
    free(d->names);
    free(d);
  }
}

struct item {
  struct dir* dir;
  const char* name;
};

/* The file queue of the threaded mode: a bounded ring under one mutex. */
static struct {
  pthread_mutex_t lock;
  pthread_cond_t not_empty, not_full;
  struct item ring[QUEUE];
  size_t head, count;
  int idle; /* workers waiting for files */
  int closing;
} q = {.lock = PTHREAD_MUTEX_INITIALIZER,
       .not_empty = PTHREAD_COND_INITIALIZER,
       .not_full = PTHREAD_COND_INITIALIZER};

static int threaded;
static uint8_t inline_page[PAGE], inline_buf[ENTRY_BYTES];
static struct tally inline_tally;

static void submit(struct dir* d, const char* name) {
  if (!threaded) {
    fingerprint(d->fd, name, inline_page, inline_buf, &inline_tally);
    return;
  }
  atomic_fetch_add(&d->refs, 1);
  pthread_mutex_lock(&q.lock);
  if (q.count == QUEUE)
    while (q.count > QUEUE / 2) pthread_cond_wait(&q.not_full, &q.lock);
  q.ring[(q.head + q.count++) % QUEUE] = (struct item){d, name};
  if (q.idle) pthread_cond_signal(&q.not_empty);
  pthread_mutex_unlock(&q.lock);
}

static void* worker(void* arg) {
  struct tally* t = arg;
  static _Thread_local uint8_t page[PAGE], buf[ENTRY_BYTES];
  for (;;) {
    pthread_mutex_lock(&q.lock);
    while (q.count == 0 && !q.closing) {
      q.idle++;
      pthread_cond_wait(&q.not_empty, &q.lock);
      q.idle--;
    }
    if (q.count == 0) {
      pthread_mutex_unlock(&q.lock);
      return NULL;
    }
    struct item it = q.ring[q.head];
    q.head = (q.head + 1) % QUEUE;
    /* The walk, once blocked on a full queue, is woken at half: once per
     * many files rather than for each. */
    if (--q.count == QUEUE / 2) pthread_cond_signal(&q.not_full);
    pthread_mutex_unlock(&q.lock);
    fingerprint(it.dir->fd, it.name, page, buf, t);
    dir_release(it.dir);
  }
}

struct linux_dirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

static void add_name(struct dir* d, const char* name, unsigned char type) {
  size_t len = strlen(name) + 2; /* type byte, name, NUL */
  if (d->used + len > d->cap) {
    d->cap = (d->used + len) * 2;
    d->names = realloc(d->names, d->cap);
    if (!d->names) abort();
  }
  d->names[d->used] = (char)type;
  memcpy(d->names + d->used + 1, name, len - 1);
  d->used += len;
}

static void walk(int parent, const char* path) {
  int fd = openat(parent, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  struct dir* d = calloc(1, sizeof *d);
  if (!d) abort();
  d->fd = fd;
  atomic_init(&d->refs, 1);

  char buf[32768];
  long n;
  while ((n = syscall(SYS_getdents64, fd, buf, sizeof buf)) > 0) {
    for (long off = 0; off < n;) {
      struct linux_dirent64* e = (struct linux_dirent64*)(buf + off);
      off += e->d_reclen;
      const char* name = e->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      unsigned char type = e->d_type;
      if (type == DT_UNKNOWN || type == DT_LNK) {
        struct stat st;
        if (fstatat(fd, name, &st, 0) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
      }
      if (type == DT_DIR || (type == DT_REG && strchr(name, '.'))) add_name(d, name, type);
    }
  }
  /* Files first, then subdirectories, as the real walk does. */
  for (size_t at = 0; at < d->used; at += strlen(d->names + at + 1) + 2)
    if (d->names[at] == DT_REG) submit(d, d->names + at + 1);
  for (size_t at = 0; at < d->used; at += strlen(d->names + at + 1) + 2)
    if (d->names[at] == DT_DIR) walk(fd, d->names + at + 1);
  dir_release(d);
}

int main(int argc, char** argv) {
  int jobs = 1;
  const char* root = NULL;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-j") == 0 && i + 1 < argc)
      jobs = atoi(argv[++i]);
    else if (!root && argv[i][0] != '-')
      root = argv[i];
    else
      root = NULL, i = argc;
  }
  if (!root || jobs < 1 || jobs > 256) {
    fprintf(stderr, "usage: baseline [-j N] DIR\n");
    return 2;
  }
  crc_init();

  struct tally total = {0, 0};
  if (jobs == 1) {
    walk(AT_FDCWD, root);
    total = inline_tally;
  } else {
    threaded = 1;
    pthread_t threads[256];
    struct tally tallies[256];
    memset(tallies, 0, sizeof tallies);
    for (int i = 0; i < jobs; ++i) pthread_create(&threads[i], NULL, worker, &tallies[i]);
    walk(AT_FDCWD, root);
    pthread_mutex_lock(&q.lock);
    q.closing = 1;
    pthread_cond_broadcast(&q.not_empty);
    pthread_mutex_unlock(&q.lock);
    for (int i = 0; i < jobs; ++i) {
      pthread_join(threads[i], NULL);
      total.files += tallies[i].files;
      total.sum += tallies[i].sum;
    }
  }
  printf("%llu files fingerprinted, checksum %016llx\n", (unsigned long long)total.files,
         (unsigned long long)total.sum);
  return 0;
}
