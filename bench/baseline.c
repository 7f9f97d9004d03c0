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

#include "baseline_common.h"

enum { QUEUE = 4096 };

/* ---- one file ---- */

struct tally {
  _Alignas(64) uint64_t files; /* fingerprinted; own cache line per thread */
  uint64_t sum;   /* of CRCs and header values */
};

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

static void walk(int parent, const char* path) {
  int fd = openat(parent, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  struct dir* d = calloc(1, sizeof *d);
  if (!d) abort();
  d->fd = fd;
  atomic_init(&d->refs, 1);

  list_names(fd, d);
  /* Files first, then subdirectories, as the real walk does. */
  for (size_t at = 0; at < d->used; at += strlen(d->names + at + 1) + 2)
    if (d->names[at] == DT_REG) submit(d, d->names + at + 1);
  for (size_t at = 0; at < d->used; at += strlen(d->names + at + 1) + 2)
    if (d->names[at] == DT_DIR) walk(fd, d->names + at + 1);
  dir_release(d);
}

int main(int argc, char** argv) {
  int jobs;
  const char* root = parse_args(argc, argv, "baseline", &jobs);
  if (!root) return 2;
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
