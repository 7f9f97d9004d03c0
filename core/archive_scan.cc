#include "core/archive_scan.h"

#include <cstring>

#include "core/archive_member_source.h"
#include "core/archive_signatures.h"
#include "core/file_io.h"
#include "core/le.h"
#include "core/name_pattern.h"
#include "core/pe_probe.h"
#include "core/stop_flag.h"

namespace varniskii {

namespace {

// The member's own file name: what the walk's name rule looks at.
std::string_view file_name(std::string_view member) {
  const auto slash = member.find_last_of('/');
  return slash == std::string_view::npos ? member : member.substr(slash + 1);
}

// Whether the key may read back past the head: when the header block or
// section table lie beyond it, the entry region read after them may lie
// before them. Then the member is kept whole.
bool headers_beyond_head(const std::vector<std::uint8_t>& head,
                         std::int64_t size) {
  if (head.size() < kPositionAfterLfanew ||
      static_cast<std::int64_t>(head.size()) >= size ||
      le16(head.data()) != kMzWord)
    return false;
  const auto lfanew = static_cast<std::int32_t>(le32(head.data() + kLfanewOffset));
  const std::uint64_t base =
      lfanew < 0 ? kPositionAfterLfanew : static_cast<std::uint64_t>(lfanew);
  const std::uint64_t block_end = base + kHeaderBlockSize;
  if (block_end > head.size()) return true;
  const std::uint64_t sections =
      le16(head.data() + base + kNumberOfSectionsOffset);
  return block_end + sections * kSectionEntrySize > head.size();
}

class Scanner {
 public:
  Scanner(const ArchiveLimits& limits, FingerprintScratch& scratch,
          ArchiveFindings& findings)
      : limits_(limits),
        scratch_(scratch),
        findings_(findings),
        budget_{limits.max_unpacked, limits.max_unpacked} {}

  void scan(ByteSource& input, std::uint64_t size, const std::string& path,
            int depth);

 private:
  void member(ArchiveReader& reader, const MemberHeader& header,
              const std::string& path, int depth);
  void unreadable(const std::string& path, const std::string& reason) {
    findings_.unreadable.push_back({path, reason});
  }

  const ArchiveLimits& limits_;
  FingerprintScratch& scratch_;
  ArchiveFindings& findings_;
  UnpackBudget budget_;
};

void Scanner::scan(ByteSource& input, std::uint64_t size,
                   const std::string& path, int depth) {
  ArchiveReader reader(input, size, budget_, limits_);
  switch (reader.open()) {
    case ArchiveReader::Open::kNotArchive: return;
    case ArchiveReader::Open::kError: unreadable(path, reader.error()); return;
    case ArchiveReader::Open::kArchive: break;
  }
  std::uint64_t count = 0;
  MemberHeader header;
  while (!stop_requested()) {
    const ArchiveReader::Next next = reader.next(header);
    if (next == ArchiveReader::Next::kEnd) return;
    if (next == ArchiveReader::Next::kFatal) {
      unreadable(path, reader.error());
      return;
    }
    if (++count > limits_.max_members) {
      unreadable(path, "more than " + std::to_string(limits_.max_members) +
                           " members; the rest not read");
      return;
    }
    const std::string name = member_path(path, header.name);
    if (next == ArchiveReader::Next::kBadMember) {
      ++findings_.members;
      unreadable(name, reader.error());
      continue;
    }
    if (!header.regular) continue;
    ++findings_.members;
    if (header.encrypted) {
      // Counted when it could have been keyed: 300 bytes or more, or a
      // size not given. Its name does not matter: any member may be an
      // archive.
      if (header.size < 0 || header.size >= kMinimumFileSize)
        unreadable(name, "encrypted");
      continue;
    }
    member(reader, header, name, depth);
  }
}

void Scanner::member(ArchiveReader& reader, const MemberHeader& header,
                     const std::string& path, int depth) {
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
    if (nested || header.size < 0 || headers_beyond_head(head, header.size))
      ok = source.keep_all();
  }
  // Without a declared size the size is only known at the end.
  if (ok && header.size < 0) ok = source.finish();
  FileOutcome outcome;
  if (ok && name_matches(kAllFilesPattern, file_name(header.name)))
    outcome = fingerprint(source, source.size(), Admission::kWalkRules,
                          scratch_);
  // Read through: the member must hold the bytes its header declares, and
  // the format's own checks (CRCs) run at its end.
  if (ok) ok = source.finish();
  if (!ok) {
    unreadable(path, source.error());
    return;
  }
  if (outcome.status == FileStatus::kUnreadable) {
    unreadable(path, error_text(outcome.error));
    return;
  }
  if (outcome.status == FileStatus::kAdmitted)
    findings_.lines.push_back({path, std::move(outcome.key)});
  if (too_deep) {
    unreadable(path, "archive nested more than " +
                         std::to_string(limits_.max_depth) +
                         " deep; not opened");
  } else if (nested) {
    scan(source, static_cast<std::uint64_t>(source.size()), path, depth + 1);
  }
}

}  // namespace

std::string member_path(const std::string& archive, const std::string& member) {
  return archive + "!/" + member;
}

void scan_archive(ByteSource& input, std::uint64_t size, const std::string& path,
                  const ArchiveLimits& limits, FingerprintScratch& scratch,
                  ArchiveFindings& findings) {
  if (!may_be_archive(input, size)) return;
  Scanner scanner(limits, scratch, findings);
  scanner.scan(input, size, path, 1);
}

}  // namespace varniskii
