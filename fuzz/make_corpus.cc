// Writes the crafted starting corpora of the fuzzers into DIR/<target>/:
// small PE images made with the tests' builder (each a good image with one
// thing changed), signature files with every kind of line end, and
// pattern/name pairs, small archives. Usage: make_fuzz_corpus DIR
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/core/archive_builder.h"
#include "tests/core/pe_builder.h"

namespace {

using varniskii::test::PeBuilder;
using varniskii::test::Section;

using Bytes = std::vector<std::uint8_t>;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The PE image most key cases vary, returned by value so each chain changes its own copy. The
// entry point 0x1010 lies 0x10 into the section at 0x1000, whose file bytes start at 0x200, so it
// converts to 0x210, where the four code bytes sit.
PeBuilder good() {
  return PeBuilder()
      .section({0x200, 0x1000, 0x200, 0x200})
      .entry_point(0x1010)
      .bytes_at(0x210, {0x55, 0x8B, 0xEC, 0xC3})
      .size(1024);
}

struct Case {
  const char* name;
  Bytes bytes;
};

std::vector<Case> key_cases() {
  // Many numbers sit on an edge of the key rules. In two_sections_convert_twice 0x1010 becomes
  // 0x210, which the second section (0x200 to 0x2FF) turns into 0x310. In entry_at_size_minus_3
  // the entry 0x11FD becomes 1021, the last admitted offset in 1024 bytes. In
  // table_across_first_page the section table starts at 3800 + 248 = 4048, so its second 40-byte
  // entry runs from 4088 past 4096.
  std::vector<Case> cases = {
      {"good", good().build()},
      {"two_sections_convert_twice",
       good().section({0x100, 0x200, 0x100, 0x300}).build()},
      {"zero_sections", PeBuilder().entry_point(0x180).size(600).build()},
      {"negative_lfanew",
       PeBuilder().lfanew(0x80000000u).u32_at(64, 0x4550).size(700).build()},
      {"pe32_plus", good().u16_at(128 + 20, 240).u16_at(128 + 24, 0x20B).build()},
      {"header_across_first_page", good().lfanew(4000).size(5000).build()},
      {"table_across_first_page",
       good().lfanew(3800).section({0x80, 0x2000, 0x80, 0x300}).size(4400).build()},
      {"three_hundred_sections",
       PeBuilder().number_of_sections(300).entry_point(0x40).size(2048).build()},
      {"entry_at_size_minus_3", good().entry_point(0x1000 + 1021 - 0x200).build()},
      {"entry_before_file", good().entry_point(0x0).build()},
      {"small_299", good().size(299).build()},
      {"truncated_in_header", good().size(200).build()},
      {"mz_only", text("MZ")},
      {"bad_signature", good().u32_at(128, 0x4551).build()},
  };
  return cases;
}

std::vector<Case> signature_file_cases() {
  // The fuzzer takes the first four bytes as chunk steering; without them it would eat the start
  // of each file.
  const std::string steer = "\x01\x02\x03\x04";
  auto file = [&](const std::string& s) { return text(steer + s); };
  // The two NUL cases pass a length, since a string built from a bare literal would end at the
  // first NUL.
  return {
      {"crlf", file("Foo|12816002000700ABCDEF01\r\nBar|1\r\n")},
      {"lf_only", file("Foo|1\nBar|2\n")},
      {"lone_cr", file("a|1\rb|2\r\rc")},
      {"nul_in_line", file(std::string("a|1\0xx\r\nb|2", 12))},
      {"nul_at_line_start", file(std::string("a|1\r\n\0b|2\r\n", 12))},
      {"bars_and_blanks", file(" a|b|c \r\nno bar\r\n|\r\n\r\n")},
  };
}

std::vector<Case> name_pattern_cases() {
  auto pair = [](const std::string& p, const std::string& n) {
    Bytes b = text(p);
    b.push_back(0);
    b.insert(b.end(), n.begin(), n.end());
    return b;
  };
  // The stars case cannot match, as its name ends in b, and tempts a naive matcher into trying
  // every split of the run between four stars.
  return {
      {"dotted", pair("*.*", "setup.exe")},
      {"undotted", pair("*.*", "setup")},
      {"dot", pair("*.*", ".")},
      {"dotdot", pair("*.*", "..")},
      {"hidden", pair("*.*", ".hidden")},
      {"question", pair("?a*B", "xAyyb")},
      {"case", pair("*.EXE", "FOO.exe")},
      {"backtrack", pair("a*b*c*d", "aXbXcXbXcd")},
      {"stars", pair("****a", "aaaaaaaaaaaaaaaaaaaab")},
  };
}

// Small archives of every kind holding PE images: one with headers in the
// first bytes, one far in, one nested archive.
std::vector<Case> archive_cases() {
  using varniskii::test::ArchiveKind;
  using varniskii::test::make_archive;
  using varniskii::test::Member;
  auto str = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
  // far.exe has its PE header at 0x11000, 68 KiB in, well past the first 16 KiB read. notes.txt
  // has a dot but no MZ, so it is tried and gives no line.
  const std::vector<Member> members = {
      {"bin/a.dll", str(good().build())},
      {"far.exe", str(good().lfanew(0x11000).size(0x12000).build())},
      {"notes.txt", "text"},
  };
  const std::string zip = make_archive(ArchiveKind::kZip, members);
  auto bytes = [&](const std::string& s) { return Bytes(s.begin(), s.end()); };
  return {
      {"zip", bytes(zip)},
      {"zip_stored", bytes(make_archive(ArchiveKind::kZipStored, members))},
      {"seven_zip", bytes(make_archive(ArchiveKind::k7z, members))},
      {"tar_gz", bytes(make_archive(ArchiveKind::kTarGz, members))},
      {"cpio", bytes(make_archive(ArchiveKind::kCpio, members))},
      {"zip_in_tar", bytes(make_archive(ArchiveKind::kTar,
                                        {{"in.zip", zip}, {"b.exe", str(good().build())}}))},
      {"encrypted_zip", bytes(make_archive(ArchiveKind::kZipEncrypted, members))},
  };
}

// The result of mkdir is not looked at: a folder left from an earlier run will do, and one that
// could not be made shows as a failed fopen.
bool write_all(const std::string& dir, const std::vector<Case>& cases) {
  ::mkdir(dir.c_str(), 0777);
  for (const Case& c : cases) {
    const std::string path = dir + "/" + c.name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(c.bytes.data(), 1, c.bytes.size(), f) ==
                    c.bytes.size();
    // fclose stands first in the test so the file is closed even after a short write, and buffered
    // bytes that fail to go out count as failure.
    if (std::fclose(f) != 0 || !ok) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_corpus DIR\n");
    return 2;
  }
  // DIR is made before its subfolders, as mkdir makes one level only.
  const std::string dir = argv[1];
  ::mkdir(dir.c_str(), 0777);
  if (!write_all(dir + "/fuzz_key", key_cases()) ||
      !write_all(dir + "/fuzz_signature_file", signature_file_cases()) ||
      !write_all(dir + "/fuzz_name_pattern", name_pattern_cases()) ||
      !write_all(dir + "/fuzz_archive", archive_cases())) {
    std::perror("make_fuzz_corpus");
    return 1;
  }
  return 0;
}
