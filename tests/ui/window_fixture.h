// Helpers for the window tests: small trees of PE files, the rows of the
// result list, and a trigger that acts from inside a running
// command's event pumping (where a user's Stop click lands).
#pragma once

#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/signature_key.h"
#include "tests/core/pe_builder.h"
#include "tests/core/test_files.h"
#include "ui/Unit1.h"

namespace varniskii::test {

// The key as the core computes it; the core's tests check its value.
inline std::string key_of(const std::string& path) {
  std::string key;
  newcrc(path, key);
  return key;
}

using Row = std::pair<QString, QString>;

inline std::vector<Row> rows(const TForm1& form) {
  std::vector<Row> result;
  for (int i = 0; i < form.ListView1->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = form.ListView1->topLevelItem(i);
    result.emplace_back(item->text(0), item->text(1));
  }
  return result;
}

inline QString status(const TForm1& form) {
  return form.StatusBar1->currentMessage();
}

inline void click(QWidget* widget) {
  QTest::mouseClick(widget, Qt::LeftButton);
}

// Runs action once, from the first event pump at which ready() holds.
class Trigger {
 public:
  Trigger(std::function<bool()> ready, std::function<void()> action)
      : ready_(std::move(ready)), action_(std::move(action)) {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (fired_ || !ready_()) return;
      fired_ = true;
      timer_.stop();
      action_();
    });
    timer_.start();
  }
  bool fired() const { return fired_; }

 private:
  std::function<bool()> ready_;
  std::function<void()> action_;
  QTimer timer_;
  bool fired_ = false;
};

// Runs action once the walk has shown its first examined file: the
// command is then under way with work still ahead of it.
inline std::function<bool()> walk_under_way(const TForm1& form) {
  return [&form] { return !status(form).isEmpty(); };
}

}  // namespace varniskii::test
