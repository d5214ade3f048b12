/*
 * Carves the control's rectangle into strip views and the data view in one pass. The remaining
 * rectangle r shrinks with each strip, so list order decides who gets the corners.
 */
#include "scope/SLScopeLayout.h"

#include <algorithm>

TSLLayoutResult LayoutScopeViews(int width, int height, std::span<const TSLLayoutItem> items) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  TSLLayoutResult result;
  result.views.reserve(items.size());
  TSLPixelRect r{0, 0, width, height};
  int mL = 0, mT = 0, mR = 0, mB = 0;
  for (const TSLLayoutItem& item : items) {
    // A hidden item, or one reached when nothing is left, keeps the whole remainder as its view,
    // so indices still match the items.
    TSLPixelRect view = r;
    if (item.visible && r.Width() > 0 && r.Height() > 0) {
      const int t = std::max(item.thickness, 0);
      switch (item.align) {
        case TSLViewAlign::vaTop:
          view.bottom = std::min(r.top + t, r.bottom);
          r.top = view.bottom;
          break;
        case TSLViewAlign::vaBottom:
          view.top = std::max(r.bottom - t, r.top);
          r.bottom = view.top;
          break;
        case TSLViewAlign::vaLeft:
          view.right = std::min(r.left + t, r.right);
          r.left = view.right;
          break;
        case TSLViewAlign::vaRight:
          view.left = std::max(r.right - t, r.left);
          r.right = view.left;
          break;
      }
      if (item.align == TSLViewAlign::vaTop || item.align == TSLViewAlign::vaBottom) {
        mL = std::max(mL, item.leadingOverhang);
        mR = std::max(mR, item.trailingOverhang);
      } else {
        mT = std::max(mT, item.leadingOverhang);
        mB = std::max(mB, item.trailingOverhang);
      }
    }
    result.views.push_back(view);
  }
  // Overhangs count from the control's edge, not from the strips: with a left strip of 30, an
  // overhang of 12 changes nothing, while 40 moves the left side to 40. Large overhangs can leave
  // right below left.
  result.dataView = TSLPixelRect{std::max(mL, r.left), std::max(mT, r.top),
                                 std::min(r.right, width - mR), std::min(r.bottom, height - mB)};
  return result;
}
