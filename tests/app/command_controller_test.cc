// The two commands as both windows run them, through the controller: a
// table of scenarios, each a few clicks on a fresh window, with what the
// user acts while a command runs and everything a window shows after each
// click (rows, captions, status line, prompts, folders opened, the stop
// flag, closes) and the signature file left behind.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <optional>

#include "core/signature_file.h"
#include "core/stop_flag.h"
#include "tests/app/command_fixture.h"

namespace varniskii::test {
namespace {

constexpr CommandButton kScan = CommandButton::kScan;
constexpr CommandButton kSign = CommandButton::kSign;

// What the user does from inside the running command, once.
enum class Act {
  kNothing,
  kStop,           // clicks the running command's button
  kStopThenOther,  // that, then the other command's button
  kClose,          // closes the window
};
enum class When { kWalk, kDatabaseRead };

// newgraysoft.txt after a click.
struct Written {
  enum Kind { kAbsent, kExactly, kStartOf } kind = kAbsent;
  std::string bytes;  // kStartOf: a non-empty proper start of these
};
Written absent() { return {}; }
Written exactly(std::string bytes) { return {Written::kExactly, std::move(bytes)}; }
Written start_of(std::string bytes) { return {Written::kStartOf, std::move(bytes)}; }

// What the window shows after a click; prompts and folders count from the
// scenario's start.
struct Seen {
  std::vector<Row> rows;
  std::string scan_caption = kScanCaption;
  std::string sign_caption = kSignCaption;
  std::string status;
  bool status_is_start = false;  // status only begins so
  std::vector<std::string> prompts;
  std::vector<std::string> folders;
  int stop_flag = 0;
  int closes = 0;
  Written written;
};

struct Step {
  CommandButton button;
  std::optional<std::string> answer;  // the folder chosen; none: cancel
  Seen seen;
  Act act = Act::kNothing;
  When when = When::kWalk;
  std::function<void()> before = nullptr;  // just before the click
  std::function<void()> check = nullptr;   // more to check after it
};

// A window over a fresh program folder and the trees a scenario needs.
struct Bench {
  TempDir program;
  TempDir tree;
  TempDir other;
  SignatureFolder files{program.path(), true};
  FakeWindow window;
  FakeHost host;
  FakeShell shell;
  Unreadable unreadable;
  std::string skip;  // why the scenario cannot run here
#ifndef _WIN32
  std::unique_ptr<FileSizeLimit> limit;
#endif
  std::string program_folder() const { return with_separator(program); }
};

struct Scenario {
  std::string name;
  std::function<std::vector<Step>(Bench&)> setup;
};

std::string database_of(const std::vector<std::string>& paths) {
  std::string lines;
  for (const std::string& path : paths) lines += "Gray|" + key_of(path) + "\r\n";
  return lines;
}

std::string lines_of(const std::vector<std::string>& paths) {
  std::string lines;
  for (const std::string& path : paths) lines += line(path) + "\r\n";
  return lines;
}

std::vector<Row> gray_rows(const std::vector<std::string>& paths) {
  std::vector<Row> rows;
  for (const std::string& path : paths) rows.emplace_back(path, "Gray");
  return rows;
}

const char* prompt_of(CommandButton button) {
  return button == kScan ? kScanPrompt : kSignPrompt;
}

// Six files listed in the database, and what the window shows after
// button's command ran on them and wound down in the walk: no rows; the
// scan's last progress text, or the signature file's message and the
// start of its lines. Opening the folder is the caller's to add.
Seen wound_down_in_walk(Bench& b, CommandButton button) {
  const std::vector<std::string> six = six_files(b.tree);
  put_bytes(b.program / "graysoft.txt", database_of(six));
  Seen seen;
  seen.prompts = {prompt_of(button)};
  seen.stop_flag = 1;
  if (button == kScan) {
    seen.status = "计算 " + with_separator(b.tree);
    seen.status_is_start = true;
  } else {
    seen.status = kGeneratedStatus;
    seen.written = start_of(lines_of(six));
  }
  return seen;
}

std::vector<Scenario> scenarios() {
  std::vector<Scenario> table;

  // Root files come before the subdirectory's, so the row order is fixed.
  // b.dll's key is listed twice: the first name wins. c.exe is unknown.
  table.push_back({"scan lists known files, again on every run", [](Bench& b) {
    make_folder(b.tree / "sub");
    const std::string a = in(b.tree, "a.exe"), dll = in(b.tree, "sub/b.dll");
    write_pe(a, 1024);
    write_pe(dll, 1100);
    write_pe(in(b.tree, "sub/c.exe"), 1200);
    put_bytes(in(b.tree, "notes.txt"), std::string(400, 'x'));
    put_bytes(b.program / "graysoft.txt", "Alpha|" + key_of(a) + "\r\nBeta|" +
                                              key_of(dll) + "\r\nGamma|" +
                                              key_of(dll) + "\r\n");
    Seen once;
    once.rows = {{a, "Alpha"}, {dll, "Beta"}};
    // The walk's last progress text stays.
    once.status = "计算 " + in(b.tree, "sub/");
    once.status_is_start = true;
    once.prompts = {kScanPrompt};
    Seen twice = once;
    twice.rows.insert(twice.rows.end(), once.rows.begin(), once.rows.end());
    twice.prompts = {kScanPrompt, kScanPrompt};
    return std::vector<Step>{{kScan, b.tree.path(), once},
                             {kScan, b.tree.path(), twice}};
  }});

  // Cancel, or an answer that is no folder: caption, stop flag, rows and
  // status stay as the scan before left them.
  struct NoFolder {
    const char* what;
    std::optional<std::string> relative;
  };
  for (const NoFolder& no : {NoFolder{"cancelled", std::nullopt},
                             NoFolder{"a file", "a.exe"},
                             NoFolder{"missing", "missing"}}) {
    for (CommandButton button : {kScan, kSign}) {
      table.push_back(
          {std::string(button == kScan ? "scan" : "sign") + ": " + no.what +
               " changes nothing",
           [no, button](Bench& b) {
             const std::string a = write_pe(in(b.tree, "a.exe"), 1024);
             put_bytes(b.program / "graysoft.txt", "Alpha|" + key_of(a));
             Seen before;
             before.rows = {{a, "Alpha"}};
             before.status = "计算 " + a;
             before.prompts = {kScanPrompt};
             Seen after = before;
             after.prompts.push_back(prompt_of(button));
             after.stop_flag = 1;
             std::optional<std::string> answer;
             if (no.relative) answer = in(b.tree, *no.relative);
             return std::vector<Step>{
                 {kScan, b.tree.path(), before},
                 {button, answer, after, Act::kNothing, When::kWalk,
                  [] { stop_flag = 1; }}};
           }});
    }
  }

  // setup has no dot and is never examined; tiny.exe is under 300 bytes.
  table.push_back({"scan with nothing collected adds no rows", [](Bench& b) {
    const std::string tiny = write_file(
        in(b.tree, "tiny.exe"), PeBuilder().entry_point(0x100).size(299).build());
    const std::string setup = write_pe(in(b.tree, "setup"), 1024);
    put_bytes(b.program / "graysoft.txt", "Setup|" + key_of(setup) +
                                              "\r\nTiny|" + key_of(tiny) +
                                              "\r\n");
    Seen seen;
    seen.status = "计算 " + tiny;
    seen.prompts = {kScanPrompt};
    return std::vector<Step>{{kScan, b.tree.path(), seen}};
  }});

  table.push_back({"sign with nothing collected keeps the earlier file",
                   [](Bench& b) {
    const std::string readme = in(b.tree, "readme.txt");
    put_bytes(readme, std::string(400, 'x'));
    put_bytes(b.program / "newgraysoft.txt", "earlier|1\r\n");
    Seen seen;
    seen.status = kGeneratedStatus;
    seen.prompts = {kSignPrompt};
    seen.folders = {b.program_folder()};
    seen.written = exactly("earlier|1\r\n");
    return std::vector<Step>{{kSign, b.tree.path(), seen}};
  }});

  // The Stop click lands while the walk pumps events: the nested click
  // restores the caption, the walk and matching stop, no row is added. A
  // later scan of the same tree finds every file.
  table.push_back({"scan stopped in the walk adds no rows", [](Bench& b) {
    const std::vector<std::string> six = six_files(b.tree);
    put_bytes(b.program / "graysoft.txt", database_of(six));
    Seen stopped;
    stopped.status = "计算 " + with_separator(b.tree);
    stopped.status_is_start = true;
    stopped.prompts = {kScanPrompt};
    stopped.stop_flag = 1;
    Seen full;
    full.rows = gray_rows(six);
    full.status = "计算 " + six.back();
    full.prompts = {kScanPrompt, kScanPrompt};
    return std::vector<Step>{{kScan, b.tree.path(), stopped, Act::kStop},
                             {kScan, b.tree.path(), full}};
  }});

  // A stopped run saves what it collected so far: the start of the full
  // list. The message and the folder come as after a complete run.
  table.push_back({"sign stopped in the walk saves what it collected",
                   [](Bench& b) {
    const std::vector<std::string> six = six_files(b.tree);
    Seen stopped;
    stopped.status = kGeneratedStatus;
    stopped.prompts = {kSignPrompt};
    stopped.folders = {b.program_folder()};
    stopped.stop_flag = 1;
    stopped.written = start_of(lines_of(six));
    Seen full = stopped;
    full.prompts.push_back(kSignPrompt);
    full.folders.push_back(b.program_folder());
    full.stop_flag = 0;
    full.written = exactly(lines_of(six));
    return std::vector<Step>{{kSign, b.tree.path(), stopped, Act::kStop},
                             {kSign, b.tree.path(), full}};
  }});

  // f0.exe's key is on the database's first line; the Stop lands while the
  // rest is still being read. The row found before it stays.
  table.push_back({"scan stopped in the database read keeps found rows",
                   [](Bench& b) {
    make_folder(b.tree / "sub");
    const std::string f0 = write_pe(in(b.tree, "f0.exe"), 1000);
    const std::string f1 = write_pe(in(b.tree, "sub/f1.exe"), 1010);
    std::string database = "Gray|" + key_of(f0) + "\r\n";
    for (int i = 0; i < 200000; ++i)
      database += "Other" + std::to_string(i) + "|1234567\r\n";
    put_bytes(b.program / "graysoft.txt", database);
    Seen seen;
    seen.rows = {{f0, "Gray"}};
    seen.status = "计算 " + f1;
    seen.prompts = {kScanPrompt};
    seen.stop_flag = 1;
    return std::vector<Step>{
        {kScan, b.tree.path(), seen, Act::kStop, When::kDatabaseRead}};
  }});

  // While a command runs, the other command's button starts nothing: its
  // folder prompt never shows and the Stop already clicked holds.
  for (CommandButton button : {kScan, kSign}) {
    table.push_back({std::string("the other button starts nothing while ") +
                         (button == kScan ? "a scan" : "a sign") + " runs",
                     [button](Bench& b) {
      Seen seen = wound_down_in_walk(b, button);
      if (button == kSign) seen.folders = {b.program_folder()};
      return std::vector<Step>{
          {button, b.tree.path(), seen, Act::kStopThenOther}};
    }});
  }

  // Files the walk could not read make the status line say how many: in
  // place of the scan's progress text, after the signature file's message.
  // The next run, of a tree it reads whole, shows the plain text again.
  for (CommandButton button : {kScan, kSign}) {
    table.push_back({std::string(button == kScan ? "scan" : "sign") +
                         " counts the files it could not read",
                     [button](Bench& b) {
      const std::string a = write_pe(in(b.tree, "a.exe"), 1024);
      b.unreadable.add(in(b.tree, "denied1.exe"));
      b.unreadable.add(in(b.tree, "denied2.exe"));
      if (!b.unreadable.ok()) b.skip = "these files are readable here";
      const std::string clean = write_pe(in(b.other, "b.exe"), 1100);
      put_bytes(b.program / "graysoft.txt", "Alpha|" + key_of(a) + "\r\n");
      Seen unread, whole;
      unread.prompts = {prompt_of(button)};
      whole.prompts = {prompt_of(button), prompt_of(button)};
      if (button == kScan) {
        unread.rows = {{a, "Alpha"}};
        unread.status = "无法读取 2 个文件或目录";
        whole.rows = unread.rows;
        whole.status = "计算 " + clean;
      } else {
        unread.status = std::string(kGeneratedStatus) + "；无法读取 2 个文件或目录";
        unread.folders = {b.program_folder()};
        unread.written = exactly(line(a) + "\r\n");
        whole.status = kGeneratedStatus;
        whole.folders = {b.program_folder(), b.program_folder()};
        whole.written = exactly(line(clean) + "\r\n");
      }
      return std::vector<Step>{{button, b.tree.path(), unread},
                               {button, b.other.path(), whole}};
    }});
  }

  // A database saved on Linux (LF line ends) works. One saved as UTF-16
  // ("Unicode" in Notepad), or none at all, matches nothing: the status
  // line says why, as the command line refuses it.
  struct Database {
    const char* state;
    const char* status;  // null: both files found
  };
  for (const Database& db :
       {Database{"lf-only", nullptr},
        Database{"utf-16", "graysoft.txt 是 UTF-16 编码，请另存为 ANSI 或 UTF-8"},
        Database{"missing", "本软件目录下没有graysoft.txt"},
        Database{"a folder", "无法读取文件graysoft.txt"}}) {
    table.push_back({std::string("scan with a database ") + db.state,
                     [db](Bench& b) {
      make_folder(b.tree / "sub");
      const std::string a = write_pe(in(b.tree, "a.exe"), 1024);
      const std::string sub = write_pe(in(b.tree, "sub/b.exe"), 1100);
      const std::string lines =
          "Alpha|" + key_of(a) + "\nBeta|" + key_of(sub) + "\n";
      const std::string state = db.state;
      if (state == "lf-only") {
        put_bytes(b.program / "graysoft.txt", lines);
      } else if (state == "utf-16") {
        std::string bytes = "\xFF\xFE";
        for (char c : lines) bytes += std::string{c, '\0'};
        put_bytes(b.program / "graysoft.txt", bytes);
      } else if (state == "a folder") {
        make_folder(b.program / "graysoft.txt");
      }
      Seen seen;
      seen.prompts = {kScanPrompt};
      if (db.status) {
        seen.status = db.status;
      } else {
        seen.rows = {{a, "Alpha"}, {sub, "Beta"}};
        seen.status = "计算 " + sub;
      }
      return std::vector<Step>{{kScan, b.tree.path(), seen}};
    }});
  }

  // Installed, the database lives in the data folder: the status line
  // names the file looked for, not the program's folder.
  table.push_back({"scan names a missing database in the data folder",
                   [](Bench& b) {
    write_pe(in(b.tree, "a.exe"), 1024);
    b.files = {b.program / ".local/share/varniskii/", false};
    Seen seen;
    seen.status = "没有文件" + b.files.path + "graysoft.txt";
    seen.prompts = {kScanPrompt};
    return std::vector<Step>{{kScan, b.tree.path(), seen}};
  }});

  // Root files before the subdirectory's; a second run replaces the file.
  table.push_back({"sign writes lines in walk order and opens the folder",
                   [](Bench& b) {
    make_folder(b.tree / "sub");
    const std::string a = write_pe(in(b.tree, "a.exe"), 1024);
    const std::string dll = write_pe(in(b.tree, "sub/b.dll"), 1100);
    put_bytes(in(b.tree, "readme.txt"), std::string(400, 'x'));
    const std::string c = write_pe(in(b.other, "c.exe"), 1200);
    Seen first;
    first.status = kGeneratedStatus;
    first.prompts = {kSignPrompt};
    first.folders = {b.program_folder()};
    first.written = exactly(lines_of({a, dll}));
    Seen second = first;
    second.prompts.push_back(kSignPrompt);
    second.folders.push_back(b.program_folder());
    second.written = exactly(lines_of({c}));
    return std::vector<Step>{{kSign, b.tree.path(), first},
                             {kSign, b.other.path(), second}};
  }});

  // A save that fails says so; the folder opens all the same.
  table.push_back({"sign into a folder that is gone says so", [](Bench& b) {
    write_pe(in(b.tree, "a.exe"), 1024);
    b.files.path = in(b.program, "gone");
    Seen seen;
    seen.status = kNotWrittenStatus;
    seen.prompts = {kSignPrompt};
    seen.folders = {in(b.program, "gone/")};
    Step step{kSign, b.tree.path(), seen};
    step.check = [&b] { EXPECT_EQ(names_in(b.program.path()).size(), 0u); };
    return std::vector<Step>{step};
  }});

#ifndef _WIN32
  // A save that fails leaves the earlier file and no temporary one.
  table.push_back({"sign past the file size limit keeps the earlier file",
                   [](Bench& b) {
    write_pe(in(b.tree, "a.exe"), 1024);
    put_bytes(b.program / "newgraysoft.txt", "earlier|1\r\n");
    Seen seen;
    seen.status = kNotWrittenStatus;
    seen.prompts = {kSignPrompt};
    seen.folders = {b.program_folder()};
    seen.written = exactly("earlier|1\r\n");
    Step step{kSign, b.tree.path(), seen};
    step.before = [&b] { b.limit = std::make_unique<FileSizeLimit>(4); };
    step.check = [&b] {
      b.limit.reset();
      EXPECT_EQ(names_in(b.program.path()),
                std::vector<std::string>{"newgraysoft.txt"});
    };
    return std::vector<Step>{step};
  }});

  // An installed window keeps its files in the user's data folder: made
  // on first use, named whole on the status line, opened afterwards. A
  // save that fails there names the whole path too.
  table.push_back({"sign into the data folder names it", [](Bench& b) {
    const std::string a = write_pe(in(b.tree, "a.exe"), 1024);
    b.files = {b.program / ".local/share/varniskii/", false};
    Seen made;
    made.status = "已生成文件" + b.files.path + "newgraysoft.txt";
    made.prompts = {kSignPrompt};
    made.folders = {b.files.path};
    made.written = exactly(line(a) + "\r\n");
    Seen failed = made;
    failed.status = "无法写入文件" + b.files.path + "newgraysoft.txt";
    failed.prompts.push_back(kSignPrompt);
    failed.folders.push_back(b.files.path);
    failed.written = absent();
    Step second{kSign, b.tree.path(), failed};
    second.before = [&b] {
      std::filesystem::remove_all(b.program / ".local");
      put_bytes(b.program / ".local", "a file in the way");
    };
    return std::vector<Step>{{kSign, b.tree.path(), made}, second};
  }});
#endif

  // Closing mid-command winds the command down and closes the window once
  // it has returned, opening no folder; nothing starts afterwards.
  for (CommandButton button : {kScan, kSign}) {
    table.push_back({std::string("closing while ") +
                         (button == kScan ? "a scan" : "a sign") + " runs",
                     [button](Bench& b) {
      Seen seen = wound_down_in_walk(b, button);
      seen.closes = 1;
      Seen after = seen;
      return std::vector<Step>{{button, b.tree.path(), seen, Act::kClose},
                               {button, b.tree.path(), after}};
    }});
  }
  return table;
}

void expect_seen(const Bench& b, const Seen& seen) {
  EXPECT_EQ(b.window.rows, seen.rows);
  EXPECT_EQ(b.window.captions[0], seen.scan_caption);
  EXPECT_EQ(b.window.captions[1], seen.sign_caption);
  if (seen.status_is_start)
    EXPECT_EQ(b.host.shown.rfind(seen.status, 0), 0u)
        << b.host.shown << " does not begin with " << seen.status;
  else
    EXPECT_EQ(b.host.shown, seen.status);
  EXPECT_EQ(b.shell.prompts, seen.prompts);
  EXPECT_EQ(b.shell.folders, seen.folders);
  EXPECT_EQ(stop_flag.load(), seen.stop_flag);
  EXPECT_EQ(b.window.closes, seen.closes);

  const std::string path = b.files.path + kNewSignaturesName;
  const bool exists = std::filesystem::exists(fs_path(path));
  switch (seen.written.kind) {
    case Written::kAbsent:
      EXPECT_FALSE(exists) << path;
      break;
    case Written::kExactly:
      EXPECT_EQ(read_bytes(path), seen.written.bytes);
      break;
    case Written::kStartOf: {
      const std::string bytes = read_bytes(path);
      EXPECT_FALSE(bytes.empty());
      EXPECT_LT(bytes.size(), seen.written.bytes.size());
      EXPECT_EQ(seen.written.bytes.substr(0, bytes.size()), bytes);
      break;
    }
  }
}

TEST(CommandController, Scenarios) {
  for (const Scenario& scenario : scenarios()) {
    SCOPED_TRACE(scenario.name);
    Bench b;
    const std::vector<Step> steps = scenario.setup(b);
    if (!b.skip.empty()) {
      std::cout << "[ SKIPPED  ] " << scenario.name << ": " << b.skip << "\n";
      continue;
    }
    CommandController commands(b.window, b.host, b.shell, b.files);
    // The controller keeps the folder's path with its separator.
    b.files = commands.files();
    stop_flag = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const Step& step = steps[i];
      SCOPED_TRACE("click " + std::to_string(i + 1));
      b.shell.answers = {step.answer};
      if (step.before) step.before();

      bool acted = false;
      std::string caption_when_acting;
      bool close_now = true;
      const int examined_before = b.host.examined;
      const CommandButton other = step.button == kScan ? kSign : kScan;
      b.host.after_pump = [&] {
        if (acted || step.act == Act::kNothing) return;
        const bool ready =
            step.when == When::kWalk
                ? b.host.examined > examined_before
                : held_open(b.files.path + kDatabaseName);
        if (!ready) return;
        acted = true;
        caption_when_acting = b.window.captions[static_cast<int>(step.button)];
        if (step.act == Act::kClose) {
          close_now = commands.close_requested();
          return;
        }
        commands.click(step.button);
        if (step.act == Act::kStopThenOther) commands.click(other);
      };
      commands.click(step.button);
      b.host.after_pump = nullptr;

      if (step.act != Act::kNothing) {
        EXPECT_TRUE(acted);
        EXPECT_EQ(caption_when_acting, kStopCaption);
      }
      if (step.act == Act::kClose) {
        EXPECT_FALSE(close_now);
        EXPECT_TRUE(commands.close_requested());
        EXPECT_TRUE(commands.closing());
      }
      expect_seen(b, step.seen);
      if (step.check) step.check();
    }
  }
}

}  // namespace
}  // namespace varniskii::test
