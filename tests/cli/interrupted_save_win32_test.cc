// A console interrupt during a save, on Windows: the handler runs on a
// thread of its own beside the save, and the two must agree. Whenever the
// interrupt comes, the folder holds the earlier file or the new one, whole,
// and nothing else, and the program ends with STATUS_CONTROL_C_EXIT.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/interrupted_save.h"
#include "core/file_io.h"
#include "tests/core/pe_builder.h"
#include "tests/core/test_files.h"

namespace varniskii {
namespace {

using test::names_in;
using test::read_bytes;
using test::TempDir;

// Sleeps for about microseconds, finer than Sleep's milliseconds.
void pause_for(long microseconds) {
  LARGE_INTEGER frequency, start, now;
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&start);
  for (;;) {
    ::QueryPerformanceCounter(&now);
    if ((now.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart >=
        microseconds)
      return;
    if (microseconds > 2000) ::Sleep(1);
  }
}

// In a child process (a death test): a save slowed at its flush, and an
// interrupt delivered as Windows delivers it, on another thread, after
// delay microseconds: the guard's handler, then, if it passes the event
// on, the default one, which ends the program. Returns only if the
// program was not ended.
void save_interrupted_after(const std::string& target, const std::string& bytes,
                            long delay) {
  std::thread interrupt;
  {
    cli::SaveInterruptGuard guard;
    guard.pending()->before_flush = [] { pause_for(3000); };
    interrupt = std::thread([delay] {
      pause_for(delay);
      if (!cli::end_interrupted_save(CTRL_C_EVENT))
        ::ExitProcess(STATUS_CONTROL_C_EXIT);
    });
    replace_file(bytes, target, guard.pending());
  }
  interrupt.join();
}

// A death test's child runs the test again from its start: it finds the
// parent's folder here, not one of its own.
constexpr char kFolderVariable[] = "VARNISKII_TEST_SAVE_FOLDER";

TEST(ConsoleInterrupt, SaveAndHandlerAgree) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::optional<TempDir> own;
  char inherited[MAX_PATH] = {};
  std::string folder;
  if (::GetEnvironmentVariableA(kFolderVariable, inherited, MAX_PATH) > 0) {
    folder = inherited;
  } else {
    own.emplace();
    folder = own->path();
    ::SetEnvironmentVariableA(kFolderVariable, folder.c_str());
  }
  const std::string target = folder + "/graysoft.txt";
  const std::string earlier = "Earlier|1\r\n";
  const std::string later(200000, 'x');
  int kept = 0;
  int replaced = 0;
  // From before the file is made to after it is moved into place, over
  // and over: each delay lands on another step of the save.
  for (int round = 0; round < 40; ++round) {
    const long delay = (round % 20) * 300;
    SCOPED_TRACE("interrupt after " + std::to_string(delay) + " us");
    test::put_bytes(target, earlier);
    EXPECT_EXIT(save_interrupted_after(target, later, delay),
                ::testing::ExitedWithCode(static_cast<int>(STATUS_CONTROL_C_EXIT)),
                "");
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"graysoft.txt"});
    const std::string now = read_bytes(target);
    if (now == earlier) {
      ++kept;
    } else {
      EXPECT_EQ(now, later) << "neither the earlier file nor the new one";
      ++replaced;
    }
  }
  ::SetEnvironmentVariableA(kFolderVariable, nullptr);
  // Both outcomes met: the interrupt hit the save, not only its ends.
  EXPECT_GT(kept, 0);
  EXPECT_GT(replaced, 0);
}

// Once the save's owner is done, an interrupt is the default handler's.
TEST(ConsoleInterrupt, PassesOnOnceTheGuardIsGone) {
  { cli::SaveInterruptGuard guard; }
  EXPECT_FALSE(cli::end_interrupted_save(CTRL_C_EVENT));
}

}  // namespace
}  // namespace varniskii
