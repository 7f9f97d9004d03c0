// varniskii-cli sign and scan with --archives, run as the real program:
// members keyed as the same bytes are as files, the path form, what is
// reported for members that cannot be read, the exit status, and a real
// Debian package that nobody here wrote.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/cli/cli_runner.h"
#include "tests/cli/known_key_rows.h"
#include "tests/core/archive_builder.h"
#include "tests/core/pe_builder.h"
#include "tests/core/test_files.h"

namespace varniskii {
namespace {

using test::ArchiveKind;
using test::as_string;
using test::CliResult;
using test::make_archive;
using test::Member;
using test::output_lines;
using test::PeBuilder;
using test::put_bytes;
using test::run_cli;
using test::Section;
using test::TempDir;

// Builds a PE file of size bytes with one section starting at address 0x1000. The entry point is
// set to 0x1000 + entry and the fill starts at file offset entry, so entry must lie past the
// headers and below size.
std::string pe(std::size_t size, std::uint32_t entry, std::uint8_t mark) {
  auto image = PeBuilder()
                   .lfanew(128)
                   .entry_point(0x1000 + entry)
                   .section(Section{static_cast<std::uint32_t>(size), 0x1000,
                                    static_cast<std::uint32_t>(size), 0})
                   .size(size)
                   .build();
  // Everything before entry, headers included, stays as built. The pattern depends on mark, which
  // gives the test files different contents: with mark 3, offset 70000 holds 210000 mod 256 = 80.
  for (std::size_t i = entry; i < size; ++i)
    image[i] = static_cast<std::uint8_t>(i * mark);
  return as_string(image);
}

// "path|key" lines of sign -o - as path -> key.
std::map<std::string, std::string> keys_by_path(const std::string& out) {
  std::map<std::string, std::string> keys;
  for (const std::string& line : output_lines(out, "\r\n")) {
    // Splitting at the last bar keeps a path that itself contains '|' whole. Equal paths fall
    // together in the map, so its size counts distinct paths, not lines.
    const auto bar = line.rfind('|');
    keys[line.substr(0, bar)] = line.substr(bar + 1);
  }
  return keys;
}

// Holds the same three members twice: as plain files in unpacked, and inside each of three
// archives in tree. Tests compare the keys of the two. Each test gets a fresh fixture, so it may
// add files to tree freely.
class Archives : public ::testing::Test {
 protected:
  Archives() {
    // Two members are PE files and one is not, so each archive adds three to the examined count
    // and two to the fingerprinted count. helper.dll has its entry point 70000 bytes in, far from
    // the start of the member's data.
    members = {{"bin/helper.dll", pe(90000, 70000, 3)},
               {"setup.exe", pe(4000, 1000, 5)},
               {"notes.txt", "not a PE file"}};
    for (const Member& m : members) {
      std::filesystem::create_directories(
          std::filesystem::path(unpacked / m.name).parent_path());
      put_bytes(unpacked / m.name, m.data);
    }
    // The three archives cover a zip, a compressed tar and a zip behind a PE file. Only the last
    // is also fingerprinted as a file in its own right.
    put_bytes(tree / "a.zip", make_archive(ArchiveKind::kZip, members));
    put_bytes(tree / "b.tar.xz", make_archive(ArchiveKind::kTarXz, members));
    // A self-extractor: a PE file with a zip appended.
    put_bytes(tree / "sfx.exe",
              pe(3000, 500, 7) + make_archive(ArchiveKind::kZip, members));
  }
  // Each member's key as a file, from sign of the unpacked folder.
  std::map<std::string, std::string> file_keys() {
    // The expected keys come from the program itself, run without --archives, so the tests check
    // that both routes agree rather than pinning key values.
    const CliResult r = run_cli({{"sign", unpacked.path(), "-o", "-"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::map<std::string, std::string> keys;
    // Dropping the folder and its separator turns a full path into the member's name, such as
    // bin/helper.dll, which is how the archive lines are looked up.
    for (const auto& [path, key] : keys_by_path(r.out))
      keys[path.substr(unpacked.path().size() + 1)] = key;
    return keys;
  }

  // files holds databases and the bombs, kept out of tree so that signing or scanning tree never
  // meets them.
  TempDir tree, unpacked, files;
  std::vector<Member> members;
};

TEST_F(Archives, SignKeysMembersAsTheSameBytesAsFiles) {
  const auto want = file_keys();
  // Without this stop an empty result would let the loops below pass having compared nothing;
  // notes.txt must get no key.
  ASSERT_EQ(want.size(), 2u);
  const CliResult r = run_cli({{"sign", tree.path(), "-o", "-", "--archives"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const auto got = keys_by_path(r.out);
  for (const char* archive : {"a.zip", "b.tar.xz", "sfx.exe"})
    for (const auto& [name, key] : want)
      EXPECT_EQ(got.count(tree / archive + "!/" + name), 1u) << archive << " " << name
          << "\n" << r.out;
  // The loop above shows that no member is missing; this one checks every member line's key. A
  // member that should not have a line makes want.at throw, which fails the test too.
  for (const auto& [path, key] : got) {
    const auto bang = path.find("!/");
    if (bang == std::string::npos) continue;
    EXPECT_EQ(key, want.at(path.substr(bang + 2))) << path;
  }
  // The self-extractor's own line, then its members'.
  EXPECT_EQ(got.size(), 7u);
  // The walk's counts treat archives as ordinary files: three entries, of which sfx.exe alone is a
  // PE file. Members are counted apart, three archives times three examined and times two
  // fingerprinted.
  EXPECT_NE(r.err.find("3 entries examined, 1 PE files fingerprinted"),
            std::string::npos) << r.err;
  EXPECT_NE(r.err.find("9 archive members examined, 6 fingerprinted, 0 unreadable"),
            std::string::npos) << r.err;
}

// Without the option the archives are plain files, and stderr may not mention archives at all, so
// even a count of zero would fail here.
TEST_F(Archives, OffByDefault) {
  const CliResult r = run_cli({{"sign", tree.path(), "-o", "-"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(keys_by_path(r.out).size(), 1u);  // sfx.exe alone
  EXPECT_EQ(r.out.find("!/"), std::string::npos);
  EXPECT_EQ(r.err.find("archive"), std::string::npos) << r.err;
}

TEST_F(Archives, ScanFindsMembersAndNamesThemInJson) {
  // The database entry is made from the unpacked file's key, so a hit inside the archive proves
  // that scan, like sign, keys a member by its bytes alone.
  const std::string key = file_keys().at("bin/helper.dll");
  const std::string db = files / "graysoft.txt";
  put_bytes(db, "HelperAds|" + key + "\r\n");
  const CliResult r = run_cli(
      {{"scan", tree.path(), "-d", db, "--archives", "--json", "-q"}});
  // Status 1 means something was found. The same member also sits in b.tar.xz and sfx.exe; only
  // the zip's record is looked for, while the totals cover all three archives.
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.out.find("{\"path\":\"" + tree / "a.zip!/bin/helper.dll" +
                       "\",\"name\":\"HelperAds\""),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"archive_members\":9,\"archive_fingerprinted\":6,"
                       "\"unreadable_members\":0,"),
            std::string::npos) << r.out;
}

// The exit status is 2 when something could not be read, unless a scan found something: then it is
// 1. The locked member and the oddly named one are added to the fixture's three archives.
TEST_F(Archives, UnreadableMembersAreNamedAndSetTheExitStatus) {
  put_bytes(tree / "locked.zip",
            make_archive(ArchiveKind::kZipEncrypted, {{"x.exe", pe(2000, 500, 9)}}));
  // A member name with a line break cannot forge an output line.
  put_bytes(tree / "odd.tar",
            make_archive(ArchiveKind::kTar, {{"evil\nname.exe", pe(2000, 500, 11)}}));
  CliResult r = run_cli({{"sign", tree.path(), "-o", "-", "--archives"}});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("cannot read " + tree / "locked.zip!/x.exe" +
                       ": encrypted"),
            std::string::npos) << r.err;
  EXPECT_NE(r.err.find(", 1 unreadable,"), std::string::npos) << r.err;
  // The line break is shown as '?', so the member stays on one line with its key. It brings the
  // count to eight: the usual seven and this one; the locked member has none.
  EXPECT_NE(r.out.find(tree / "odd.tar!/evil?name.exe|"), std::string::npos);
  EXPECT_EQ(keys_by_path(r.out).size(), 8u);  // the lines are still written

  const std::string db = files / "graysoft.txt";
  // A valid database whose key matches no file here, which leaves the unread member as the sole
  // reason for a status other than 0.
  put_bytes(db, "Nothing|123\r\n");
  r = run_cli({{"scan", tree.path(), "-d", db, "--archives", "-q"}});
  EXPECT_EQ(r.exit_code, 2) << "nothing found, something unread";
  EXPECT_NE(r.err.find("locked.zip!/x.exe: encrypted"), std::string::npos);
  // Replaces the database with one that matches setup.exe. The locked archive is still in tree, so
  // this run has both a find and an unread member.
  put_bytes(db, "Helper|" + file_keys().at("setup.exe") + "\r\n");
  r = run_cli({{"scan", tree.path(), "-d", db, "--archives", "-q"}});
  EXPECT_EQ(r.exit_code, 1) << "found wins";
}

// Covers depths just outside the range, an unknown size suffix, a negative number, an empty value
// and an option with no value. --archives is left out, so a bad limit is refused even where no
// archive would be opened.
TEST_F(Archives, WrongLimitValuesAreWrongCalls) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--archive-depth", "0"},
           {"--archive-depth", "33"},
           {"--archive-max-bytes", "4T"},
           {"--archive-max-members", "-1"},
           {"--archive-max-ratio", ""},
           {"--archive-depth"}}) {
    std::vector<std::string> call = {"sign", tree.path(), "-o", "-"};
    // The pair goes at the very end of the call, so in the last case nothing follows
    // --archive-depth that could be taken for its value.
    call.insert(call.end(), args.begin(), args.end());
    const CliResult r = run_cli({call});
    EXPECT_EQ(r.exit_code, 2) << args[0];
    EXPECT_EQ(r.out, "");
  }
  // Limits the fixture fits: no archive holds another, each has 3 members against 10 allowed, and
  // they unpack to 90000 + 4000 + 13 = 94013 bytes, below 512K.
  const CliResult r = run_cli({{"sign", tree.path(), "-o", "-", "--archives",
                                "--archive-depth", "1", "--archive-max-bytes",
                                "512K", "--archive-max-members", "10",
                                "--archive-max-ratio", "50"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST_F(Archives, BombsEndWithinTheirLimits) {
  // Nested: 16 copies per level, three levels, 4 GiB of zeros in all; and
  // one member of 64 MiB of zeros in a few KiB of xz.
  put_bytes(files / "nested.zip", test::nested_zip_bomb());
  put_bytes(files / "ratio.tar.xz",
            make_archive(ArchiveKind::kTarXz,
                         {{"zeros.bin", std::string(64 << 20, '\0')}}));
  // The limits are chosen so that each bomb meets its own: depth 4 lets the three nested levels
  // open, so the size limit ends that one, while 64 MiB is under 200M, so only the ratio can end
  // the other.
  const CliResult r = run_cli({{"sign", files.path(), "-o", "-", "--archives",
                                "--archive-depth", "4", "--archive-max-bytes",
                                "200M"}});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("unpacked-size limit of 200 MiB per archive reached"),
            std::string::npos) << r.err.substr(0, 2000);
  EXPECT_NE(r.err.find("ratio.tar.xz!/zeros.bin: unpacked/packed ratio"),
            std::string::npos) << r.err.substr(0, 2000);
  // The bound is 100 MiB, half of what may be unpacked per archive, so the program cannot pass by
  // keeping all the unpacked data in memory. It is checked in plain builds only.
  if (test::plain_build()) EXPECT_LT(r.peak_rss_kib, 100 * 1024);
}

// --- archives made by the everyday tools -----------------------------------

// Runs command in dir through the shell, names stored as UTF-8; false when
// it fails.
bool shell(const std::string& dir, const std::string& command) {
  // The braces make the redirection cover the whole command, chains and pipes included. dir stands
  // in single quotes and so must not contain one. For a pipe the shell reports the last program's
  // status, so a failing find before cpio goes unnoticed.
  const std::string line = "cd '" + dir + "' && export LC_ALL=C.UTF-8 && { " +
                           command + "; } >/dev/null 2>&1";
  return std::system(line.c_str()) == 0;
}

bool have(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The part of a sign -o - line's path after the archive's "!/", without
// a leading "./".
std::map<std::string, std::string> members_of(const std::string& out,
                                              const std::string& archive) {
  std::map<std::string, std::string> found;
  for (const auto& [path, key] : keys_by_path(out)) {
    // rfind from position 0 tests for a prefix. The "!/" belongs to it, so t.tar does not also
    // match a longer name that starts the same.
    if (path.rfind(archive + "!/", 0) != 0) continue;
    std::string member = path.substr(archive.size() + 2);
    // Tools given "." store ./café.dll, those given file names store café.dll; both end up as the
    // key used for the plain files.
    if (member.rfind("./", 0) == 0) member.erase(0, 2);
    found[member] = key;
  }
  return found;
}

// Packs one small source folder with the tools people use and compares the members' keys with
// those of the files. Archives go to out, not src, so no tool packs its own output.
class RealArchives : public ::testing::Test {
 protected:
  RealArchives() {
    std::filesystem::create_directories(src.path() + "/子目录");
    put_bytes(src / "安装程序.dll", pe(90000, 70000, 3));
    put_bytes(src / "café.dll", pe(4000, 1000, 5));
    put_bytes(src / "子目录/插件.dll", pe(6000, 1200, 9));
    const CliResult r = run_cli({{"sign", src.path(), "-o", "-"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // These keys are taken before a test adds anything to src, so a file made later, such as a
    // hard link, has no entry here.
    for (const auto& [path, key] : keys_by_path(r.out))
      keys[path.substr(src.path().size() + 1)] = key;
  }
  // Makes an archive with tool in src: false (and a failure) when the tool
  // is missing; tools/setup-debian.sh installs them all.
  bool make(const std::string& tool, const std::string& command) {
    // A missing tool fails the test instead of skipping it, and false tells the caller to leave
    // that archive out. A tool that runs but fails is reported too, yet still gives true, so its
    // archive is then compared as well.
    if (!have(tool)) {
      ADD_FAILURE() << tool << " is missing: run tools/setup-debian.sh";
      return false;
    }
    EXPECT_TRUE(shell(src.path(), command)) << command;
    return true;
  }

  TempDir src, out;
  std::map<std::string, std::string> keys;  // file -> key, as files
};

TEST_F(RealArchives, NamesThatAreNotAsciiComeThroughInEveryFormat) {
  ASSERT_EQ(keys.size(), 3u);
  const std::vector<std::string> all = {"安装程序.dll", "café.dll", "子目录/插件.dll"};
  const std::string o = out.path();
  const struct {
    const char* tool;
    std::string command;
    const char* archive;
    std::vector<std::string> members;  // paths in src, as stored
  } cases[] = {
      {"7z", "7z a -bd " + o + "/a.7z .", "a.7z", all},
      {"7z", "7z a -bd -tzip " + o + "/a7.zip .", "a7.zip", all},
      {"bsdtar", "bsdtar --format zip -cf " + o + "/b.zip .", "b.zip", all},
      {"python3",
       "python3 -c 'import zipfile,os\n"
       "z = zipfile.ZipFile(\"" + o + "/p.zip\", \"w\", zipfile.ZIP_DEFLATED)\n"
       "[z.write(os.path.join(r, n)) for r, d, f in os.walk(\".\") for n in f]'",
       "p.zip", all},
      {"gcab", "gcab -c " + o + "/c.cab 安装程序.dll café.dll 子目录/插件.dll",
       "c.cab", all},
      {"genisoimage", "genisoimage -quiet -J -o " + o + "/joliet.iso .",
       "joliet.iso", all},
      {"genisoimage", "genisoimage -quiet -J -R -o " + o + "/rr.iso .", "rr.iso", all},
      {"cpio", "find . -type f | cpio -o -H newc > " + o + "/n.cpio", "n.cpio", all},
      {"bsdtar", "bsdtar -cf " + o + "/t.tar .", "t.tar", all},
      {"ar", "ar rcD " + o + "/lib.a 安装程序.dll café.dll", "lib.a",
       {"安装程序.dll", "café.dll"}},
  };
  // Remembers which archives were attempted, so one missing tool does not bury the results for the
  // others.
  std::vector<const char*> made;
  for (const auto& c : cases)
    if (make(c.tool, c.command)) made.push_back(c.archive);
  // One run signs all the archives together; the loop then picks each one's lines out of the
  // shared output.
  const CliResult r = run_cli({{"sign", out.path(), "-o", "-", "--archives"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  for (const auto& c : cases) {
    // This compares pointers, not text. It works because made holds the very pointers stored in
    // cases.
    if (std::find(made.begin(), made.end(), c.archive) == made.end()) continue;
    SCOPED_TRACE(c.archive);
    std::map<std::string, std::string> want;
    for (const std::string& m : c.members) want[m] = keys.at(m);
    auto got = members_of(r.out, out / c.archive);
    // gcab and ar keep only the file name.
    if (c.archive == std::string("c.cab") && !got.count("子目录/插件.dll") &&
        got.count("插件.dll")) {
      // Puts the bare name back under its folder so that the maps can be compared whole. If gcab
      // stored the path, the condition is false and nothing changes.
      got["子目录/插件.dll"] = got["插件.dll"];
      got.erase("插件.dll");
    }
    // Comparing whole maps catches a missing member, an extra one, a garbled name and a wrong key
    // alike.
    EXPECT_EQ(got, want) << r.out;
  }
  EXPECT_EQ(r.err.find("cannot read"), std::string::npos) << r.err;
}

// An archive may store a hard-linked file's data under just one of its names: newc cpio with the
// last, tar with the first. Both orders are covered, since the name without data must still get
// the file's key.
TEST_F(RealArchives, BothNamesOfAHardLinkGetTheirLine) {
  ASSERT_EQ(::link((src / "café.dll").c_str(), (src / "second.dll").c_str()), 0);
  const std::string o = out.path();
  const struct {
    const char* tool;
    std::string command;
    const char* archive;
  } cases[] = {
      {"cpio", "find . -type f | cpio -o -H newc > " + o + "/newc.cpio", "newc.cpio"},
      {"cpio", "find . -type f | cpio -o -H crc > " + o + "/crc.cpio", "crc.cpio"},
      {"cpio", "find . -type f | cpio -o -H odc > " + o + "/odc.cpio", "odc.cpio"},
      {"bsdtar", "bsdtar -cf " + o + "/t.tar .", "t.tar"},
      {"tar", "tar -cf " + o + "/gnu.tar .", "gnu.tar"},
      {"genisoimage", "genisoimage -quiet -R -o " + o + "/rr.iso .", "rr.iso"},
  };
  std::vector<const char*> made;
  for (const auto& c : cases)
    if (make(c.tool, c.command)) made.push_back(c.archive);
  const CliResult r = run_cli({{"sign", out.path(), "-o", "-", "--archives"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  for (const auto& c : cases) {
    if (std::find(made.begin(), made.end(), c.archive) == made.end()) continue;
    SCOPED_TRACE(c.archive);
    const auto got = members_of(r.out, out / c.archive);
    // The fixture's three files and second.dll.
    EXPECT_EQ(got.size(), 4u) << r.out;
    // count comes first because at would throw on a missing name; this way it shows as a failed
    // comparison and the other archives are still checked.
    EXPECT_EQ(got.count("second.dll") ? got.at("second.dll") : "", keys.at("café.dll"));
    EXPECT_EQ(got.count("café.dll") ? got.at("café.dll") : "", keys.at("café.dll"));
  }
}

TEST_F(RealArchives, SevenZipMemberInAnUnsupportedFilterEndsOnlyItself) {
  // 7-Zip's ARM64 filter, which libarchive here cannot undo, on one block
  // of a non-solid archive; and on the one block of a solid one.
  if (!make("7z", "7z a -bd -ms=off " + out / "mixed.7z" + " 安装程序.dll &&"
                  " 7z a -bd -ms=off -m0=ARM64 -m1=LZMA " + out / "mixed.7z" +
                  " café.dll && 7z a -bd -ms=off " + out / "mixed.7z" + " 子目录"))
    return;
  // The result can be ignored: 7z was found just above, and a failing command is reported inside
  // make. All three files share one block here, so one filter affects them all.
  make("7z", "7z a -bd -m0=ARM64 -m1=LZMA " + out / "solid.7z" + " .");
  const CliResult r = run_cli({{"sign", out.path(), "-o", "-", "--archives"}});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  // The good members stand before and after the bad one, so reading has to carry on past a block
  // it cannot unpack.
  EXPECT_EQ(members_of(r.out, out / "mixed.7z"),
            (std::map<std::string, std::string>{
                {"安装程序.dll", keys.at("安装程序.dll")},
                {"子目录/插件.dll", keys.at("子目录/插件.dll")}}))
      << r.out << r.err;
  const std::string reason =
      ": cannot unpack: packed with a method or filter this program cannot unpack";
  EXPECT_NE(r.err.find("cannot read " + out / "mixed.7z!/café.dll" + reason),
            std::string::npos) << r.err;
  for (const char* name : {"安装程序.dll", "café.dll", "子目录/插件.dll"})
    EXPECT_NE(r.err.find("cannot read " + out / "solid.7z!/" + name + reason),
              std::string::npos) << name << "\n" << r.err;
  EXPECT_TRUE(members_of(r.out, out / "solid.7z").empty());
  // mixed.7z gives two keys and one unreadable member, solid.7z three unreadable ones: 2 + 4 = 6.
  EXPECT_NE(r.err.find("6 archive members examined, 2 fingerprinted, 4 unreadable"),
            std::string::npos) << r.err;
}

TEST_F(RealArchives, TarFileNamedLikeAFolderIsNamedOnceAndTheNextIsKept) {
  // A regular member whose name ends in '/' between two good ones, plain
  // and compressed.
  const std::string o = out.path();
  // The script uses double quotes throughout because the shell passes it in single quotes, and
  // real line breaks because Python's for blocks need them.
  const std::string script =
      "python3 -c 'import tarfile,io,sys\n"
      "data = open(\"café.dll\", \"rb\").read()\n"
      "for name, mode in ((\"" + o + "/odd.tar\", \"w\"), (\"" + o +
      "/odd.tar.gz\", \"w:gz\")):\n"
      "  t = tarfile.open(name, mode, format=tarfile.USTAR_FORMAT)\n"
      "  for member in (\"first.dll\", \"odd.dll/\", \"after.dll\"):\n"
      "    info = tarfile.TarInfo(member); info.size = len(data)\n"
      "    t.addfile(info, io.BytesIO(data))\n"
      "  t.close()'";
  if (!make("python3", script)) return;
  const CliResult r = run_cli({{"sign", out.path(), "-o", "-", "--archives"}});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  const std::string key = keys.at("café.dll");
  for (const char* archive : {"odd.tar", "odd.tar.gz"}) {
    SCOPED_TRACE(archive);
    EXPECT_EQ(members_of(r.out, out / archive),
              (std::map<std::string, std::string>{{"first.dll", key},
                                                  {"after.dll", key}}));
    const std::string message = "cannot read " + out / archive +
                                "!/odd.dll/: its name ends in '/' but it is a file";
    const auto at = r.err.find(message);
    EXPECT_NE(at, std::string::npos) << r.err;
    // Searching on from the end of the message finds a second complaint about the same archive.
    // With "!/" in the text, odd.tar does not match lines about odd.tar.gz.
    EXPECT_EQ(r.err.find(out / archive + "!/", at + message.size()),
              std::string::npos) << "one message: " << r.err;
  }
  EXPECT_NE(r.err.find("6 archive members examined, 4 fingerprinted, 2 unreadable"),
            std::string::npos) << r.err;
}

// --- a real Debian package ------------------------------------------------

// The .deb files that tools/fetch-known-files.sh keeps, by package name.
std::string kept_deb(const std::string& package) {
  // Returns an empty path when the variable is unset, the folder cannot be opened or no file
  // matches; the test then skips itself.
  const char* root = std::getenv("VARNISKII_KNOWN_FILES");
  if (!root) return "";
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(
           std::string(root) + "/downloads", ec)) {
    const std::string name = e.path().filename().string();
    // The underscore ends the package name in a .deb file name, so asking for nsis would not
    // return nsis-common.
    if (name.rfind(package + "_", 0) == 0 && e.path().extension() == ".deb")
      return e.path().string();
  }
  return "";
}

TEST(ArchivesRealPackage, DebGivesTheRecordedKeysAndTheUnpackedTreesKeys) {
  const std::string deb = kept_deb("nsis-common");
  if (deb.empty()) GTEST_SKIP() << "no nsis-common .deb; run fetch-known-files.sh";
  TempDir tree, unpacked;
  std::filesystem::copy_file(deb, tree / "nsis-common.deb");
  const CliResult r = run_cli({{"sign", tree.path(), "-o", "-", "--archives"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::map<std::string, std::string> in_deb;  // path in the package -> key
  // A .deb is an ar archive whose files lie in a tar inside it, so each path passes through two
  // archives, and that tar's own names begin with "./".
  const std::string prefix = tree / "nsis-common.deb!/data.tar.xz!/./";
  for (const auto& [path, key] : keys_by_path(r.out)) {
    // A line from anywhere else in the package stops the test, since cutting off the prefix's
    // length would give a meaningless name.
    ASSERT_EQ(path.rfind(prefix, 0), 0u) << path;
    in_deb[path.substr(prefix.size())] = key;
  }

  // The rows recorded for this package whose file names hold a dot.
  int recorded = 0;
  for (const test::KnownKeyRow& row : test::read_known_key_rows()) {
    const std::string& file = row.file;
    if (row.source.rfind("Debian nsis-common ", 0) != 0) continue;
    // Looks at the last path component alone, so a dot in a folder's name does not count. Files
    // without a dot are not examined, so their recorded keys have no line to match.
    if (file.substr(file.rfind('/') + 1).find('.') == std::string::npos) continue;
    ++recorded;
    // A file absent from the package gets an empty entry here, so it fails this check and the
    // comparison of the whole maps below.
    EXPECT_EQ(in_deb[file], row.key) << file;
  }
  // Guards against a loop that matched no rows, for instance after the source text in the table
  // changed.
  EXPECT_GE(recorded, 1);

  // The same keys as sign of the unpacked tree, path for path.
  if (std::system(("dpkg-deb -x '" + deb + "' '" + unpacked.path() + "'").c_str()) != 0)
    GTEST_SKIP() << "no dpkg-deb";
  const CliResult plain = run_cli({{"sign", unpacked.path(), "-o", "-"}});
  std::map<std::string, std::string> in_tree;
  for (const auto& [path, key] : keys_by_path(plain.out))
    in_tree[path.substr(unpacked.path().size() + 1)] = key;
  EXPECT_EQ(in_deb, in_tree);
  // Two empty maps would be equal as well; this makes sure the comparison covered a real number of
  // files.
  EXPECT_GT(in_tree.size(), 10u);
}

}  // namespace
}  // namespace varniskii
