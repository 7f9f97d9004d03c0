// The two commands in the Win32 window, as far as only the window can get
// them wrong: a click on each button runs its command, rows show names in
// UTF-8 and in the ANSI code page, and a click on the running command's
// button, dispatched by the message pumping, stops it. What the commands
// do is the controller's, tested in tests/app.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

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

// Rows go into the list with its drawing off, drawing comes back on each
// time progress is shown (here at every pump, where a Stop click lands),
// and it is on again however the scan ends: run to its end, stopped by a
// click between two rows, or left by an error thrown from a pump.
TEST(ScanCommand, RowsGoInUndrawnAndTheListDrawsAgainHoweverTheScanEnds) {
  enum class End { kRun, kStop, kError };
  struct Case {
    const char* what;
    End end;
    std::size_t rows;  // listed at the end
  };
  const Case cases[] = {
      {"run to its end", End::kRun, 12},
      {"stopped after five rows", End::kStop, 5},
      {"error after five rows", End::kError, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Window w;
    TempDir tree;
    std::string database;
    for (int i = 0; i < 12; ++i)
      database += "Gray" + std::to_string(i) + "|" +
                  key_of(write_pe(in(tree, "f" + std::to_string(i) + ".exe"),
                                  1000 + 10 * i)) +
                  "\r\n";
    put_bytes(w.program / "graysoft.txt", database);
    w.shell.answers = {tree.path(), tree.path()};
    DrawingWatch watch(w.form.ListView1);
    int pumps_held = 0;
    bool acted = false;
    w.form.host().set_pump_interval(std::chrono::nanoseconds(0));
    w.form.host().set_after_pump([&] {
      if (!watch.drawing) ++pumps_held;
      if (acted || c.end == End::kRun || rows(w.form).size() < 5) return;
      acted = true;
      if (c.end == End::kError) throw std::runtime_error("from a pump");
      click(w.form.Button1);
    });
    if (c.end == End::kError)
      EXPECT_THROW(w.form.Button1Click(), std::runtime_error);
    else
      click(w.form.Button1);
    w.form.host().set_after_pump(nullptr);
    const std::vector<Row> listed = rows(w.form);
    EXPECT_EQ(listed.size(), c.rows);
    EXPECT_EQ(watch.inserted_held, static_cast<int>(c.rows));
    EXPECT_EQ(watch.inserted_drawing, 0);
    EXPECT_EQ(pumps_held, 0);
    EXPECT_TRUE(watch.drawing);
    if (c.end == End::kStop) EXPECT_EQ(caption_of(w.form.Button1), "扫描");

    // What was listed is the start of a full scan's rows, in its order.
    w.form.host().set_pump_interval(CommandHost::kDefaultPumpInterval);
    stop_flag = 0;
    SendMessageW(w.form.ListView1, LVM_DELETEALLITEMS, 0, 0);
    // Left by an error, the button still reads "停止": a click restores it.
    if (caption_of(w.form.Button1) != "扫描") click(w.form.Button1);
    click(w.form.Button1);
    const std::vector<Row> full = rows(w.form);
    ASSERT_EQ(full.size(), 12u);
    EXPECT_TRUE(std::equal(listed.begin(), listed.end(), full.begin()));
    EXPECT_TRUE(watch.drawing);
  }
}

}  // namespace
}  // namespace varniskii::test
