// The two commands in the Win32 window: rows for the files whose keys are
// in graysoft.txt, appended run after run; newgraysoft.txt and the program
// folder; cancel; nothing collected; Stop by a second click; files the
// walk could not read; names in UTF-8 and in the ANSI code page; lines
// whose paths the code page cannot hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/stop_flag.h"
#include "tests/ui/fake_shell.h"
#include "tests/winui/window_fixture.h"

namespace varniskii::test {
namespace {

const std::string kGenerated = "已生成文件在本软件目录下newgraysoft.txt";

std::string line(const std::string& path) { return path + "|" + key_of(path); }

// A window over a fresh program folder whose chooser answers from shell.
// Left hidden: the commands do not need it shown, and showing a window
// costs seconds under Wine without a window manager.
struct Window {
  TempDir program;
  FakeShell shell;
  TForm1 form{&shell, program.path()};
  std::string program_dir() const { return program.path() + "\\"; }
};

// True while some handle holds path open: the database read is under way.
bool held_open(const std::string& path) {
  HANDLE h = CreateFileW(wide_name(path).c_str(), GENERIC_READ, 0, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

// Holds path open with no sharing, so nothing else can open it.
class Locked {
 public:
  explicit Locked(const std::string& path)
      : h_(CreateFileW(wide_name(path).c_str(), GENERIC_READ, 0, nullptr,
                       OPEN_EXISTING, 0, nullptr)) {}
  ~Locked() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  bool held() const { return h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

// Root files come before the subdirectory's, so the row order is fixed.
// b.dll's key is listed twice: the first name wins. c.exe is unknown.
TEST(ScanCommand, ListsKnownFilesAndAppendsOnEveryRun) {
  Window w;
  TempDir tree;
  std::filesystem::create_directory(std::filesystem::u8path(tree / "sub"));
  const std::string a = in(tree, "a.exe"), b = in(tree, "sub\\b.dll");
  write_pe(a, 1024);
  write_pe(b, 1100);
  write_pe(in(tree, "sub\\c.exe"), 1200);
  put_bytes(in(tree, "notes.txt"), std::string(400, 'x'));
  put_bytes(w.program / "graysoft.txt", "Alpha|" + key_of(a) + "\r\nBeta|" +
                                            key_of(b) + "\r\nGamma|" +
                                            key_of(b) + "\r\n");
  w.shell.answers = {tree.path(), tree.path()};
  click(w.form.Button1);
  const std::vector<Row> once = {{a, "Alpha"}, {b, "Beta"}};
  EXPECT_EQ(rows(w.form), once);
  EXPECT_EQ(caption_of(w.form.Button1), "扫描");
  // The walk's last progress text stays.
  EXPECT_EQ(status(w.form).rfind("计算 " + in(tree, "sub\\"), 0), 0u)
      << status(w.form);

  click(w.form.Button1);
  EXPECT_EQ(rows(w.form),
            (std::vector<Row>{once[0], once[1], once[0], once[1]}));
  EXPECT_EQ(w.shell.prompts,
            std::vector<std::string>(2, "请选择要检测软件目录"));
  EXPECT_TRUE(w.shell.folders.empty());
}

// Cancel, or an answer that is no folder: caption, stop flag, rows and
// status stay as they were, for both commands.
TEST(BothCommands, NoFolderChangesNothing) {
  struct Case {
    const char* what;
    std::optional<std::string> answer;  // inside the program folder
  };
  const Case cases[] = {
      {"cancelled", std::nullopt},
      {"a file", "graysoft.txt"},
      {"missing", "missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Window w;
    const std::string a = write_pe(w.program / "a.exe", 1024);
    put_bytes(w.program / "graysoft.txt", "Alpha|" + key_of(a));
    w.shell.answers = {w.program.path()};
    click(w.form.Button1);
    const std::vector<Row> before = rows(w.form);
    ASSERT_EQ(before.size(), 1u);
    const std::string status_before = status(w.form);

    for (HWND button : {w.form.Button1, w.form.Button4}) {
      const std::string caption = caption_of(button);
      w.shell.answers = {c.answer ? std::optional<std::string>(
                                        in(w.program, *c.answer))
                                  : std::nullopt};
      stop_flag = 1;
      click(button);
      EXPECT_EQ(stop_flag.load(), 1);
      EXPECT_EQ(rows(w.form), before);
      EXPECT_EQ(status(w.form), status_before);
      EXPECT_EQ(caption_of(button), caption);
    }
    EXPECT_EQ(w.shell.prompts.size(), 3u);
    EXPECT_TRUE(w.shell.folders.empty());
    EXPECT_FALSE(std::filesystem::exists(
        std::filesystem::u8path(w.program / "newgraysoft.txt")));
  }
}

// setup has no dot and is never examined; tiny.exe is under 300 bytes.
TEST(ScanCommand, NothingCollectedAddsNoRows) {
  Window w;
  TempDir tree;
  const std::string tiny = write_file(
      in(tree, "tiny.exe"), PeBuilder().entry_point(0x100).size(299).build());
  const std::string setup = write_pe(in(tree, "setup"), 1024);
  put_bytes(w.program / "graysoft.txt", "Setup|" + key_of(setup) +
                                            "\r\nTiny|" + key_of(tiny) +
                                            "\r\n");
  w.shell.answers = {tree.path()};
  click(w.form.Button1);
  EXPECT_TRUE(rows(w.form).empty());
  EXPECT_EQ(caption_of(w.form.Button1), "扫描");
  EXPECT_EQ(status(w.form), "计算 " + tiny);
}

// The Stop click lands while the walk pumps messages: the nested handler
// restores the caption, the walk and matching stop, no row is added. A
// later scan of the same tree finds every file.
TEST(ScanCommand, StopDuringWalkAddsNoRows) {
  Window w;
  TempDir tree;
  std::string database;
  for (const std::string& path : six_files(tree))
    database += "Gray|" + key_of(path) + "\r\n";
  put_bytes(w.program / "graysoft.txt", database);
  w.shell.answers = {tree.path(), tree.path()};
  std::string caption_while_running;
  {
    Trigger stop(w.form, walk_under_way(w.form), [&] {
      caption_while_running = caption_of(w.form.Button1);
      click(w.form.Button1);
    });
    click(w.form.Button1);
    ASSERT_TRUE(stop.fired());
  }
  EXPECT_EQ(caption_while_running, "停止");
  EXPECT_TRUE(rows(w.form).empty());
  EXPECT_EQ(caption_of(w.form.Button1), "扫描");
  EXPECT_EQ(w.shell.prompts.size(), 1u);

  click(w.form.Button1);
  EXPECT_EQ(rows(w.form).size(), 6u);
}

// f0.exe's key is on the database's first line; the Stop lands while the
// rest is still being read. The row found before it stays.
TEST(ScanCommand, StopDuringDatabaseReadKeepsFoundRows) {
  Window w;
  TempDir tree;
  std::filesystem::create_directory(std::filesystem::u8path(tree / "sub"));
  const std::string f0 = write_pe(in(tree, "f0.exe"), 1000);
  write_pe(in(tree, "sub\\f1.exe"), 1010);
  std::string database = "Gray|" + key_of(f0) + "\r\n";
  for (int i = 0; i < 200000; ++i)
    database += "Other" + std::to_string(i) + "|1234567\r\n";
  const std::string db = w.program / "graysoft.txt";
  put_bytes(db, database);
  w.shell.answers = {tree.path()};
  Trigger stop(w.form, [&] { return held_open(db); },
               [&] { click(w.form.Button1); });
  click(w.form.Button1);
  ASSERT_TRUE(stop.fired());
  EXPECT_EQ(rows(w.form), (std::vector<Row>{{f0, "Gray"}}));
  EXPECT_EQ(caption_of(w.form.Button1), "扫描");
}

// While a command runs, the other command's button starts nothing: its
// folder prompt never shows and the Stop already clicked holds.
TEST(BothCommands, OtherCommandDoesNotStartWhileOneRuns) {
  struct Case {
    HWND TForm1::*running;
    HWND TForm1::*other;
    const char* prompt;
  };
  for (const Case& c : {Case{&TForm1::Button1, &TForm1::Button4,
                             "请选择要检测软件目录"},
                        Case{&TForm1::Button4, &TForm1::Button1,
                             "请选择有灰色软件目录"}}) {
    SCOPED_TRACE(c.prompt);
    Window w;
    TempDir tree;
    six_files(tree);
    w.shell.answers = {tree.path(), tree.path()};
    const std::string other_caption = caption_of(w.form.*c.other);
    std::string other_after_click;
    {
      Trigger clicks(w.form, walk_under_way(w.form), [&] {
        click(w.form.*c.running);  // Stop
        click(w.form.*c.other);
        other_after_click = caption_of(w.form.*c.other);
      });
      click(w.form.*c.running);
      ASSERT_TRUE(clicks.fired());
    }
    EXPECT_EQ(other_after_click, other_caption);
    EXPECT_EQ(w.shell.prompts, std::vector<std::string>{c.prompt});
    EXPECT_EQ(stop_flag.load(), 1);
    EXPECT_TRUE(rows(w.form).empty());
  }
}

// Names come as UTF-8 or, from databases written on Chinese systems, in
// the ANSI code page; file names reach the window as UTF-8.
TEST(ScanCommand, ShowsUtf8AndAnsiNames) {
  struct Case {
    const char* what;
    UINT code_page;  // 0: any
    std::string name_bytes;
    std::string shown;
    std::string more_lines;  // after the name's line
  };
  const Case cases[] = {
      {"utf-8", 0, "灰色", "灰色", ""},
      {"gbk", 936, "\xBB\xD2\xC9\xAB", "灰色", ""},
      {"windows-1252", 1252, "\xE9t\xE9", "été", ""},
      // 小说 in GBK is also valid UTF-8 ("С˵"); 灰色 in GBK, which is not,
      // makes the whole file GBK.
      {"gbk that is also utf-8", 936, "\xD0\xA1\xCB\xB5", "小说",
       "\xBB\xD2\xC9\xAB|1234\r\n"},
      {"the same bytes in a utf-8 file", 0, "\xD0\xA1\xCB\xB5", "С˵",
       "灰色|1234\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.code_page != 0 && c.code_page != GetACP()) continue;
    Window w;
    TempDir tree;
    const std::string path = write_pe(in(tree, "测试.exe"), 1024);
    put_bytes(w.program / "graysoft.txt",
              c.name_bytes + "|" + key_of(path) + "\r\n" + c.more_lines);
    w.shell.answers = {tree.path()};
    click(w.form.Button1);
    EXPECT_EQ(rows(w.form), (std::vector<Row>{{in(tree, "测试.exe"), c.shown}}));
    EXPECT_EQ(status(w.form), "计算 " + in(tree, "测试.exe"));
  }
}

// A file the walk cannot open makes the status line say how many, in
// place of the scan's progress text or after the signature file's message.
TEST(BothCommands, UnreadableFilesAreCounted) {
  Window w;
  TempDir tree;
  const std::string a = write_pe(in(tree, "a.exe"), 1024);
  const std::string denied = write_pe(in(tree, "denied.exe"), 1100);
  put_bytes(w.program / "graysoft.txt", "Alpha|" + key_of(a) + "\r\n");
  w.shell.answers = {tree.path(), tree.path()};
  Locked lock(denied);
  ASSERT_TRUE(lock.held());
  click(w.form.Button1);
  EXPECT_EQ(rows(w.form), (std::vector<Row>{{a, "Alpha"}}));
  EXPECT_EQ(status(w.form), "无法读取 1 个文件或目录");

  click(w.form.Button4);
  EXPECT_EQ(read_bytes(w.program / "newgraysoft.txt"), line(a) + "\r\n");
  EXPECT_EQ(status(w.form), kGenerated + "；无法读取 1 个文件或目录");
}

// A path the ANSI code page cannot hold (Thai ก under 936) is written with
// "?": the status line counts such lines, as the command line does.
TEST(SignCommand, CountsLinesThatNameNoFile) {
  if (GetACP() != 936) GTEST_SKIP() << "ANSI code page " << GetACP();
  Window w;
  TempDir tree;
  const std::string a = write_pe(in(tree, "a.exe"), 1024);
  write_pe(in(tree, "\xE0\xB8\x81.exe"), 1100);
  write_pe(in(tree, "\xE0\xB8\x82.exe"), 1200);
  w.shell.answers = {tree.path()};
  click(w.form.Button4);
  EXPECT_EQ(status(w.form),
            kGenerated + "；2 行不指向任何文件（路径含 ANSI 代码页没有的字符）");
  const std::string written = read_bytes(w.program / "newgraysoft.txt");
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 3) << written;
  EXPECT_NE(written.find(line(a) + "\r\n"), std::string::npos) << written;
}

// Root files before the subdirectory's; a second run replaces the file.
TEST(SignCommand, WritesLinesInWalkOrderAndOpensProgramFolder) {
  Window w;
  TempDir tree;
  std::filesystem::create_directory(std::filesystem::u8path(tree / "sub"));
  const std::string a = write_pe(in(tree, "a.exe"), 1024);
  const std::string b = write_pe(in(tree, "sub\\b.dll"), 1100);
  put_bytes(in(tree, "readme.txt"), std::string(400, 'x'));
  TempDir second;
  const std::string c = write_pe(in(second, "c.exe"), 1200);
  w.shell.answers = {tree.path(), second.path()};

  click(w.form.Button4);
  const std::string file = w.program / "newgraysoft.txt";
  EXPECT_EQ(read_bytes(file), line(a) + "\r\n" + line(b) + "\r\n");
  EXPECT_EQ(status(w.form), kGenerated);
  EXPECT_EQ(caption_of(w.form.Button4), "创建灰色特征文件");
  EXPECT_EQ(w.shell.prompts, std::vector<std::string>{"请选择有灰色软件目录"});
  EXPECT_EQ(w.shell.folders, std::vector<std::string>{w.program_dir()});

  click(w.form.Button4);
  EXPECT_EQ(read_bytes(file), line(c) + "\r\n");
  EXPECT_EQ(w.shell.folders.size(), 2u);
  EXPECT_TRUE(rows(w.form).empty());
}

TEST(SignCommand, NothingCollectedKeepsEarlierFile) {
  Window w;
  TempDir tree;
  put_bytes(in(tree, "readme.txt"), std::string(400, 'x'));
  put_bytes(w.program / "newgraysoft.txt", "earlier|1\r\n");
  w.shell.answers = {tree.path()};
  click(w.form.Button4);
  EXPECT_EQ(read_bytes(w.program / "newgraysoft.txt"), "earlier|1\r\n");
  EXPECT_EQ(status(w.form), kGenerated);
  EXPECT_EQ(w.shell.folders, std::vector<std::string>{w.program_dir()});
}

// A save that fails says so on the status line.
TEST(SignCommand, FailedSaveIsReported) {
  TempDir program;
  TempDir tree;
  write_pe(in(tree, "a.exe"), 1024);
  FakeShell shell;
  shell.answers = {tree.path()};
  TForm1 form(&shell, in(program, "gone"));
  click(form.Button4);
  EXPECT_EQ(status(form), "无法写入文件newgraysoft.txt");
  EXPECT_EQ(caption_of(form.Button4), "创建灰色特征文件");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(in(program, "gone"))));
}

// A stopped run saves what it collected so far: the start of the full
// list. The message and the folder come as after a complete run.
TEST(SignCommand, StopDuringWalkSavesWhatWasCollected) {
  Window w;
  TempDir tree;
  six_files(tree);
  w.shell.answers = {tree.path(), tree.path()};
  const std::string file = w.program / "newgraysoft.txt";
  {
    Trigger stop(w.form, walk_under_way(w.form),
                 [&] { click(w.form.Button4); });
    click(w.form.Button4);
    ASSERT_TRUE(stop.fired());
  }
  const std::string stopped = read_bytes(file);
  EXPECT_EQ(caption_of(w.form.Button4), "创建灰色特征文件");
  EXPECT_EQ(status(w.form), kGenerated);
  EXPECT_EQ(w.shell.folders.size(), 1u);

  click(w.form.Button4);
  const std::string full = read_bytes(file);
  EXPECT_EQ(std::count(full.begin(), full.end(), '\n'), 6);
  EXPECT_FALSE(stopped.empty());
  EXPECT_LT(stopped.size(), full.size());
  EXPECT_EQ(full.substr(0, stopped.size()), stopped);
}

}  // namespace
}  // namespace varniskii::test
