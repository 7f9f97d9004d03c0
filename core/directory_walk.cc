#include "core/directory_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "core/fingerprint_engine.h"
#include "core/name_pattern.h"
#include "core/stop_flag.h"

namespace varniskii {

namespace {

enum class Kind { kUnknown, kDirectory, kRegular, kOther };

struct Entry {
  std::string name;
  unsigned char type;  // d_type
  Kind kind = Kind::kUnknown;
};

// What an entry is, following links as the file system would: a link to a
// directory is walked, a link to a file is fingerprinted.
Kind kind_of(int dirfd, Entry& entry) {
  if (entry.kind != Kind::kUnknown) return entry.kind;
  switch (entry.type) {
    case DT_DIR: return entry.kind = Kind::kDirectory;
    case DT_REG: return entry.kind = Kind::kRegular;
    case DT_LNK:
    case DT_UNKNOWN: {
      struct stat st;
      if (::fstatat(dirfd, entry.name.c_str(), &st, 0) != 0)
        return entry.kind = Kind::kOther;
      if (S_ISDIR(st.st_mode)) return entry.kind = Kind::kDirectory;
      if (S_ISREG(st.st_mode)) return entry.kind = Kind::kRegular;
      return entry.kind = Kind::kOther;
    }
    default: return entry.kind = Kind::kOther;
  }
}

// Lists a directory's entries in file-system order; false if it cannot be.
bool list_directory(int fd, std::vector<Entry>& entries) {
  int listing_fd = ::dup(fd);
  if (listing_fd < 0) return false;
  DIR* dir = ::fdopendir(listing_fd);
  if (!dir) {
    ::close(listing_fd);
    return false;
  }
  while (const dirent* d = ::readdir(dir)) {
    std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), d->d_type});
  }
  ::closedir(dir);
  return true;
}

class Walker {
 public:
  Walker(const std::string& pattern, Host& host, FingerprintEngine& engine,
         WalkStats& stats)
      : pattern_(pattern), host_(host), engine_(engine), stats_(stats) {}

  void walk(int parent_fd, const std::string& open_name, std::string dir);

 private:
  bool on_walk_path(const struct stat& st) const;
  void unreadable(const std::string& dir, int err) {
    ++stats_.unreadable_directories;
    host_.unreadable_directory(dir, err);
  }
  void walk_files(const std::shared_ptr<const DirHandle>& handle,
                  const std::string& dir, std::vector<Entry>& entries,
                  bool& stopped);

  const std::string& pattern_;
  Host& host_;
  FingerprintEngine& engine_;
  WalkStats& stats_;
  std::vector<std::pair<dev_t, ino_t>> walk_path_;
};

bool Walker::on_walk_path(const struct stat& st) const {
  for (const auto& [dev, ino] : walk_path_)
    if (dev == st.st_dev && ino == st.st_ino) return true;
  return false;
}

void Walker::walk(int parent_fd, const std::string& open_name,
                  std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  if (walk_path_.size() >= kMaxWalkDepth) {
    unreadable(dir, ENAMETOOLONG);
    return;
  }
  host_.process_events();

  int fd = ::openat(parent_fd, open_name.c_str(),
                    O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    unreadable(dir, errno);
    return;
  }
  auto handle = std::make_shared<const DirHandle>(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    unreadable(dir, errno);
    return;
  }
  // A link back to a directory on the current path would never end.
  if (on_walk_path(st)) return;
  std::vector<Entry> entries;
  if (!list_directory(fd, entries)) {
    unreadable(dir, errno);
    return;
  }

  bool stopped = false;
  walk_files(handle, dir, entries, stopped);
  if (stopped) return;

  walk_path_.emplace_back(st.st_dev, st.st_ino);
  for (Entry& entry : entries) {
    if (kind_of(fd, entry) == Kind::kDirectory)
      walk(fd, entry.name, dir + entry.name);
  }
  walk_path_.pop_back();
}

void Walker::walk_files(const std::shared_ptr<const DirHandle>& handle,
                        const std::string& dir, std::vector<Entry>& entries,
                        bool& stopped) {
  for (Entry& entry : entries) {
    if (!name_matches(pattern_, entry.name)) continue;
    if (stop_requested()) {
      stopped = true;
      return;
    }
    const Kind kind = kind_of(handle->fd(), entry);
    if (kind == Kind::kDirectory) continue;
    host_.process_events();
    std::string path = dir + entry.name;
    host_.examining(path);
    ++stats_.entries;
    // FIFOs, sockets and devices are never opened: a FIFO would hang.
    if (kind != Kind::kRegular) continue;
    engine_.submit(handle, entry.name, std::move(path));
  }
}

}  // namespace

void Host::examining(const std::string& path) {
  set_status(kComputingPrefix + path);
}

void scan_directorycrc(const std::string& directory, const std::string& pattern,
                       std::vector<SignatureLine>& lines, Host& host,
                       const WalkOptions& options, WalkStats* stats) {
  WalkStats local;
  WalkStats& counts = stats ? *stats : local;
  const std::size_t before = lines.size();
  const std::uint64_t members_before = counts.archive.fingerprinted;
  {
    FingerprintEngine engine(options.jobs, host, lines,
                             options.archives ? &options.archive_limits : nullptr,
                             &counts.archive);
    Walker walker(pattern, host, engine, counts);
    walker.walk(AT_FDCWD, directory, directory);
    engine.finish();
  }
  counts.fingerprinted += lines.size() - before -
                          (counts.archive.fingerprinted - members_before);
}

}  // namespace varniskii
