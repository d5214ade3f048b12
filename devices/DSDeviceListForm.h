#pragma once

// The "Devices" dialog: "None", "Default" and the present devices in a
// list; OK (or a double click) confirms the selected entry. 346 x 290,
// centred on the active window. Main thread.

#include <functional>
#include <optional>
#include <string>
#include <vector>

class TDSDeviceListForm {
 public:
  // Answers in place of the user: the index of the confirmed entry, or
  // nothing for a cancelled dialog. Given the entries and the preselected
  // index.
  using ExecuteHook =
      std::function<std::optional<int>(const std::vector<std::string>& entries, int selected)>;

  // Shows the entries with `selected` preselected, modally; the confirmed
  // entry's index, or nothing.
  static std::optional<int> Choose(const std::vector<std::string>& entries, int selected);

  // For tests: while a hook is installed, Choose asks it instead of showing
  // a window. An empty function removes it.
  static void SetExecuteHook(ExecuteHook hook);
};
