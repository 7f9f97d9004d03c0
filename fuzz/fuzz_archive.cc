// fuzz_archive: the bytes of one file, looked into as an archive. Checks
// the streaming member reader against a plain one that unpacks each member
// whole into memory and keys those bytes as a file: when neither reports a
// member it cannot read, both give the same lines in the same order.
// Sanitizers catch the rest; the small limits keep every input quick.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/archive_member_source.h"
#include "core/archive_reader.h"
#include "core/archive_scan.h"
#include "core/archive_signatures.h"
#include "core/name_pattern.h"
#include "core/signature_key.h"

namespace {

using namespace varniskii;

ArchiveLimits fuzz_limits() {
  ArchiveLimits limits;
  limits.max_unpacked = 8 << 20;
  limits.max_members = 200;
  limits.max_ratio = 1000;
  limits.max_depth = 3;
  return limits;
}

// The reference reading. One budget serves the outer archive and those nested in it, so nesting
// wins no extra room; lines and trouble gather across all recursive scans. limits and scratch are
// borrowed and must outlive it.
struct Plain {
  const ArchiveLimits& limits;
  FingerprintScratch& scratch;
  UnpackBudget budget;
  std::vector<SignatureLine> lines;
  bool trouble = false;

  // Walks one archive, appending a member's own line before the lines of what lies inside it, an
  // order the comparison depends on. Bytes that are no archive add nothing and are no trouble.
  // path prefixes the member names; depth is 1 for the outermost archive.
  void scan(const std::string& bytes, const std::string& path, int depth) {
    SpanSource input(bytes.data(), bytes.size());
    ArchiveReader reader(input, bytes.size(), budget, limits);
    const auto open = reader.open();
    if (open == ArchiveReader::Open::kNotArchive) return;
    if (open == ArchiveReader::Open::kError) {
      trouble = true;
      return;
    }
    MemberHeader header;
    std::uint64_t count = 0;
    for (;;) {
      const auto next = reader.next(header);
      if (next == ArchiveReader::Next::kEnd) return;
      // count is local to this archive and rises before the test, so with a limit of 200 the 201st
      // member ends the scan as trouble. Members that are not regular count too.
      if (next != ArchiveReader::Next::kMember || ++count > limits.max_members) {
        trouble = true;
        return;
      }
      if (!header.regular) continue;
      if (header.encrypted) {
        trouble = true;
        continue;
      }
      std::string data;
      char buffer[16384];
      long n;
      while ((n = reader.read(buffer, sizeof buffer)) > 0) data.append(buffer, n);
      // A negative n is a failed read. A negative header.size gives no length to check against;
      // otherwise a member that unpacks to more or fewer bytes than declared is trouble and yields
      // no line.
      if (n < 0 || (header.size >= 0 &&
                    data.size() != static_cast<std::uint64_t>(header.size))) {
        trouble = true;
        continue;
      }
      const std::string member = member_path(path, header.name);
      const auto slash = header.name.find_last_of('/');
      const std::string file =
          slash == std::string::npos ? header.name : header.name.substr(slash + 1);
      SpanSource source(data.data(), data.size());
      // The pattern sees only the name after the last slash: in "a.d/setup" the dot belongs to the
      // folder, so no key is taken.
      if (name_matches("*.*", file)) {
        FileOutcome outcome =
            fingerprint(source, static_cast<std::int64_t>(data.size()),
                        Admission::kWalkRules, scratch);
        if (outcome.status == FileStatus::kAdmitted)
          lines.push_back({member, std::move(outcome.key)});
      }
      const std::size_t head = std::min(data.size(), kMemberHeadBytes);
      SpanSource head_bytes(data.data(), head);
      if (may_be_archive(head_bytes, head) &&
          looks_like_archive(data.data(), head)) {
        // With max_depth 3, scans run at depths 1, 2 and 3; an archive found inside the third is
        // trouble rather than silently left out.
        if (depth < limits.max_depth)
          scan(data, member, depth + 1);
        else
          trouble = true;
      }
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ArchiveLimits limits = fuzz_limits();
  static auto scratch = std::make_unique<FingerprintScratch>();
  SpanSource input(data, size);
  ArchiveFindings findings;
  scan_archive(input, size, "x", limits, *scratch, findings);
  for (const auto& line : findings.lines)
    if (line.left.rfind("x!/", 0) != 0) std::abort();

  Plain plain{limits, *scratch, {limits.max_unpacked, limits.max_unpacked}, {}};
  if (may_be_archive(input, size))
    plain.scan(std::string(reinterpret_cast<const char*>(data), size), "x", 1);
  // After a failure the two may rightly stop at different places, so lines are compared only when
  // neither reports one.
  if (!findings.unreadable.empty() || plain.trouble) return 0;
  if (plain.lines.size() != findings.lines.size()) {
    std::fprintf(stderr, "%zu lines, plain reading %zu\n", findings.lines.size(),
                 plain.lines.size());
    std::abort();
  }
  for (std::size_t i = 0; i < plain.lines.size(); ++i) {
    if (plain.lines[i].left != findings.lines[i].left ||
        plain.lines[i].key != findings.lines[i].key) {
      std::fprintf(stderr, "line %zu: %s|%s, plain reading %s|%s\n", i,
                   findings.lines[i].left.c_str(), findings.lines[i].key.c_str(),
                   plain.lines[i].left.c_str(), plain.lines[i].key.c_str());
      std::abort();
    }
  }
  return 0;
}
