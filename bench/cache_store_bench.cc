// Where the key cache keeps its entries: the append-only log of our own
// (KeyCache, as sign and scan use it) against SQLite, on the work a scan
// does with them. A first scan stores every file's entry; a rescan loads
// the store and looks every file up; a scan after a few changes adds
// those. Prints milliseconds, the store's bytes per entry, and SQLite's
// times as ratios of the log's.
//
//   cache_store_bench [ENTRIES] [FOLDER]
#include <fcntl.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/file_io.h"
#include "core/file_stamps.h"
#include "core/key_cache.h"

using namespace varniskii;

namespace {

// One made-up file as both stores receive it: the stamps they look it up by and the key they must
// give back.
struct Item {
  FileStamps stamps;
  std::string key;
};

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now() - start).count();
}

// The fixed seed makes the identities, sizes and keys follow the same random sequence on each run;
// the times hang on the clock read here.
std::vector<Item> make_items(std::size_t n) {
  std::mt19937_64 random(42);
  std::vector<Item> items(n);
  const std::int64_t now = stamp_clock();
  for (std::size_t i = 0; i < n; ++i) {
    Item& it = items[i];
    // Steps of 7 with a jitter of at most 4 keep the indexes distinct: item 0 ends at 1,000,004
    // and item 1 starts at 1,000,007. Duplicates would overwrite each other in the SQLite table,
    // whose primary key is this identity, and lower the hit count.
    it.stamps.identity = {2049, 1'000'000 + i * 7 + random() % 5, 0};
    it.stamps.size = 300 + static_cast<std::int64_t>(random() % 3'000'000);
    // Nanoseconds: from 1 to 900 whole days back, less a fraction of a second, so every file is at
    // least a day older than the clock.
    it.stamps.mtime = now - 86400LL * 1'000'000'000 * (1 + random() % 900) -
                      static_cast<std::int64_t>(random() % 1'000'000'000);
    it.stamps.ctime = it.stamps.mtime + static_cast<std::int64_t>(random() % 1'000'000);
    it.stamps.trusted = true;
    // The longest key has 3 + 6 + 7 + 7 + 7 + 8 = 38 characters, so nothing is cut off.
    char key[96];
    std::snprintf(key, sizeof key, "%u%u%u%u%d%08X",
                  static_cast<unsigned>(64 + random() % 300),
                  static_cast<unsigned>(1024 + random() % 200000),
                  static_cast<unsigned>(random() % 3'000'000),
                  static_cast<unsigned>(random() % 3'000'000),
                  static_cast<int>(it.stamps.size),
                  static_cast<unsigned>(random()));
    it.key = key;
  }
  return items;
}

// Stepping an insert ends in SQLITE_DONE and a query may give SQLITE_ROW, so both count as success
// beside SQLITE_OK; anything else ends the benchmark.
void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
}

// Times are in milliseconds. The size is taken after the first store, before the changes are
// added.
struct Figures {
  double store = 0, load_and_lookup = 0, add_changes = 0;
  double bytes_per_entry = 0;
};

// Each phase builds its own KeyCache in a block that closes before the clock is read, so the
// cache's destruction is timed too and nothing carries over in memory.
Figures log_store(const std::vector<Item>& items, const std::string& path) {
  Figures f;
  const std::int64_t start_clock = stamp_clock();
  auto t = std::chrono::steady_clock::now();
  {
    KeyCache cache(start_clock);
    for (const Item& it : items)
      cache.record(it.stamps, nullptr, "/t/x.exe", FileOutcome::admitted(it.key),
                   nullptr);
    // The header goes in once, here; the later append writes bare records behind it.
    replace_file(KeyCache::header() + cache.changed_records(), path);
  }
  f.store = ms_since(t);
  f.bytes_per_entry =
      static_cast<double>(std::filesystem::file_size(path)) / items.size();
  t = std::chrono::steady_clock::now();
  std::size_t hits = 0;
  {
    Fd fd;
    open_input(path, fd);
    // Declared before the cache, so the bytes outlive it.
    std::string bytes(std::filesystem::file_size(path), '\0');
    read_at(fd.get(), bytes.data(), bytes.size(), 0);
    KeyCache cache(start_clock);
    cache.load(bytes);
    for (const Item& it : items) {
      FileOutcome outcome;
      ArchiveFindings findings;
      // A hit needs the right key as well as a found entry; a shortfall is reported below but
      // doesn't stop the run.
      hits += cache.find(it.stamps, nullptr, "/t/x.exe", outcome, findings) &&
              outcome.key == it.key;
    }
  }
  f.load_and_lookup = ms_since(t);
  if (hits != items.size()) std::fprintf(stderr, "log: %zu hits\n", hits);
  // One file in a hundred changed: appended at the end.
  t = std::chrono::steady_clock::now();
  {
    // Starts empty and never loads the store, so only the changed entries are written: 1,000 of
    // 100,000.
    KeyCache cache(start_clock);
    for (std::size_t i = 0; i < items.size(); i += 100) {
      FileStamps s = items[i].stamps;
      s.mtime += 1;
      cache.record(s, nullptr, "/t/x.exe", FileOutcome::admitted(items[i].key),
                   nullptr);
    }
    const std::string records = cache.changed_records();
    Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND));
    write_all(fd.get(), records.data(), records.size());
  }
  f.add_changes = ms_since(t);
  return f;
}

Figures sqlite_store(const std::vector<Item>& items, const std::string& path) {
  Figures f;
  // CREATE TABLE would fail on a database left from an earlier run.
  std::filesystem::remove(path);
  auto t = std::chrono::steady_clock::now();
  sqlite3* db;
  check(sqlite3_open(path.c_str(), &db), db);
  // WITHOUT ROWID keeps the rows in the primary key's own tree, so a lookup by dev and ino takes
  // one search instead of two.
  const char* schema =
      "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
      "CREATE TABLE k(dev INTEGER, ino INTEGER, size INTEGER, mtime INTEGER,"
      " ctime INTEGER, day INTEGER, key TEXT, PRIMARY KEY(dev, ino)) WITHOUT ROWID;";
  check(sqlite3_exec(db, schema, nullptr, nullptr, nullptr), db);
  // Writes every step-th item in one transaction, so the commit is paid once, not per row. The
  // first store uses (1, 0); the changes use (100, 1), which replace existing rows where the log
  // grows.
  auto put_all = [&](std::size_t step, std::int64_t shift) {
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* put;
    check(sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO k VALUES(?,?,?,?,?,?,?)",
                             -1, &put, nullptr), db);
    for (std::size_t i = 0; i < items.size(); i += step) {
      const Item& it = items[i];
      sqlite3_bind_int64(put, 1, static_cast<sqlite3_int64>(it.stamps.identity.volume));
      sqlite3_bind_int64(put, 2, static_cast<sqlite3_int64>(it.stamps.identity.index));
      sqlite3_bind_int64(put, 3, it.stamps.size);
      sqlite3_bind_int64(put, 4, it.stamps.mtime + shift);
      sqlite3_bind_int64(put, 5, it.stamps.ctime);
      sqlite3_bind_int64(put, 6, 20000);
      // SQLITE_STATIC makes SQLite use the key's bytes in place, which holds because items
      // outlives the statement.
      sqlite3_bind_text(put, 7, it.key.data(), static_cast<int>(it.key.size()),
                        SQLITE_STATIC);
      check(sqlite3_step(put), db);
      // A statement must be reset before its parameters can be bound again.
      sqlite3_reset(put);
    }
    sqlite3_finalize(put);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  };
  put_all(1, 0);
  // Closing the last connection normally folds the write-ahead log into the database, so it
  // belongs to the timed work and comes before the size is measured.
  sqlite3_close(db);
  f.store = ms_since(t);
  std::uintmax_t bytes = std::filesystem::file_size(path);
  if (std::filesystem::exists(path + "-wal")) bytes += std::filesystem::file_size(path + "-wal");
  f.bytes_per_entry = static_cast<double>(bytes) / items.size();

  // A lookup a file, as the walk meets them.
  t = std::chrono::steady_clock::now();
  check(sqlite3_open(path.c_str(), &db), db);
  sqlite3_stmt* get;
  check(sqlite3_prepare_v2(db, "SELECT size, mtime, ctime, key FROM k WHERE dev=? AND ino=?",
                           -1, &get, nullptr), db);
  std::size_t hits = 0;
  for (const Item& it : items) {
    sqlite3_bind_int64(get, 1, static_cast<sqlite3_int64>(it.stamps.identity.volume));
    sqlite3_bind_int64(get, 2, static_cast<sqlite3_int64>(it.stamps.identity.index));
    // The query matches identity alone, so the stamps are compared here. The text pointer is valid
    // only until the reset below.
    if (sqlite3_step(get) == SQLITE_ROW && sqlite3_column_int64(get, 0) == it.stamps.size &&
        sqlite3_column_int64(get, 1) == it.stamps.mtime &&
        sqlite3_column_int64(get, 2) == it.stamps.ctime &&
        reinterpret_cast<const char*>(sqlite3_column_text(get, 3)) == it.key)
      ++hits;
    sqlite3_reset(get);
  }
  sqlite3_finalize(get);
  f.load_and_lookup = ms_since(t);
  if (hits != items.size()) std::fprintf(stderr, "sqlite: %zu hits\n", hits);
  t = std::chrono::steady_clock::now();
  put_all(100, 1);
  // This connection was opened in the lookup phase, so the changes pay for its closing but not its
  // opening.
  sqlite3_close(db);
  f.add_changes = ms_since(t);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  const std::string folder = argc > 2 ? argv[2] : ".";
  // Both stores get the same items, so the ratios compare like with like; above 1 the log is
  // quicker or smaller.
  const std::vector<Item> items = make_items(n);
  const Figures log = log_store(items, folder + "/store.log");
  const Figures sql = sqlite_store(items, folder + "/store.sqlite");
  std::printf("%zu entries            log      sqlite   sqlite/log\n", n);
  std::printf("first scan: store    %7.1f ms %7.1f ms %6.2fx\n", log.store, sql.store,
              sql.store / log.store);
  std::printf("rescan: load+lookup  %7.1f ms %7.1f ms %6.2fx\n", log.load_and_lookup,
              sql.load_and_lookup, sql.load_and_lookup / log.load_and_lookup);
  std::printf("1%% changed: add      %7.1f ms %7.1f ms %6.2fx\n", log.add_changes,
              sql.add_changes, sql.add_changes / log.add_changes);
  std::printf("bytes per entry      %7.1f    %7.1f    %6.2fx\n", log.bytes_per_entry,
              sql.bytes_per_entry, sql.bytes_per_entry / log.bytes_per_entry);
  std::filesystem::remove(folder + "/store.log");
  std::filesystem::remove(folder + "/store.sqlite");
  // SQLite usually deletes these two side files itself on closing; removing a missing file is no
  // error.
  std::filesystem::remove(folder + "/store.sqlite-wal");
  std::filesystem::remove(folder + "/store.sqlite-shm");
}
