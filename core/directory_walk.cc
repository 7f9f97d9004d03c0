#include "core/directory_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>
#include <utility>

#include "core/descriptor_budget.h"
#include "core/file_io.h"
#include "core/fingerprint_engine.h"
#include "core/name_pattern.h"
#include "core/stop_flag.h"
#include "core/uring_fingerprint.h"

namespace varniskii {

namespace {

enum class Kind {
  kDirectory,
  kRegular,
  kDirectoryLink,  // never followed below the chosen folder
  kOther,          // FIFOs, sockets, devices, dangling links: never opened
  kUnknown,        // could not be statted: opening it says why
};

struct Entry {
  std::string name;
  Kind kind;
};

Kind kind_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return Kind::kDirectory;
  if (S_ISREG(mode)) return Kind::kRegular;
  return Kind::kOther;
}

// What an entry is. A link to a file counts as the file; a link to a
// directory is only named as one.
Kind kind_of(int dirfd, const char* name, unsigned char type) {
  struct stat st;
  switch (type) {
    case DT_DIR: return Kind::kDirectory;
    case DT_REG: return Kind::kRegular;
    case DT_UNKNOWN:
      if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Kind::kOther : Kind::kUnknown;
      if (!S_ISLNK(st.st_mode)) return kind_of_mode(st.st_mode);
      [[fallthrough]];
    case DT_LNK:
      // A dangling link or a loop of links is no file.
      if (::fstatat(dirfd, name, &st, 0) != 0) return Kind::kOther;
      return S_ISDIR(st.st_mode) ? Kind::kDirectoryLink
                                 : kind_of_mode(st.st_mode);
    default: return Kind::kOther;
  }
}

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Lists a directory's entries in file-system order, each with its kind,
// while the directory is open. Returns 0, or the errno of a failed listing;
// the entries read before a failure are kept.
int list_directory(int fd, std::vector<Entry>& entries) {
  Fd listing(::dup(fd));
  if (!listing.ok()) return errno;
  std::unique_ptr<DIR, CloseDir> dir(::fdopendir(listing.get()));
  if (!dir) return errno;
  listing.release();
  for (;;) {
    errno = 0;
    const dirent* d = ::readdir(dir.get());
    if (!d) return errno;
    const std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), kind_of(fd, d->d_name, d->d_type)});
  }
}

// One directory on the walk's current path. Its descriptor may be closed
// to keep the walk within its budget and opened again when needed.
struct Level {
  std::string name;  // as opened from the level above
  dev_t dev;
  ino_t ino;
  std::shared_ptr<const Fd> handle;  // null while closed
};

class Walker {
 public:
  Walker(const std::string& pattern, Host& host, FingerprintEngine& engine,
         WalkStats& stats, std::size_t open_levels)
      : pattern_(pattern),
        host_(host),
        engine_(engine),
        stats_(stats),
        most_open_levels_(std::max<std::size_t>(2, open_levels)) {}

  void walk(int parent_fd, const std::string& open_name, std::string dir);

 private:
  bool on_walk_path(const struct stat& st) const;
  void unreadable(const std::string& dir, int err) {
    ++stats_.unreadable_directories;
    host_.unreadable_directory(dir, err);
  }
  void walk_files(const std::string& dir, std::vector<Entry>& entries,
                  bool& stopped);
  void walk_subdirectories(const std::string& dir,
                           const std::vector<Entry>& entries);
  void push_level(std::string name, const struct stat& st, Fd fd);
  void pop_level();
  void close_shallow_levels();
  int reopen_top();

  const std::string& pattern_;
  Host& host_;
  FingerprintEngine& engine_;
  WalkStats& stats_;
  std::vector<Level> levels_;
  std::size_t open_levels_ = 0;
  const std::size_t most_open_levels_;
};

bool Walker::on_walk_path(const struct stat& st) const {
  for (const Level& level : levels_)
    if (level.dev == st.st_dev && level.ino == st.st_ino) return true;
  return false;
}

void Walker::walk(int parent_fd, const std::string& open_name,
                  std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  if (levels_.size() >= kMaxWalkDepth) {
    unreadable(dir, ENAMETOOLONG);
    return;
  }
  host_.process_events();
  engine_.make_room_for_directory();

  // The chosen folder may be a link; nothing below it is followed, even
  // if a directory was swapped for a link after it was listed.
  const int follow = levels_.empty() ? 0 : O_NOFOLLOW;
  Fd fd(::openat(parent_fd, open_name.c_str(),
                 O_RDONLY | O_DIRECTORY | O_CLOEXEC | follow));
  struct stat st;
  if (!fd.ok() || ::fstat(fd.get(), &st) != 0) {
    unreadable(dir, errno);
    return;
  }
  // A directory on the current path again (a bind mount, or the chosen
  // folder reached through itself) would never end.
  if (on_walk_path(st)) return;
  std::vector<Entry> entries;
  if (const int err = list_directory(fd.get(), entries)) unreadable(dir, err);
  push_level(open_name, st, std::move(fd));

  bool stopped = false;
  walk_files(dir, entries, stopped);
  if (!stopped) walk_subdirectories(dir, entries);
  pop_level();
}

void Walker::walk_files(const std::string& dir, std::vector<Entry>& entries,
                        bool& stopped) {
  const std::shared_ptr<const Fd> handle = levels_.back().handle;
  for (Entry& entry : entries) {
    if (!name_matches(pattern_, entry.name)) continue;
    if (stop_requested()) {
      stopped = true;
      return;
    }
    if (entry.kind == Kind::kDirectory || entry.kind == Kind::kDirectoryLink)
      continue;
    host_.process_events();
    std::string path = dir + entry.name;
    host_.examining(path);
    ++stats_.entries;
    // FIFOs, sockets and devices are never opened: a FIFO would hang.
    if (entry.kind == Kind::kOther) continue;
    engine_.submit(handle, entry.name, std::move(path));
  }
}

void Walker::walk_subdirectories(const std::string& dir,
                                 const std::vector<Entry>& entries) {
  for (const Entry& entry : entries) {
    if (entry.kind == Kind::kDirectoryLink) ++stats_.links_not_followed;
    if (entry.kind != Kind::kDirectory) continue;
    if (const int err = reopen_top()) {
      // Moved or removed while the walk was below it: the rest of it
      // cannot be reached.
      unreadable(dir, err);
      return;
    }
    walk(levels_.back().handle->get(), entry.name, dir + entry.name);
  }
}

void Walker::push_level(std::string name, const struct stat& st, Fd fd) {
  levels_.push_back({std::move(name), st.st_dev, st.st_ino,
                     std::make_shared<const Fd>(fd.release())});
  ++open_levels_;
  close_shallow_levels();
}

void Walker::pop_level() {
  if (levels_.back().handle) --open_levels_;
  levels_.pop_back();
}

// Keeps the chosen folder and the deepest levels open: the walk needs only
// the current directory's descriptor, and a level left closed is opened
// again from the nearest open one above it.
void Walker::close_shallow_levels() {
  for (std::size_t i = 1; open_levels_ > most_open_levels_ &&
                          i + 1 < levels_.size();
       ++i) {
    if (!levels_[i].handle) continue;
    levels_[i].handle.reset();
    --open_levels_;
  }
}

int Walker::reopen_top() {
  if (levels_.back().handle) return 0;
  std::size_t from = levels_.size() - 1;
  while (!levels_[from].handle) --from;  // the chosen folder stays open
  std::shared_ptr<const Fd> at = levels_[from].handle;
  for (std::size_t i = from + 1; i < levels_.size(); ++i) {
    Fd next(::openat(at->get(), levels_[i].name.c_str(),
                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!next.ok() || ::fstat(next.get(), &st) != 0) return errno;
    // Another directory now under that name is not the one being walked.
    if (st.st_dev != levels_[i].dev || st.st_ino != levels_[i].ino)
      return ENOENT;
    at = std::make_shared<const Fd>(next.release());
  }
  levels_.back().handle = std::move(at);
  ++open_levels_;
  close_shallow_levels();
  return 0;
}

}  // namespace

void scan_directorycrc(const std::string& directory, const std::string& pattern,
                       std::vector<SignatureLine>& lines, Host& host,
                       const WalkOptions& options, WalkStats* stats) {
  WalkStats local;
  WalkStats& counts = stats ? *stats : local;
  const std::size_t before = lines.size();
  // kUring asks for io_uring; a caller that must have it checks
  // uring_support() first. Archives are looked into from the file's own
  // descriptor, so with them files are read the plain way.
  counts.uring = options.io != IoMode::kSync && !options.archives &&
                 uring_support() == 0;
  const DescriptorBudget budget =
      plan_descriptors(options.jobs, raise_open_file_limit(),
                       options.archives ? static_cast<std::uint64_t>(
                                              options.archive_limits.max_depth)
                                        : 0);
  const std::uint64_t members_before = counts.archive.fingerprinted;
  {
    FingerprintEngine engine(budget, host, lines, counts.uring,
                             options.archives ? &options.archive_limits : nullptr,
                             &counts.archive);
    Walker walker(pattern, host, engine, counts, budget.walk_directories);
    walker.walk(AT_FDCWD, directory, directory);
    engine.finish();
    counts.unreadable_files += engine.unreadable_files();
  }
  counts.fingerprinted += lines.size() - before -
                          (counts.archive.fingerprinted - members_before);
}

}  // namespace varniskii
