/*
 * Adds rows to a list view while its drawing is off. The first row after a repaint turns drawing
 * off, and the host's progress callback or the destructor turns it on again.
 */
#include "winui/row_batch.h"

#include <commctrl.h>

#include "winui/display_text.h"

namespace varniskii {

RowBatch::RowBatch(HWND list, WinHost& host) : list_(list), host_(host) {
  host_.set_on_show([this] { draw(); });
}

RowBatch::~RowBatch() {
  // The callback holds a pointer to this object, so it must be gone before the object is.
  host_.set_on_show(nullptr);
  draw();
}

void RowBatch::add(const std::string& file, const std::string& name) {
  if (!held_) {
    SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
    held_ = true;
  }
  std::wstring file_text = display_wide(file);
  std::wstring name_text = display_wide(name);
  LVITEMW item = {};
  item.mask = LVIF_TEXT;
  item.iItem = static_cast<int>(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0));
  item.pszText = file_text.data();
  const auto index = static_cast<int>(SendMessageW(
      list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  if (index < 0) return;  // out of memory: -1 would name no item
  item.iItem = index;
  item.iSubItem = 1;
  item.pszText = name_text.data();
  SendMessageW(list_, LVM_SETITEMTEXTW, index,
               reinterpret_cast<LPARAM>(&item));
}

void RowBatch::draw() {
  // With no row added since the last repaint there is nothing to show, so frequent progress costs
  // no redrawing.
  if (!held_) return;
  held_ = false;
  SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
  // Drawing resumed does not repaint what changed meanwhile.
  InvalidateRect(list_, nullptr, TRUE);
}

}  // namespace varniskii
