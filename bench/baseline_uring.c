/* baseline_uring: the plain yardstick's work per file (baseline.c) done
 * through io_uring, as a floor for varniskii-cli's io_uring path.
 *
 *   baseline_uring [-j N] DIR
 *
 * Per directory: getdents64. Per batch of up to 64 dotted regular files of
 * one directory, two io_uring_enter calls: first, per file, STATX by name
 * and OPENAT into a registered ("direct") descriptor linked to a READ of
 * the first 4 KiB; then, after the headers are parsed here, a READ of up
 * to 8 KiB at the entry offset hard-linked to the CLOSE of the direct
 * descriptor. A slicing-by-8 CRC-32 over the entry bytes. Headers past the
 * first page are skipped, as in baseline.c. It prints what baseline.c
 * prints: a count and a checksum.
 *
 * With -j N > 1 the main thread walks and hands whole batches to N
 * threads, each with a ring of its own. */
#define _GNU_SOURCE
#include <liburing.h>
#include <pthread.h>
#include <stdio.h>

#include "baseline_common.h"

enum { BATCH = 64, QUEUE = 64 };

struct tally {
  _Alignas(64) uint64_t files;
  uint64_t sum;
};

struct batch {
  struct dir* dir;
  int count;
  const char* names[BATCH];
};

struct ring {
  struct io_uring ring;
  uint8_t buf[BATCH][ENTRY_BYTES];
  struct statx stx[BATCH];
  int res[BATCH][4]; /* statx, openat, first read, entry read */
  int64_t entry[BATCH];
  uint32_t last[BATCH];
};

enum { STATX_OP, OPEN_OP, PAGE_OP, ENTRY_OP, CLOSE_OP };

static void ring_init(struct ring* r) {
  struct io_uring_params p;
  memset(&p, 0, sizeof p);
  p.flags = IORING_SETUP_SUBMIT_ALL | IORING_SETUP_COOP_TASKRUN |
            IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
  int e = io_uring_queue_init_params(4 * BATCH, &r->ring, &p);
  if (e < 0 || io_uring_register_files_sparse(&r->ring, BATCH) < 0) {
    fprintf(stderr, "baseline_uring: no io_uring here (%s)\n", strerror(-e));
    exit(1);
  }
}

static void tag(struct io_uring_sqe* s, int i, int op) { s->user_data = (uint64_t)i << 3 | op; }

/* Submits, waits for n completions and records their results. */
static void run(struct ring* r, unsigned n) {
  io_uring_submit_and_wait(&r->ring, n);
  while (n) {
    struct io_uring_cqe* cqe;
    if (io_uring_wait_cqe(&r->ring, &cqe) < 0) continue;
    unsigned head, seen = 0;
    io_uring_for_each_cqe(&r->ring, head, cqe) {
      int op = cqe->user_data & 7;
      if (op != CLOSE_OP) r->res[cqe->user_data >> 3][op] = cqe->res;
      ++seen;
    }
    io_uring_cq_advance(&r->ring, seen);
    n -= seen;
  }
}

static void fingerprint_batch(struct ring* r, const struct batch* b, struct tally* t) {
  for (int i = 0; i < b->count; ++i) {
    struct io_uring_sqe* s = io_uring_get_sqe(&r->ring);
    io_uring_prep_statx(s, b->dir->fd, b->names[i], 0, STATX_TYPE | STATX_SIZE, &r->stx[i]);
    tag(s, i, STATX_OP);
    s = io_uring_get_sqe(&r->ring);
    io_uring_prep_openat_direct(s, b->dir->fd, b->names[i], O_RDONLY | O_NOCTTY | O_NONBLOCK, 0, i);
    s->flags |= IOSQE_IO_LINK;
    tag(s, i, OPEN_OP);
    s = io_uring_get_sqe(&r->ring);
    io_uring_prep_read(s, i, r->buf[i], PAGE, 0);
    s->flags |= IOSQE_FIXED_FILE;
    tag(s, i, PAGE_OP);
  }
  run(r, 3 * b->count);

  unsigned queued = 0;
  for (int i = 0; i < b->count; ++i) {
    if (r->res[i][OPEN_OP] < 0) continue;
    r->entry[i] = -1;
    const uint8_t* page = r->buf[i];
    int n = r->res[i][PAGE_OP];
    int64_t size = (int64_t)r->stx[i].stx_size;
    if (r->res[i][STATX_OP] == 0 && S_ISREG(r->stx[i].stx_mode) && size >= 300 && n >= 64 &&
        le16(page) == 0x5A4D) {
      uint32_t lfanew = le32(page + 60);
      if (n >= 248 + 40 && lfanew <= (uint32_t)n - 248 && le32(page + lfanew) == 0x00004550) {
        uint32_t sections = le16(page + lfanew + 6);
        const uint8_t* table = page + lfanew + 248;
        if (sections != 0 && sections <= ((uint32_t)n - lfanew - 248) / 40) {
          int64_t entry = rva_to_offset(table, sections, le32(page + lfanew + 40));
          if (entry >= 3 && entry <= size - 3) {
            const uint8_t* last = table + 40 * (sections - 1);
            r->last[i] = rva_to_offset(table, sections, le32(last + 12)) +
                         rva_to_offset(table, sections, le32(last + 8));
            r->entry[i] = entry;
            size_t want = size - entry < ENTRY_BYTES ? (size_t)(size - entry) : ENTRY_BYTES;
            struct io_uring_sqe* s = io_uring_get_sqe(&r->ring);
            io_uring_prep_read(s, i, r->buf[i], want, entry);
            s->flags |= IOSQE_FIXED_FILE | IOSQE_IO_HARDLINK;
            tag(s, i, ENTRY_OP);
            ++queued;
          }
        }
      }
    }
    struct io_uring_sqe* s = io_uring_get_sqe(&r->ring);
    io_uring_prep_close_direct(s, i);
    tag(s, i, CLOSE_OP);
    ++queued;
  }
  run(r, queued);

  for (int i = 0; i < b->count; ++i) {
    if (r->res[i][OPEN_OP] < 0 || r->entry[i] < 0 || r->res[i][ENTRY_OP] < 0) continue;
    t->files++;
    t->sum += (uint64_t)~crc32_update(0xFFFFFFFFu, r->buf[i], (size_t)r->res[i][ENTRY_OP]) +
              r->last[i];
  }
}

/* ---- handing batches to threads ---- */

static struct {
  pthread_mutex_t lock;
  pthread_cond_t not_empty, not_full;
  struct batch* ring[QUEUE];
  size_t head, count;
  int closing;
} q = {.lock = PTHREAD_MUTEX_INITIALIZER,
       .not_empty = PTHREAD_COND_INITIALIZER,
       .not_full = PTHREAD_COND_INITIALIZER};

static int threaded;
static struct ring* inline_ring;
static struct tally inline_tally;

static void submit(struct batch* b) {
  if (!threaded) {
    fingerprint_batch(inline_ring, b, &inline_tally);
    dir_release(b->dir);
    free(b);
    return;
  }
  pthread_mutex_lock(&q.lock);
  while (q.count == QUEUE) pthread_cond_wait(&q.not_full, &q.lock);
  q.ring[(q.head + q.count++) % QUEUE] = b;
  pthread_cond_signal(&q.not_empty);
  pthread_mutex_unlock(&q.lock);
}

static void* worker(void* arg) {
  struct tally* t = arg;
  struct ring* r = malloc(sizeof *r);
  if (!r) abort();
  ring_init(r);
  for (;;) {
    pthread_mutex_lock(&q.lock);
    while (q.count == 0 && !q.closing) pthread_cond_wait(&q.not_empty, &q.lock);
    if (q.count == 0) {
      pthread_mutex_unlock(&q.lock);
      break;
    }
    struct batch* b = q.ring[q.head];
    q.head = (q.head + 1) % QUEUE;
    q.count--;
    pthread_cond_signal(&q.not_full);
    pthread_mutex_unlock(&q.lock);
    fingerprint_batch(r, b, t);
    dir_release(b->dir);
    free(b);
  }
  io_uring_queue_exit(&r->ring);
  free(r);
  return NULL;
}

static void walk(int parent, const char* path) {
  int fd = openat(parent, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  struct dir* d = calloc(1, sizeof *d);
  if (!d) abort();
  d->fd = fd;
  atomic_init(&d->refs, 1);
  list_names(fd, d);
  /* Files first, in batches of one directory, then subdirectories. */
  struct batch* b = NULL;
  for (size_t at = 0; at < d->used; at += strlen(d->names + at + 1) + 2) {
    if (d->names[at] != DT_REG) continue;
    if (!b) {
      b = malloc(sizeof *b);
      if (!b) abort();
      b->dir = d;
      b->count = 0;
      atomic_fetch_add(&d->refs, 1);
    }
    b->names[b->count++] = d->names + at + 1;
    if (b->count == BATCH) submit(b), b = NULL;
  }
  if (b) submit(b);
  for (size_t at = 0; at < d->used; at += strlen(d->names + at + 1) + 2)
    if (d->names[at] == DT_DIR) walk(fd, d->names + at + 1);
  dir_release(d);
}

int main(int argc, char** argv) {
  int jobs;
  const char* root = parse_args(argc, argv, "baseline_uring", &jobs);
  if (!root) return 2;
  crc_init();

  struct tally total = {0, 0};
  if (jobs == 1) {
    inline_ring = malloc(sizeof *inline_ring);
    if (!inline_ring) abort();
    ring_init(inline_ring);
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
