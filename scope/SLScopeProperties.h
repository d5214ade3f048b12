#pragma once

// The scope's properties dialog: one page per kind of item a display can
// have, the channels and the two axes editable. Every edit goes straight
// to the scope's published properties, so the picture follows as the user
// types and the stored window description keeps whatever OK confirmed;
// Cancel puts back what the scope had when the dialog opened. A value that
// does not make sense (a non-number, a minimum above the maximum, a line
// width out of range) stays in its field with a hint beside it and is not
// applied.
//
// Main thread only: the dialog runs a nested event loop.

#include <functional>

class QDialog;
class TSLScope;

// The page kinds, in page order. Marker groups only get a page on a scope
// that has them (this one has none); the kinds after keep their numbers.
enum TSLPropertiesPageKind {
  ppChannels = 0,
  ppChannelLinks = 1,
  ppMarkerGroups = 2,
  ppZones = 3,
  ppEllipses = 4,
  ppCursors = 5,
  ppCursorLinks = 6,
  ppXAxes = 7,
  ppYAxes = 8,
  // The display's trigger and its measurement readout.
  ppTrigger = 9,
};

class TSLScopeProperties {
 public:
  // Runs in place of the user while the dialog's modal loop runs: it gets
  // the live dialog (placed, shown, on its first page) and may find its
  // widgets by objectName, change them, and accept or reject it. A dialog
  // the hook leaves open is rejected when the hook returns.
  using ExecuteHook = std::function<void(QDialog* dialog)>;

  // Shows the properties of scope modally, placed 20 pixels in from the
  // control's top right corner, on the page of pageKind with item
  // itemIndex selected. An unknown or absent page kind opens the first
  // page; an item index outside the page's list selects its first item.
  // Returns whether the user confirmed with OK.
  static bool Execute(TSLScope& scope, int pageKind, int itemIndex);

  // For tests: installs the hook (an empty function removes it).
  static void SetExecuteHook(ExecuteHook hook);

  // The widest channel line the dialog accepts; the model takes more, but
  // nobody draws a trace wider than this on purpose.
  static constexpr int kMaxChannelWidth = 100;
};
