// The rows a running command adds to the result list. A list view that
// draws repaints and resizes its scroll bars for every item inserted, and
// a repaint costs tens of milliseconds under Wine; so rows go in with the
// list's drawing off, and drawing comes back on, with one repaint, each
// time the host shows progress (the user sees the rows so far) and when
// the batch ends, however the command ends.
#pragma once

#include <windows.h>

#include <string>

#include "winui/win_host.h"

namespace varniskii {

class RowBatch {
 public:
  // list: a report-view list view; host: whose pumps show the rows.
  RowBatch(HWND list, WinHost& host);
  ~RowBatch();
  RowBatch(const RowBatch&) = delete;
  RowBatch& operator=(const RowBatch&) = delete;

  // Appends a row: file in the first column, name in the second (bytes,
  // shown as display_wide shows them).
  void add(const std::string& file, const std::string& name);

 private:
  // Turns the list's drawing back on if a row turned it off.
  void draw();

  HWND list_;
  WinHost& host_;
  bool held_ = false;  // the list's drawing is off
};

}  // namespace varniskii
