#pragma once

// Dividing the control among its views: each strip in list order takes its
// thickness from the side it is aligned to, the data view gets the rest,
// kept clear of the labels that stick out past its corners. Plain numbers
// in, rectangles out.

#include <span>
#include <vector>

#include "scope/SLDisplayView.h"

// One strip view, as the layout sees it.
struct TSLLayoutItem {
  TSLViewAlign align = TSLViewAlign::vaTop;
  bool visible = true;
  int thickness = 0;  // SizeOf along the direction it grows in
  // Room its labels need beyond the data view's ends: left and right for
  // top and bottom strips, top and bottom for left and right strips.
  int leadingOverhang = 0;
  int trailingOverhang = 0;
};

struct TSLLayoutResult {
  std::vector<TSLPixelRect> views;  // one per item, in the same order
  TSLPixelRect dataView;
};

// Negative sizes count as 0; a negative thickness as 0.
TSLLayoutResult LayoutScopeViews(int width, int height, std::span<const TSLLayoutItem> items);
