/* Shared by the plain and the io_uring yardsticks: CRC-32, little-endian
 * reads, the RVA mapping and a directory's dotted files and subdirectories
 * as getdents64 lists them. */
#ifndef VARNISKII_BENCH_BASELINE_COMMON_H
#define VARNISKII_BENCH_BASELINE_COMMON_H

#include <dirent.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

enum { PAGE = 4096, ENTRY_BYTES = 8192 };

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

static uint32_t rva_to_offset(const uint8_t* table, uint32_t sections, uint32_t a) {
  for (uint32_t i = 0; i < sections; ++i, table += 40) {
    uint32_t va = le32(table + 12), raw = le32(table + 16);
    if (va <= a && a < va + raw) a = a - va + le32(table + 20);
  }
  return a;
}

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

/* Reads the directory's names into d: dotted regular files and
 * subdirectories, links resolved. */
static void list_names(int fd, struct dir* d) {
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
}

/* "[-j N] DIR": the folder, or NULL after printing the usage. */
static const char* parse_args(int argc, char** argv, const char* program,
                              int* jobs) {
  const char* root = NULL;
  *jobs = 1;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-j") == 0 && i + 1 < argc)
      *jobs = atoi(argv[++i]);
    else if (!root && argv[i][0] != '-')
      root = argv[i];
    else
      root = NULL, i = argc;
  }
  if (!root || *jobs < 1 || *jobs > 256) {
    fprintf(stderr, "usage: %s [-j N] DIR\n", program);
    return NULL;
  }
  return root;
}

#endif
