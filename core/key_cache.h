// The key cache: each fingerprinted file's outcome (its key, or skipped,
// and with archives its members' lines under the limits in force) under
// its identity and change stamps, so that a rescan takes an unchanged
// file's outcome without opening it. A key depends only on the file's
// bytes, so nothing here depends on a database.
//
// An outcome is recorded only when it can be believed later: the file
// system keeps trusted times, neither of the file's times lies within
// kStampGranularity of the moment the scan began (a file changed in the
// same tick as it was looked at could change again without its stamps
// moving), and the stamps are those of the file read: the open file's own
// where the system gives them, else stamps looked up before the read that
// still hold after it. Outcomes of files or members that could not be
// read are never recorded: they are read again.
//
// On disk (KeyCacheFile): a header naming the format, the program and the
// key definition, then records, each with its length and CRC-32, appended
// by every scan and compacted now and then. A later record of the same
// file wins. A header of another kind means the whole file is ignored; a
// record that fails its check ends the reading (the rest is rebuilt).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/archive_reader.h"
#include "core/archive_scan.h"
#include "core/file_outcome.h"
#include "core/file_stamps.h"

namespace varniskii {

// Days an entry is kept after the last scan that saw its file: files of
// a tree that is gone, or that were replaced, fall out.
inline constexpr std::int64_t kCacheKeepDays = 60;
// A hit on an entry last recorded this many days ago writes it again, so
// that its age counts from the scans that still see it.
inline constexpr std::int64_t kCacheRefreshDays = 7;

class KeyCache {
 public:
  // An empty cache; scan_start is stamp_clock() before the walk began.
  explicit KeyCache(std::int64_t scan_start);
  ~KeyCache();
  KeyCache(const KeyCache&) = delete;
  KeyCache& operator=(const KeyCache&) = delete;

  // Reads a cache file's bytes into the table. False (and the table left
  // as it was before the bad part) when they are not a cache of this
  // program, or are damaged or cut short somewhere; *good_bytes then says
  // how many leading bytes were sound.
  bool load(const std::string& bytes, std::size_t* good_bytes = nullptr);

  // The outcome recorded for the file with these stamps, its archive
  // members (with archives) named after path. False when there is none.
  bool find(const FileStamps& stamps, const ArchiveLimits* archives,
            const std::string& path, FileOutcome& outcome,
            ArchiveFindings& findings);

  // Whether an entry for the file with this identity may exist; false
  // means a look-up of its stamps would surely miss.
  bool may_hold(const FileIdentity& identity, bool archives) const {
    return find_entry(identity, archives) >= 0;
  }

  // Records the outcome of the file with these stamps, read as path, if it
  // may be believed later (see above).
  void record(const FileStamps& stamps, const ArchiveLimits* archives,
              const std::string& path, const FileOutcome& outcome,
              const ArchiveFindings* findings);

  // The records of entries changed since load (recorded, or refreshed
  // by a hit), in the file's form.
  std::string changed_records() const;
  // A whole cache file: header, then every entry seen within
  // kCacheKeepDays.
  std::string compacted() const;
  // Whether a rewrite would shrink the file a good deal: many records
  // overwritten by later ones, or entries past their days.
  bool wants_compaction() const;
  // Takes over the changes of this table onto a fresher one read from
  // disk, so that a save keeps what another scan wrote meanwhile.
  void carry_changes_to(KeyCache& fresher) const;

  std::size_t entries() const { return entries_.size(); }
  // The header every cache file begins with.
  static std::string header();

 private:
  struct Entry {
    FileIdentity identity;
    std::int64_t size = 0;
    std::int64_t mtime = 0;
    std::int64_t ctime = 0;
    std::uint32_t outcome_at = 0;    // in outcomes_
    std::uint32_t outcome_size = 0;
    std::uint16_t day = 0;           // recorded or refreshed, days since 1970
    bool archives = false;
    bool changed = false;
  };

  std::int64_t find_slot(const FileIdentity& identity, bool archives) const;
  // The index in entries_ of the file with this identity, or -1. Tries the
  // entry last found and the one after it first: a rescan walks in the
  // order the entries were recorded, so it reads them one after another
  // instead of at random through the hash table.
  std::int64_t find_entry(const FileIdentity& identity, bool archives) const;
  void put(const Entry& entry, const std::string& outcome);
  void grow();
  // Appends entry's record to out, building its payload in scratch.
  void append_record(std::string& out, const Entry& entry,
                     std::string& scratch) const;
  // The records of the entries keep() picks, in one string sized once.
  template <typename Keep>
  std::string records(std::string out, Keep keep) const;

  const std::int64_t scan_start_;
  const std::uint16_t today_;
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;  // entry index + 1; 0 is empty
  std::string outcomes_;              // encoded outcomes, end to end
  std::uint64_t records_read_ = 0;    // records in the file loaded
  mutable std::size_t last_found_ = 0;  // in entries_, for find_entry
};

}  // namespace varniskii
