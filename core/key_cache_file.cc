#include "core/key_cache_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "core/file_io.h"

namespace varniskii {

namespace {

// Creates the folders of path that are missing, each for the user alone.
int make_folders_of(const std::string& path);

// Holds the lock file beside a cache for as long as it lives.
class SaveLock {
 public:
  explicit SaveLock(const std::string& cache_path);
  ~SaveLock();
  SaveLock(const SaveLock&) = delete;
  SaveLock& operator=(const SaveLock&) = delete;
  int error() const { return error_; }

 private:
  int error_ = 0;
  std::intptr_t handle_ = -1;
};

}  // namespace

}  // namespace varniskii

#ifdef _WIN32
#include "core/key_cache_file_win32.inc"
#else
#include "core/key_cache_file_posix.inc"
#endif

namespace varniskii {

KeyCacheFile::KeyCacheFile(std::string path, std::int64_t scan_start)
    : path_(std::move(path)),
      scan_start_(scan_start),
      cache_(std::make_unique<KeyCache>(scan_start)) {
  FileBytes bytes;
  if (read(path_, bytes, version_) != 0) {
    version_ = {};
    return;
  }
  sound_ = cache_->load(std::move(bytes));
}

int KeyCacheFile::save() {
  // A scan that added nothing leaves a sound file as it is: it grew
  // nothing, and entries past their days go at the next save that writes
  // (a rescan writes at least each week, refreshing what it finds).
  if (!cache_->changed() && sound_) return 0;
  if (const int err = make_folders_of(path_)) return err;
  SaveLock lock(path_);
  if (lock.error()) return lock.error();
  FileBytes bytes;
  Version now;
  if (const int err = read(path_, bytes, now)) return err;
  bool sound = sound_;
  if (!(now == version_)) {
    // Another scan wrote meanwhile: build on what is there now.
    auto fresher = std::make_unique<KeyCache>(scan_start_);
    sound = fresher->load(std::move(bytes));
    cache_->carry_changes_to(*fresher);
    cache_ = std::move(fresher);
  }
  if (sound && !cache_->wants_compaction()) {
    const std::string head = now.size <= 0 ? KeyCache::header() : "";
    if (const int err = append(head, cache_->changed_blocks(), now))
      return err;
  } else if (const int err = replace_file(cache_->compacted(), path_)) {
    return err;
  }
  return 0;
}

}  // namespace varniskii
