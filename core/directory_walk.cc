#include "core/directory_walk.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>
#include <utility>

#include "core/descriptor_budget.h"
#include "core/directory.h"
#include "core/file_io.h"
#include "core/fingerprint_engine.h"
#include "core/name_pattern.h"
#include "core/stop_flag.h"
#include "core/uring_fingerprint.h"
#ifdef _WIN32
#include "core/win32_support.h"
#endif

namespace varniskii {

namespace {

// One directory on the walk's current path. Its descriptor may be closed
// to keep the walk within its budget and opened again when needed.
struct Level {
  std::string name;  // as opened from the level above
  std::string path;  // as the walk names it, ending in a separator
  FileIdentity identity;
  std::shared_ptr<const Directory> handle;  // null while closed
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

  void walk(const Directory* parent, const std::string& open_name,
            std::string dir);

 private:
  const Level* on_walk_path(const FileIdentity& identity) const;
  void unreadable(const std::string& dir, int err) {
    // Below the chosen folder a directory removed after it was listed is
    // simply gone, as a file removed then is. The chosen folder never is:
    // a walk of nothing would pass for a clean one.
    if (err == ENOENT && !levels_.empty()) return;
    ++stats_.unreadable_directories;
    host_.unreadable_directory(dir, err);
  }
  void walk_files(const std::string& dir,
                  std::vector<DirectoryEntry>& entries,
                  bool& stopped);
  void walk_subdirectories(const std::string& dir,
                           const std::vector<DirectoryEntry>& entries);
  void push_level(std::string name, std::string path,
                  std::unique_ptr<Directory> directory);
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

const Level* Walker::on_walk_path(const FileIdentity& identity) const {
  if (!identity.known()) return nullptr;
  for (const Level& level : levels_)
    if (level.identity == identity) return &level;
  return nullptr;
}

void Walker::walk(const Directory* parent, const std::string& open_name,
                  std::string dir) {
  if (!ends_with_separator(dir)) dir += kPathSeparator;
  if (levels_.size() >= kMaxWalkDepth) {
    ++stats_.unreadable_directories;
    host_.too_deep_directory(dir);
    return;
  }
  host_.process_events();
  engine_.make_room_for_directory();

  // The chosen folder may be a link; nothing below it is followed, even
  // if a directory was swapped for a link after it was listed.
  std::unique_ptr<Directory> directory;
  if (const int err = parent ? parent->open_child(open_name, directory)
                             : Directory::open_root(open_name, directory)) {
    unreadable(dir, err);
    return;
  }
  // A directory on the current path again (a bind mount, or the chosen
  // folder reached through itself) would never end.
  if (const Level* again = on_walk_path(directory->identity())) {
    ++stats_.cycles_not_followed;
    host_.directory_cycle(dir, again->path);
    return;
  }
  std::vector<DirectoryEntry> entries;
  if (const int err = directory->list(entries)) unreadable(dir, err);
  push_level(open_name, dir, std::move(directory));

  bool stopped = false;
  walk_files(dir, entries, stopped);
  if (!stopped) walk_subdirectories(dir, entries);
  pop_level();
}

void Walker::walk_files(const std::string& dir,
                        std::vector<DirectoryEntry>& entries,
                        bool& stopped) {
  const std::shared_ptr<const Directory> handle = levels_.back().handle;
  for (DirectoryEntry& entry : entries) {
    if (!name_matches(pattern_, entry.name)) continue;
    if (stop_requested()) {
      stopped = true;
      return;
    }
    if (entry.kind == EntryKind::kDirectory || entry.kind == EntryKind::kDirectoryLink)
      continue;
    host_.process_events();
    // Sized once: dir + name would copy dir, then grow to twice its size
    // for the name, and every admitted file's path is kept to the end.
    std::string path;
    path.reserve(dir.size() + entry.name.size());
    path.append(dir).append(entry.name);
    host_.examining(path);
    ++stats_.entries;
    // FIFOs, sockets and devices are never opened: a FIFO would hang.
    if (entry.kind == EntryKind::kOther) continue;
    // Only subdirectories' names are needed after this.
    engine_.submit(handle, std::move(entry.name), std::move(path), entry.inode);
  }
}

void Walker::walk_subdirectories(const std::string& dir,
                                 const std::vector<DirectoryEntry>& entries) {
  for (const DirectoryEntry& entry : entries) {
    if (entry.kind == EntryKind::kDirectoryLink) ++stats_.links_not_followed;
    if (entry.kind != EntryKind::kDirectory) continue;
    if (const int err = reopen_top()) {
      // Moved or removed while the walk was below it: the rest of it
      // cannot be reached.
      unreadable(dir, err);
      return;
    }
    walk(levels_.back().handle.get(), entry.name, dir + entry.name);
  }
}

void Walker::push_level(std::string name, std::string path,
                        std::unique_ptr<Directory> directory) {
  const FileIdentity identity = directory->identity();
  levels_.push_back(
      {std::move(name), std::move(path), identity, std::move(directory)});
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
  std::shared_ptr<const Directory> at = levels_[from].handle;
  for (std::size_t i = from + 1; i < levels_.size(); ++i) {
    std::unique_ptr<Directory> next;
    if (const int err = at->open_child(levels_[i].name, next)) return err;
    // Another directory now under that name is not the one being walked.
    if (next->identity().known() && !(next->identity() == levels_[i].identity))
      return ENOENT;
    at = std::move(next);
  }
  levels_.back().handle = std::move(at);
  ++open_levels_;
  close_shallow_levels();
  return 0;
}

}  // namespace

void scan_directorycrc(const std::string& directory, const std::string& pattern,
                       LineSink& lines, Host& host,
                       const WalkOptions& options, WalkStats* stats) {
  WalkStats local;
  WalkStats& counts = stats ? *stats : local;
  // A rescan gives about a line per record of the cache: a sink that keeps
  // lines spares copying them all, and faulting in twice the pages, as its
  // vector doubles. Bounded, as the cache may hold other trees too; room
  // never used costs address space only.
  constexpr std::size_t kMostLinesForeseen = std::size_t{1} << 18;
  if (options.cache)
    lines.expect(
        std::min<std::size_t>(options.cache->records(), kMostLinesForeseen));
  // kUring asks for io_uring; a caller that must have it checks
  // uring_support() first. Archives are looked into from the file's own
  // descriptor, so with them files are read the plain way.
  const bool uring = options.io != IoMode::kSync && !options.archives &&
                     uring_support() == 0;
  IoChooser chooser(options.io_plan, uring);
  IoCounts io;
  const DescriptorBudget budget =
      plan_descriptors(options.jobs, raise_open_file_limit(),
                       options.archives ? static_cast<std::uint64_t>(
                                              options.archive_limits.max_depth)
                                        : 0);
  {
    FingerprintEngine engine(budget, host, lines, uring,
                             options.archives ? &options.archive_limits : nullptr,
                             &counts.archive, &io, options.ring_calls,
                             options.io == IoMode::kAuto ? &chooser : nullptr,
                             options.cache);
    Walker walker(pattern, host, engine, counts, budget.walk_directories);
#ifdef _WIN32
    // "Z:" is the drive's current folder, which joined names would lose:
    // "Z:" + "\\sub" is a folder on the drive's root.
    const std::string root = full_drive_relative_path(directory);
#else
    const std::string& root = directory;
#endif
    walker.walk(nullptr, root, root);
    engine.finish();
    counts.unreadable_files += engine.unreadable_files();
    counts.fingerprinted += engine.admitted_files();
    counts.from_cache += engine.from_cache();
  }
  // What ran, which is not what was planned where rings failed.
  counts.uring = io.ring_files > 0 || (io.plain_files == 0 && io.ring_up);
  counts.sync = io.plain_files > 0;
  if (options.io == IoMode::kAuto) {
    counts.io_choice = chooser.choice();
    // No ring could be set up, and too few files came to learn it.
    if (counts.io_choice == IoChoice::kUntimed && !io.ring_up)
      counts.io_choice = IoChoice::kUnavailable;
  }
}

void scan_directorycrc(const std::string& directory, const std::string& pattern,
                       std::vector<SignatureLine>& lines, Host& host,
                       const WalkOptions& options, WalkStats* stats) {
  LineVector sink(lines);
  scan_directorycrc(directory, pattern, sink, host, options, stats);
}

}  // namespace varniskii
