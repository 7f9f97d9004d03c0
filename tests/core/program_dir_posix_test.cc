// Where the signature files live: beside the program or in the user's data
// folder, and the data folder made on first use.
#include "core/program_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/core/pe_builder.h"
#include "tests/core/test_files.h"

namespace varniskii {
namespace {

using test::TempDir;

// Every input is an argument, so a row needs no change to the real environment. Together the rows
// fix an order: a database beside the program wins, even in a read-only or system folder; then a
// writable folder outside /usr/ and /bin/; then an absolute XDG_DATA_HOME; then an absolute home;
// with neither, the program's folder again.
TEST(SignatureFolder, Rule) {
  struct Case {
    const char* what;
    std::string program_dir;
    bool database_beside;
    bool writable;
    // Null stands for an unset variable, a different input from the empty string; both must fall
    // through to home.
    const char* xdg;
    const char* home;
    std::string path;
    bool beside;
  };
  const std::vector<Case> cases = {
      {"portable folder", "/home/u/vk/", false, true, nullptr, "/home/u",
       "/home/u/vk/", true},
      {"read-only folder with a database", "/opt/vk/", true, false, nullptr,
       "/home/u", "/opt/vk/", true},
      {"database beside an installed program", "/usr/bin/", true, false,
       nullptr, "/home/u", "/usr/bin/", true},
      {"installed", "/usr/bin/", false, false, nullptr, "/home/u",
       "/home/u/.local/share/varniskii/", false},
      {"installed, run by root", "/usr/bin/", false, true, nullptr, "/root",
       "/root/.local/share/varniskii/", false},
      {"installed below /usr/local", "/usr/local/bin/", false, true, nullptr,
       "/root", "/root/.local/share/varniskii/", false},
      {"/bin", "/bin/", false, true, nullptr, "/root",
       "/root/.local/share/varniskii/", false},
      {"read-only folder", "/opt/vk/", false, false, nullptr, "/home/u",
       "/home/u/.local/share/varniskii/", false},
      {"a folder merely named usr", "/home/u/usr/", false, true, nullptr,
       "/home/u", "/home/u/usr/", true},
      {"XDG_DATA_HOME", "/usr/bin/", false, false, "/data", "/home/u",
       "/data/varniskii/", false},
      {"XDG_DATA_HOME with a slash", "/usr/bin/", false, false, "/data/",
       "/home/u", "/data/varniskii/", false},
      {"relative XDG_DATA_HOME is ignored", "/usr/bin/", false, false,
       "data", "/home/u", "/home/u/.local/share/varniskii/", false},
      {"empty XDG_DATA_HOME is ignored", "/usr/bin/", false, false, "",
       "/home/u", "/home/u/.local/share/varniskii/", false},
      {"home is /", "/usr/bin/", false, false, nullptr, "/",
       "/.local/share/varniskii/", false},
      {"no home at all", "/usr/bin/", false, false, nullptr, nullptr,
       "/usr/bin/", true},
      {"relative home", "/usr/bin/", false, false, nullptr, "u",
       "/usr/bin/", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SignatureFolder f = choose_signature_folder(
        c.program_dir, c.database_beside, c.writable, c.xdg, c.home);
    EXPECT_EQ(f.path, c.path);
    EXPECT_EQ(f.beside_program, c.beside);
  }
}

// The test binary runs from its writable build folder: beside it.
TEST(SignatureFolder, ThisProcessRunsFromItsOwnFolder) {
  // Nothing is passed in here, so the outcome rests on where the test runs: by the rows above, a
  // build tree below /usr without a database would choose the data folder.
  const SignatureFolder f = signature_folder();
  EXPECT_EQ(f.path, program_directory());
  EXPECT_TRUE(f.beside_program);
}

TEST(SignatureFolder, MakesTheDataFolderAndItsParents) {
  TempDir home;
  const SignatureFolder f{home / ".local/share/varniskii/", false};
  // The temporary home starts empty, so one call has to create three levels: .local, share and
  // varniskii.
  ASSERT_EQ(make_signature_folder(f), 0);
  struct stat st;
  ASSERT_EQ(::stat(f.path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask drops the file type bits and leaves the permissions: owner only. The parents' modes
  // are not checked.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(make_signature_folder(f), 0);  // there already

  // A file in the way is an error, not a success.
  test::put_bytes(home / "file", "x");
  EXPECT_EQ(make_signature_folder({home / "file/varniskii/", false}), ENOTDIR);
  // Here the file is the last component itself. mkdir gives EEXIST for a file and for a folder
  // alike, so the two must be told apart before "there already" can count as success.
  EXPECT_EQ(make_signature_folder({home / "file", false}), ENOTDIR);
  // Beside the program nothing is made.
  EXPECT_EQ(make_signature_folder({home / "beside/", true}), 0);
  // The whole listing is compared, so a folder named "beside" would show up as a third name.
  EXPECT_EQ(test::names_in(home.path()),
            (std::vector<std::string>{".local", "file"}));
}

}  // namespace
}  // namespace varniskii
