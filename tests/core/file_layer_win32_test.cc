// The Windows file layer: what the walk, the key and the outputs must do
// there as on Linux (every file keyed, nothing below the folder followed,
// outputs replaced whole), and what only Windows has: wide names that are
// no valid UTF-16, paths past MAX_PATH, files other programs hold open,
// devices such as NUL, and the ANSI code page of signature files.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "core/directory.h"
#include "core/directory_walk.h"
#include "core/file_io.h"
#include "core/output_file.h"
#include "core/program_dir.h"
#include "core/signature_file.h"
#include "core/signature_key.h"
#include "core/text_encoding.h"
#include "core/wide_text.h"
#include "core/win32_support.h"
#include "tests/core/pe_builder.h"
#include "tests/core/test_files.h"

namespace varniskii {
namespace {

using test::small_pe;
using test::TempDir;
using test::write_file;

class CountingHost : public Host {
 public:
  std::vector<std::string> unreadable;
  std::vector<int> errors;
  void unreadable_file(const std::string& path, int err) override {
    unreadable.push_back(path);
    errors.push_back(err);
  }
  void unreadable_directory(const std::string& path, int err) override {
    unreadable.push_back(path);
    errors.push_back(err);
  }
};

std::string join(const std::string& dir, const std::string& name) {
  return dir + "\\" + name;
}

// Writes bytes under a wide name no UTF-8 text can spell exactly; false
// where the file system cannot hold the name (Wine's POSIX names cannot).
bool write_wide(const std::wstring& path, const std::vector<std::uint8_t>& b) {
  const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD wrote = 0;
  const bool ok = ::WriteFile(h, b.data(), static_cast<DWORD>(b.size()),
                              &wrote, nullptr) &&
                  wrote == b.size();
  ::CloseHandle(h);
  return ok;
}

std::vector<SignatureLine> walk(const std::string& dir, Host& host,
                                WalkStats* stats = nullptr) {
  std::vector<SignatureLine> lines;
  scan_directorycrc(dir, "*.*", lines, host, {}, stats);
  return lines;
}

std::string key_of(const std::string& path) {
  std::string key;
  EXPECT_EQ(newcrc(path, key), 0) << path;
  return key;
}

// Every name is reached: Chinese ones, and one holding a lone surrogate
// (legal here, but no valid UTF-16), which the walk must open again by the
// very name it listed. Paths are joined with '\'.
TEST(Win32Walk, KeysFilesWhateverTheirNames) {
  TempDir dir;
  const std::string chinese = "\xE7\x81\xB0\xE8\x89\xB2.exe";  // 灰色.exe
  write_file(join(dir.path(), chinese), small_pe(0x01));
  std::wstring lone = native_path(dir.path()) + L"\\x";
  lone += wchar_t(0xD800);
  lone += L".exe";
  const bool lone_made = write_wide(lone, small_pe(0x02));
  std::filesystem::create_directory(test::fs_path(join(dir.path(), "sub")));
  write_file(join(dir.path(), "sub\\a.dll"), small_pe(0x03));

  CountingHost host;
  const std::vector<SignatureLine> lines = walk(dir.path(), host);
  EXPECT_TRUE(host.unreadable.empty());
  std::vector<std::string> paths;
  for (const SignatureLine& line : lines) paths.push_back(line.left);
  std::sort(paths.begin(), paths.end());
  const std::string surrogate_name = "x\xED\xA0\x80.exe";
  std::vector<std::string> want = {join(dir.path(), chinese),
                                   join(dir.path(), "sub\\a.dll")};
  if (lone_made) want.push_back(join(dir.path(), surrogate_name));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(paths, want);
  for (const SignatureLine& line : lines) {
    SCOPED_TRACE(line.left);
    EXPECT_NE(line.key, "0");
    EXPECT_EQ(line.key, key_of(line.left));  // the same file again, by path
  }
}

// A folder chain longer than MAX_PATH (260) is still walked and keyed.
TEST(Win32Walk, PathsLongerThanMaxPath) {
  TempDir dir;
  std::string deep = dir.path();
  while (deep.size() < 400) {
    deep = join(deep, std::string(40, 'd'));
    ASSERT_TRUE(::CreateDirectoryW(native_path(deep).c_str(), nullptr))
        << deep.size();
  }
  write_file(join(deep, "far.exe"), small_pe());
  CountingHost host;
  const std::vector<SignatureLine> lines = walk(dir.path(), host);
  EXPECT_TRUE(host.unreadable.empty());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].left, join(deep, "far.exe"));
  EXPECT_EQ(lines[0].key, key_of(lines[0].left));
}

// A file another program holds open for writing is read all the same; one
// held without sharing cannot be, and is counted, not passed over.
TEST(Win32Walk, FilesHeldOpenByOthers) {
  TempDir dir;
  const std::string shared = write_file(join(dir.path(), "shared.exe"), small_pe(1));
  const std::string locked = write_file(join(dir.path(), "locked.exe"), small_pe(2));
  const HANDLE writer = ::CreateFileW(
      native_path(shared).c_str(), GENERIC_WRITE,
      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  const HANDLE exclusive = ::CreateFileW(native_path(locked).c_str(),
                                         GENERIC_READ, 0, nullptr,
                                         OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  CountingHost host;
  WalkStats stats;
  const std::vector<SignatureLine> lines = walk(dir.path(), host, &stats);
  ::CloseHandle(writer);
  ::CloseHandle(exclusive);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].left, shared);
  EXPECT_EQ(host.unreadable, std::vector<std::string>{locked});
  EXPECT_EQ(host.errors, std::vector<int>{EACCES});
  EXPECT_TRUE(stats.incomplete());
}

// A symbolic link to a directory below the chosen folder is named, not
// followed; the chosen folder itself may be one.
TEST(Win32Walk, LinksToDirectoriesBelowTheFolderAreNotFollowed) {
  TempDir dir;
  const std::string target = join(dir.path(), "target");
  const std::string tree = join(dir.path(), "tree");
  std::filesystem::create_directory(test::fs_path(target));
  std::filesystem::create_directory(test::fs_path(tree));
  write_file(join(target, "in.exe"), small_pe());
  const DWORD flags = SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2;  // unprivileged
  // Wine answers success and makes nothing; tools/test-windows.sh checks
  // its own links (POSIX ones, which it shows as reparse points).
  if (!::CreateSymbolicLinkW(native_path(join(tree, "link")).c_str(),
                             native_path(target).c_str(), flags) ||
      !is_directory(join(tree, "link")))
    GTEST_SKIP() << "no directory links can be made here";
  CountingHost host;
  WalkStats stats;
  EXPECT_TRUE(walk(tree, host, &stats).empty());
  EXPECT_EQ(stats.links_not_followed, 1u);
  EXPECT_EQ(walk(join(tree, "link"), host).size(), 1u);
}

// The walk's loop guard and reopen check rest on identities: the same
// folder by two names is one identity, two folders are two, and each is
// known (a file id, not zeros).
TEST(Win32Directory, IdentitiesTellFoldersApart) {
  TempDir dir;
  ASSERT_TRUE(::CreateDirectoryW(native_path(join(dir.path(), "a")).c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryW(native_path(join(dir.path(), "b")).c_str(), nullptr));
  std::unique_ptr<Directory> root, a, b, a_again;
  ASSERT_EQ(Directory::open_root(dir.path(), root), 0);
  ASSERT_EQ(root->open_child("a", a), 0);
  ASSERT_EQ(root->open_child("b", b), 0);
  ASSERT_EQ(Directory::open_root(join(dir.path(), "b\\..\\a"), a_again), 0);
  EXPECT_TRUE(a->identity().known());
  EXPECT_EQ(a->identity(), a_again->identity());
  EXPECT_FALSE(a->identity() == b->identity());
  EXPECT_FALSE(a->identity() == root->identity());
}

// Signature files hold paths as the ANSI file functions gave them: GBK on
// a Chinese system, "?" for a character the code page lacks. Names in a
// database that are no UTF-8 are read in that code page too.
TEST(Win32CodePage, SignatureFilesUseTheAnsiCodePage) {
  if (::GetACP() != 936) GTEST_SKIP() << "ANSI code page " << ::GetACP();
  const std::string path = "C:\\\xE7\x81\xB0\xE8\x89\xB2\\\xE0\xB8\x81.exe";
  const std::string bytes = signature_file_bytes({{path, "KEY"}});
  EXPECT_EQ(bytes, "C:\\\xBB\xD2\xC9\xAB\\?.exe|KEY\r\n");
  std::string utf8;
  ASSERT_TRUE(bytes_to_utf8("\xBB\xD2\xC9\xAB", utf8));
  EXPECT_EQ(utf8, "\xE7\x81\xB0\xE8\x89\xB2");
}

// A read at an offset leaves the position sequential reads go on from, as
// pread does: the database reader looks at a file's first bytes before it
// reads the file through.
TEST(Win32Read, ReadAtLeavesThePositionOfSequentialReads) {
  TempDir dir;
  const std::string path = join(dir.path(), "db.txt");
  test::put_bytes(path, "Adware|123\r\n");
  Fd fd;
  ASSERT_EQ(open_input(path, fd), 0);
  char head[3];
  ASSERT_EQ(read_at(fd.get(), head, sizeof head, 0), 3);
  char part[2];
  ASSERT_EQ(read_some(fd.get(), part, sizeof part), 2);
  EXPECT_EQ(std::string(part, 2), "Ad");
  ASSERT_EQ(read_at(fd.get(), head, sizeof head, 7), 3);
  EXPECT_EQ(std::string(head, 3), "123");
  char rest[32];
  const std::int64_t n = read_some(fd.get(), rest, sizeof rest);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(rest, static_cast<std::size_t>(n)), "ware|123\r\n");
}

// Outputs: a file is replaced whole with no temporary left beside it; NUL
// stays a device; a folder or a missing folder is refused before writing.
TEST(Win32Output, ReplacesFilesAndWritesDevices) {
  TempDir dir;
  const std::string out = join(dir.path(), "newgraysoft.txt");
  test::put_bytes(out, "old");
  EXPECT_EQ(save_output("new\r\n", out), 0);
  EXPECT_EQ(test::read_bytes(out), "new\r\n");
  EXPECT_EQ(test::names_in(dir.path()), std::vector<std::string>{"newgraysoft.txt"});

  EXPECT_EQ(check_output("NUL"), 0);
  EXPECT_EQ(save_output("x", "NUL"), 0);
  EXPECT_EQ(test::names_in(dir.path()).size(), 1u);

  EXPECT_EQ(check_output(dir.path()), EISDIR);
  EXPECT_EQ(check_output(join(dir.path(), "none\\out.txt")), ENOENT);
}

// A replaced file keeps its hidden and system flags; a read-only one, or
// one another program holds open, is refused and left as it was. Either
// way the folder holds nothing but the target afterwards.
TEST(Win32Output, KeepsAttributesAndRefusesWhatCannotBeReplaced) {
  struct Case {
    const char* what;
    DWORD attributes;
    bool held_open;
    int error;
  };
  const Case cases[] = {
      {"plain", FILE_ATTRIBUTE_NORMAL, false, 0},
      {"hidden", FILE_ATTRIBUTE_HIDDEN, false, 0},
      {"hidden system", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, false, 0},
      {"read-only", FILE_ATTRIBUTE_READONLY, false, EACCES},
      {"hidden read-only", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN,
       false, EACCES},
      {"held open", FILE_ATTRIBUTE_NORMAL, true, EBUSY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string out = join(dir.path(), "graysoft.txt");
    test::put_bytes(out, "old");
    const std::wstring native = native_path(out);
    ASSERT_TRUE(::SetFileAttributesW(native.c_str(), c.attributes));
    // Held as an editor holds a file: read and written, not to be deleted.
    HANDLE held = INVALID_HANDLE_VALUE;
    if (c.held_open) {
      held = ::CreateFileW(native.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE);
    }
    EXPECT_EQ(check_output(out), c.attributes & FILE_ATTRIBUTE_READONLY ? EACCES : 0);
    EXPECT_EQ(save_output("new\r\n", out), c.error);
    if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);
    EXPECT_EQ(test::read_bytes(out), c.error == 0 ? "new\r\n" : "old");
    const DWORD now = ::GetFileAttributesW(native.c_str());
    const DWORD flags = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                        FILE_ATTRIBUTE_SYSTEM;
    EXPECT_EQ(now & flags, c.attributes & flags);
    EXPECT_EQ(test::names_in(dir.path()),
              std::vector<std::string>{"graysoft.txt"});
    ::SetFileAttributesW(native.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  EXPECT_EQ(error_text(EBUSY), "in use by another program");
}

TEST(Win32ProgramDirectory, IsTheFolderOfThisProgram) {
  wchar_t self[MAX_PATH];
  ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  const std::string dir = program_directory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '\\');
  EXPECT_EQ(utf8_name(self).rfind(dir, 0), 0u);
  EXPECT_EQ(utf8_name(self).find('\\', dir.size()), std::string::npos);
}

// The Windows folder is the user's own wherever it was unzipped: both
// signature files stay beside the program, and nothing is made elsewhere.
TEST(Win32ProgramDirectory, SignatureFilesStayBesideTheProgram) {
  const SignatureFolder folder = signature_folder();
  EXPECT_EQ(folder.path, program_directory());
  EXPECT_TRUE(folder.beside_program);
  EXPECT_EQ(make_signature_folder(folder), 0);
}

}  // namespace
}  // namespace varniskii
