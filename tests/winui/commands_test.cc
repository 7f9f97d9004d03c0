// The two commands in the Win32 window, as far as only the window can get
// them wrong: a click on each button runs its command, rows show names in
// UTF-8 and in the ANSI code page, and a click on the running command's
// button, dispatched by the message pumping, stops it. What the commands
// do is the controller's, tested in tests/app.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/stop_flag.h"
#include "tests/app/fake_shell.h"
#include "tests/winui/window_fixture.h"

namespace varniskii::test {
namespace {

// A window over a fresh program folder whose chooser answers from shell.
// Left hidden: the commands do not need it shown, and showing a window
// costs seconds under Wine without a window manager.
struct Window {
  TempDir program;
  FakeShell shell;
  TForm1 form{&shell, program.path()};
};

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
    EXPECT_EQ(caption_of(w.form.Button1), "扫描");
    EXPECT_EQ(w.shell.prompts, std::vector<std::string>{"请选择要检测软件目录"});
  }
}

TEST(SignCommand, WritesTheFileAndOpensItsFolder) {
  Window w;
  TempDir tree;
  const std::string a = write_pe(in(tree, "a.exe"), 1024);
  w.shell.answers = {tree.path()};
  click(w.form.Button4);
  EXPECT_EQ(read_bytes(w.program / "newgraysoft.txt"),
            a + "|" + key_of(a) + "\r\n");
  EXPECT_EQ(status(w.form), "已生成文件在本软件目录下newgraysoft.txt");
  EXPECT_EQ(caption_of(w.form.Button4), "创建灰色特征文件");
  EXPECT_EQ(w.shell.prompts, std::vector<std::string>{"请选择有灰色软件目录"});
  EXPECT_EQ(w.shell.folders, std::vector<std::string>{w.program.path() + "\\"});
  EXPECT_TRUE(rows(w.form).empty());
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
            "已生成文件在本软件目录下newgraysoft.txt；2 行不指向任何文件（路径含 ANSI "
            "代码页没有的字符）");
  const std::string written = read_bytes(w.program / "newgraysoft.txt");
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 3) << written;
  EXPECT_NE(written.find(a + "|" + key_of(a) + "\r\n"), std::string::npos)
      << written;
}

// The Stop click reaches the button while the walk pumps messages: the
// button reads "停止" then, and "扫描" again once the scan has wound
// down, with no row added.
TEST(ScanCommand, ClickOnRunningScanStopsIt) {
  Window w;
  TempDir tree;
  std::string database;
  for (const std::string& path : six_files(tree))
    database += "Gray|" + key_of(path) + "\r\n";
  put_bytes(w.program / "graysoft.txt", database);
  w.shell.answers = {tree.path()};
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
  EXPECT_EQ(stop_flag.load(), 1);
  EXPECT_TRUE(rows(w.form).empty());
  EXPECT_EQ(caption_of(w.form.Button1), "扫描");
}

}  // namespace
}  // namespace varniskii::test
