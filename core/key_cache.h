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
#include <string_view>
#include <vector>

#include "core/archive_reader.h"
#include "core/archive_scan.h"
#include "core/file_bytes.h"
#include "core/file_outcome.h"
#include "core/file_stamps.h"
#include "core/zeroed_words.h"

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

  // Takes a cache file's bytes as the table; once, before anything else.
  // False (and only the records before the bad part kept) when they are
  // not a cache of this program, or are damaged or cut short somewhere;
  // *good_bytes then says how many leading bytes were sound.
  bool load(FileBytes bytes, std::size_t* good_bytes = nullptr);
  bool load(std::string bytes, std::size_t* good_bytes = nullptr) {
    return load(FileBytes(std::move(bytes)), good_bytes);
  }

  // The outcome recorded for the file with these stamps, its archive
  // members (with archives) named after path. False when there is none.
  bool find(const FileStamps& stamps, const ArchiveLimits* archives,
            const std::string& path, FileOutcome& outcome,
            ArchiveFindings& findings);

  // Whether a look-up of the file with this identity is worth its stamps:
  // false when no entry holds it, or when nothing was loaded. Then only
  // this scan's own records could answer, for a second name of a file it
  // read (a hard link), which is cheaper read again than a first scan's
  // every file looked up.
  bool may_hold(const FileIdentity& identity, bool archives) {
    return records_read_ > 0 &&
           (guess(identity, archives) >= 0 || look_up(identity, archives) >= 0);
  }

  // Records the outcome of the file with these stamps, read as path, if it
  // may be believed later (see above).
  void record(const FileStamps& stamps, const ArchiveLimits* archives,
              const std::string& path, const FileOutcome& outcome,
              const ArchiveFindings* findings);

  // Whether this scan added records (recorded, or refreshed by a hit).
  bool changed() const { return added_size_ > 0; }
  // Those records in the file's form, in the blocks they were added in,
  // or joined; a later one of the same file wins.
  std::vector<std::string_view> changed_blocks() const;
  std::string changed_records() const;
  // A whole cache file: header, then the latest record of every entry
  // seen within kCacheKeepDays.
  std::string compacted();
  // Whether a rewrite would shrink the file a good deal: many records
  // overwritten by later ones, or entries past their days.
  bool wants_compaction();
  // Takes over the changes of this table onto a fresher one read from
  // disk, so that a save keeps what another scan wrote meanwhile.
  void carry_changes_to(KeyCache& fresher) const;

  // Records in the file loaded, replaced ones included.
  std::size_t records() const { return static_cast<std::size_t>(records_read_); }
  std::size_t entries() {
    index_all();
    return entries_;
  }
  // The header every cache file begins with.
  static std::string header();

 private:
  // The table is the records themselves: those loaded, then those this
  // scan added, addressed as one run of bytes, with a hash index of each
  // file's latest record. Nothing is copied out of the records, so a
  // rescan holds little more than the file's bytes. Records are indexed
  // only when a look-up or a save needs them: a rescan of an unchanged
  // tree finds each file where the walk's order puts it, and a first scan
  // makes no look-up at all, its save appending the records as they are.
  std::string_view record_at(std::uint32_t offset) const;
  // Where size more bytes go at the end of added_, counted.
  char* room_for(std::size_t size);
  // Calls f(offset, record bytes) for each record of added_ from byte
  // from on.
  template <typename F>
  void each_added(std::uint64_t from, F f) const;
  // Indexes what is not yet: the loaded records at the first look-up
  // that needs them, then this scan's.
  void index_all();
  static std::uint32_t offset_in(std::uint64_t slot) {
    return static_cast<std::uint32_t>(slot) - 1;
  }
  // The index slot of the file with this identity: >= 0 where it is,
  // else -(the free slot) - 2.
  std::int64_t find_slot(const FileIdentity& identity, bool archives) const;
  // A loaded record of the file where the walk's order puts it: the one
  // after the one last found (a rescan walks in the order the records
  // were written) or that one itself (may_hold, then find, ask for the
  // same file), so that a rescan reads the records one after another and
  // never needs the index. -1 when neither is the file's; else it becomes
  // the one last found. Before the index is built it may be an older
  // record than the file's latest, as good for the stamps it holds.
  std::int64_t guess(const FileIdentity& identity, bool archives);
  // The offset of the file's latest record in the index as it stands,
  // or kNoRecord.
  std::uint64_t latest_indexed(const FileIdentity& identity,
                               bool archives) const;
  // The offset of the file's latest record by the index, or -1.
  std::int64_t look_up(const FileIdentity& identity, bool archives);
  // Gives the outcome of the record at offset if it holds these stamps
  // and was kept under these limits.
  bool take(std::uint32_t offset, const FileStamps& stamps,
            const ArchiveLimits* archives, const std::string& path,
            FileOutcome& outcome, ArchiveFindings& findings);
  // Indexes the record at offset as its file's latest.
  void index(std::uint32_t offset);
  // Whether an entry recorded on this day is past kCacheKeepDays.
  bool is_old(std::int64_t day) const { return today_ - day > kCacheKeepDays; }
  // Makes the index room for this many entries, half full at most.
  void reserve_slots(std::size_t entries);
  // Appends a record of these stamps and outcome bytes to added_, to be
  // indexed when needed; nothing when the table is full.
  void add(const FileStamps& stamps, bool archives, std::uint16_t day,
           std::string_view outcome);
  // Calls f(offset, record bytes) for each whole record in bytes, which
  // begin at offset base.
  template <typename F>
  static void each_record(std::string_view bytes, std::uint32_t base, F f);

  const std::int64_t scan_start_;
  const std::size_t header_size_;
  const std::uint16_t today_;
  // The file's header and its sound records, never written to.
  FileBytes loaded_;
  // This scan's records, in blocks of 2 MiB (or one record larger) that
  // are filled one after another and never move: one string grown by
  // doubling would be copied and faulted in anew at each step. They sit
  // on huge pages where the system allows. added_starts_ holds where each
  // block begins.
  struct Block {
    ZeroedWords memory;
    std::size_t used = 0;
    std::size_t capacity() const { return memory.size() * sizeof(std::uint64_t); }
    char* bytes() { return reinterpret_cast<char*>(memory.data()); }
    std::string_view view() const {
      return {reinterpret_cast<const char*>(memory.data()), used};
    }
  };
  std::vector<Block> added_;
  std::vector<std::uint64_t> added_starts_;
  std::uint64_t added_size_ = 0;
  std::uint64_t indexed_ = 0;  // bytes of added_ in the index
  // The index: a slot holds the low half of its file's hash above the
  // record's offset + 1, so that probes and growth rarely read a record;
  // 0 is empty.
  ZeroedWords slots_;
  std::size_t entries_ = 0;          // files indexed
  std::size_t old_ = 0;              // of them, past kCacheKeepDays
  std::uint64_t records_read_ = 0;   // records in the file loaded
  std::uint64_t records_added_ = 0;
  std::string scratch_;              // an outcome's bytes, being encoded
  static constexpr std::uint64_t kNoRecord = ~std::uint64_t{0};
  std::uint64_t last_found_ = kNoRecord;  // for guess
  // The last record guess found, and for which file, until the index
  // takes a later record of some file.
  std::uint64_t guessed_ = kNoRecord;
  FileIdentity guessed_identity_;
  bool guessed_archives_ = false;
  bool loaded_indexed_ = false;
};

}  // namespace varniskii
