// Rows added through a batch into the shown window's list: all of them,
// in order, inserted while the list does not draw, drawn again at the end.
#include <gtest/gtest.h>

#include "tests/app/fake_shell.h"
#include "tests/winui/window_fixture.h"
#include "winui/row_batch.h"

namespace varniskii::test {
namespace {

TEST(RowBatch, ThirtyThousandRowsArriveInOrder) {
  FakeShell shell;
  TForm1 form(&shell, "C:\\nonexistent\\");
  ShowWindow(form.handle(), SW_SHOWNORMAL);
  pump();
  DrawingWatch watch(form.ListView1);
  constexpr int kRows = 30000;
  const auto row = [](int i) {
    return Row{"C:\\t\\f" + std::to_string(i) + ".exe",
               "Gray" + std::to_string(i % 7)};
  };
  {
    // Pumped at the host's own pace, as a scan's rows are.
    RowBatch batch(form.ListView1, form.host());
    for (int i = 0; i < kRows; ++i) {
      form.host().process_events();
      const Row r = row(i);
      batch.add(r.first, r.second);
    }
  }
  EXPECT_TRUE(watch.drawing);
  EXPECT_EQ(watch.inserted_held, kRows);
  const std::vector<Row> listed = rows(form);
  ASSERT_EQ(listed.size(), static_cast<std::size_t>(kRows));
  for (int i = 0; i < kRows; ++i) {
    if (listed[i] != row(i)) {
      ADD_FAILURE() << "row " << i << ": " << listed[i].first << " | "
                    << listed[i].second;
      break;
    }
  }
}

}  // namespace
}  // namespace varniskii::test
