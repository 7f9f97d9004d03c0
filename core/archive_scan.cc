#include "core/archive_scan.h"

#include <cstring>
#include <map>
#include <set>

#include "core/archive_member_source.h"
#include "core/archive_signatures.h"
#include "core/file_io.h"
#include "core/name_pattern.h"
#include "core/pe_layout.h"
#include "core/stop_flag.h"

namespace varniskii {

namespace {

// The member's own file name: what the walk's name rule looks at.
std::string_view file_name(std::string_view member) {
  const auto slash = member.find_last_of('/');
  return slash == std::string_view::npos ? member : member.substr(slash + 1);
}

// Which bytes an archive's hard links share. A link either carries the
// bytes itself (the last link in newc and crc cpio, every link in odc) or
// names an earlier member that does (tar, ISO 9660): both names get the
// key, as unpacking would give both names the file.
struct HardLinks {
  std::map<std::string, std::string> keys;  // member -> key, "" when no PE
  std::set<std::string> unread;             // members whose bytes failed
  // Names waiting for the member that will carry their bytes, by the name
  // libarchive links them to.
  std::map<std::string, std::vector<std::string>> waiting;
};

// The bytes of another source from an offset on.
class TailSource final : public ByteSource {
 public:
  TailSource(ByteSource& source, std::uint64_t start)
      : source_(source), start_(start) {}
  std::int64_t read_at(void* buffer, std::size_t count,
                       std::uint64_t offset) override {
    return source_.read_at(buffer, count, start_ + offset);
  }

 private:
  ByteSource& source_;
  std::uint64_t start_;
};

class Scanner {
 public:
  Scanner(const ArchiveLimits& limits, FingerprintScratch& scratch,
          ArchiveFindings& findings, MemberProgress* progress)
      : limits_(limits),
        scratch_(scratch),
        findings_(findings),
        progress_(progress),
        budget_{limits.max_unpacked, limits.max_unpacked} {}

  void scan(ByteSource& input, std::uint64_t size, const std::string& path,
            int depth);

 private:
  enum class Pass { kDone, kReopen, kGoOn };
  // Reads members from reader, passing over the first `settled` (read
  // before the archive was opened again); with list_only, names each file
  // member left as unread instead of reading it.
  Pass read_members(ArchiveReader& reader, const std::string& path, int depth,
                    HardLinks& links, std::uint64_t& settled, bool list_only);
  void member(ArchiveReader& reader, const MemberHeader& header,
              const std::string& archive, int depth, HardLinks& links);
  // Reads the members of a tar from the uncompressed offset at on, after a
  // member the first reader could not pass.
  void go_on(ArchiveReader& ended, ByteSource& input, std::uint64_t size,
             std::uint64_t at, const std::string& path, int depth,
             HardLinks& links);
  void linked(const MemberHeader& header, const std::string& archive,
              HardLinks& links);
  void add_lines(const std::string& archive, const std::vector<std::string>& names,
                 const std::string& key);
  void unreadable(const std::string& path, const std::string& reason) {
    findings_.unreadable.push_back({path, reason});
  }

  const ArchiveLimits& limits_;
  FingerprintScratch& scratch_;
  ArchiveFindings& findings_;
  MemberProgress* progress_;
  UnpackBudget budget_;
};

// Reopening a 7z costs its header again; past this many failed members
// the rest of the archive is listed as unread rather than tried.
constexpr int kMostReopens = 64;

void Scanner::scan(ByteSource& input, std::uint64_t size,
                   const std::string& path, int depth) {
  HardLinks links;
  std::uint64_t settled = 0;
  for (int opened = 0;; ++opened) {
    ArchiveReader reader(input, size, budget_, limits_);
    switch (reader.open()) {
      case ArchiveReader::Open::kNotArchive:
        if (opened == 0) return;
        unreadable(path, "cannot open archive again");
        return;
      case ArchiveReader::Open::kError: unreadable(path, reader.error().text()); return;
      case ArchiveReader::Open::kArchive: break;
    }
    const Pass pass =
        read_members(reader, path, depth, links, settled, opened >= kMostReopens);
    if (pass == Pass::kReopen) continue;
    if (pass == Pass::kGoOn)
      go_on(reader, input, size,
            static_cast<std::uint64_t>(reader.next_member_at()), path, depth,
            links);
    return;
  }
}

void Scanner::go_on(ArchiveReader& ended, ByteSource& input, std::uint64_t size,
                    std::uint64_t at, const std::string& path, int depth,
                    HardLinks& links) {
  std::uint64_t settled = 0;
  if (!ended.compressed()) {
    // One reader after another, each from the member after the last one's
    // odd member.
    while (at < size) {
      TailSource rest(input, at);
      ArchiveReader reader(rest, size - at, budget_, limits_,
                           ArchiveReader::Formats::kTar);
      const ArchiveReader::Open opened = reader.open();
      if (opened == ArchiveReader::Open::kError) unreadable(path, reader.error().text());
      if (opened != ArchiveReader::Open::kArchive) return;
      settled = 0;
      if (read_members(reader, path, depth, links, settled, false) != Pass::kGoOn)
        return;
      at += static_cast<std::uint64_t>(reader.next_member_at());
    }
    return;
  }
  // Compressed: the uncompressed stream, read forward once, from at on.
  ArchiveReader raw(input, size, budget_, limits_,
                    ArchiveReader::Formats::kStream);
  MemberHeader header;
  if (raw.open() != ArchiveReader::Open::kArchive ||
      raw.next(header) != ArchiveReader::Next::kMember) {
    unreadable(path, raw.error().text());
    return;
  }
  MemberSource stream(raw, -1);
  TailSource rest(stream, at);
  constexpr auto kUnknownSize = std::uint64_t{1} << 62;
  ArchiveReader reader(rest, kUnknownSize, budget_, limits_,
                       ArchiveReader::Formats::kTar);
  const ArchiveReader::Open opened = reader.open();
  if (opened == ArchiveReader::Open::kError) unreadable(path, reader.error().text());
  if (opened != ArchiveReader::Open::kArchive) return;
  if (read_members(reader, path, depth, links, settled, false) == Pass::kGoOn)
    unreadable(path, "a second member whose name ends in '/'; the rest not read");
}

Scanner::Pass Scanner::read_members(ArchiveReader& reader,
                                    const std::string& path, int depth,
                                    HardLinks& links, std::uint64_t& settled,
                                    bool list_only) {
  std::uint64_t count = 0;
  MemberHeader header;
  while (!stop_requested()) {
    const ArchiveReader::Next next = reader.next(header);
    if (next == ArchiveReader::Next::kEnd) return Pass::kDone;
    if (next == ArchiveReader::Next::kFatal) {
      unreadable(path, reader.error().text());
      return Pass::kDone;
    }
    if (++count <= settled) continue;
    settled = count;
    if (count > limits_.max_members) {
      unreadable(path, "more than " + std::to_string(limits_.max_members) +
                           " members; the rest not read");
      return Pass::kDone;
    }
    const std::string name = member_path(path, header.name);
    if (progress_) progress_->reading(name);
    if (next == ArchiveReader::Next::kBadMember) {
      ++findings_.members;
      unreadable(name, reader.error().text());
      links.unread.insert(header.name);
      if (reader.next_member_at() >= 0) return Pass::kGoOn;
      continue;
    }
    if (!header.regular) continue;
    ++findings_.members;
    if (list_only) {
      unreadable(name, "not read: more than " + std::to_string(kMostReopens) +
                           " members of this archive could not be unpacked");
      continue;
    }
    if (header.name_lost) {
      unreadable(name, "its name cannot be read");
      links.unread.insert(header.name);
      continue;
    }
    if (header.hard_link && header.size <= 0) {
      linked(header, path, links);
      continue;
    }
    // A first link without bytes: they come with a later link to it.
    if (!header.hard_link && header.size == 0 && header.links > 1) {
      links.waiting[header.name].push_back(header.name);
      continue;
    }
    if (header.encrypted) {
      // Counted when it could have been keyed: 300 bytes or more, or a
      // size not given. Its name does not matter: any member may be an
      // archive.
      if (header.size < 0 || header.size >= kMinimumFileSize)
        unreadable(name, "encrypted");
      links.unread.insert(header.name);
      continue;
    }
    member(reader, header, path, depth, links);
    if (reader.resumable()) return Pass::kReopen;
  }
  return Pass::kDone;
}

void Scanner::add_lines(const std::string& archive,
                        const std::vector<std::string>& names,
                        const std::string& key) {
  if (key.empty()) return;
  for (const std::string& n : names)
    if (name_matches(kAllFilesPattern, file_name(n)))
      findings_.lines.push_back({member_path(archive, n), key});
}

void Scanner::linked(const MemberHeader& header, const std::string& archive,
                     HardLinks& links) {
  const std::string& target = header.link_target;
  if (const auto k = links.keys.find(target); k != links.keys.end()) {
    add_lines(archive, {header.name}, k->second);
    links.keys[header.name] = k->second;
  } else if (links.unread.count(target)) {
    unreadable(member_path(archive, header.name),
               "a hard link to " + target + ", which could not be read");
    links.unread.insert(header.name);
  } else {
    links.waiting[target].push_back(header.name);
  }
}

void Scanner::member(ArchiveReader& reader, const MemberHeader& header,
                     const std::string& archive, int depth, HardLinks& links) {
  const std::string path = member_path(archive, header.name);
  // The names that share these bytes: earlier links waiting for them, then
  // this one.
  std::vector<std::string> names;
  if (header.hard_link) {
    if (auto w = links.waiting.find(header.link_target);
        w != links.waiting.end()) {
      names = std::move(w->second);
      links.waiting.erase(w);
    }
  }
  names.push_back(header.name);
  const auto failed = [&](const std::string& reason) {
    unreadable(path, reason);
    for (const std::string& n : names) links.unread.insert(n);
    if (header.hard_link) links.unread.insert(header.link_target);
  };

  MemberSource source(reader, header.size);
  bool ok = source.load_head();
  bool nested = false;
  bool too_deep = false;
  if (ok) {
    const auto& head = source.head();
    SpanSource head_bytes(head.data(), head.size());
    if (may_be_archive(head_bytes, head.size()) &&
        looks_like_archive(head.data(), head.size())) {
      nested = depth < limits_.max_depth;
      too_deep = !nested;
    }
    // When the probe reads past the head, the entry region read after
    // it may lie before it: the member is kept whole.
    if (nested || header.size < 0 ||
        (static_cast<std::int64_t>(head.size()) < header.size &&
         probe_reads_past(head)))
      ok = source.keep_all();
  }
  // Without a declared size the size is only known at the end.
  if (ok && header.size < 0) ok = source.finish();
  // Keyed whatever the name: a hard link by another name may need the key.
  FileOutcome outcome;
  if (ok)
    outcome = fingerprint(source, source.size(), Admission::kWalkRules,
                          scratch_);
  // A member that is keyed is read through: it must hold the bytes its
  // header declares, and the format's own checks (CRCs) run at its end.
  // Other bytes are passed over, unread where the format allows.
  if (ok)
    ok = outcome.status == FileStatus::kAdmitted || nested ? source.finish()
                                                           : source.skip_rest();
  if (!ok) {
    failed(source.error().text());
    return;
  }
  if (outcome.status == FileStatus::kUnreadable) {
    // What the walk's name rule turns away was never to be keyed.
    if (name_matches(kAllFilesPattern, file_name(header.name)))
      unreadable(path, outcome.error.why());
    for (const std::string& n : names) links.unread.insert(n);
    return;
  }
  const std::string key =
      outcome.status == FileStatus::kAdmitted ? outcome.key : std::string();
  for (const std::string& n : names) links.keys[n] = key;
  if (header.hard_link) links.keys[header.link_target] = key;
  add_lines(archive, names, key);
  if (too_deep) {
    unreadable(path, "archive nested more than " +
                         std::to_string(limits_.max_depth) +
                         " deep; not opened");
  } else if (nested) {
    scan(source, static_cast<std::uint64_t>(source.size()), path, depth + 1);
  }
}

}  // namespace

int archive_support() { return 0; }

void scan_archive(ByteSource& input, std::uint64_t size, const std::string& path,
                  const ArchiveLimits& limits, FingerprintScratch& scratch,
                  ArchiveFindings& findings, MemberProgress* progress) {
  if (!may_be_archive(input, size)) return;
  Scanner scanner(limits, scratch, findings, progress);
  scanner.scan(input, size, path, 1);
}

}  // namespace varniskii
