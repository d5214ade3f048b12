#pragma once

// File open and save dialogs: non-visual components that show a modal
// Qt file dialog when executed. Main thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/vcl/Classes.h"

namespace vcl {

// Converts a filter in the stored form, pairs of description and patterns
// separated by '|' ("WAV Files|*.wav|All Files|*.*", several patterns of one
// pair separated by ';'), to Qt's name filters
// ("WAV Files (*.wav);;All Files (*.*)"). A description without patterns
// is dropped.
std::string FilterToQt(std::string_view filter);

class TCommonDialog : public TComponent {
 public:
  // Answers in place of the user: the chosen file name, or nothing for a
  // cancelled dialog.
  using ExecuteHook = std::function<std::optional<std::string>(const TCommonDialog&)>;

  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // The window title; empty for Qt's own ("Open", "Save As").
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& title) { title_ = title; }

  // For tests: while a hook is installed, Execute() asks it instead of
  // showing a window. An empty function removes the hook.
  static void SetExecuteHook(ExecuteHook hook);

 protected:
  explicit TCommonDialog(TComponent* owner);
  static const ExecuteHook& Hook();

 private:
  std::string title_;
};

class TOpenDialog : public TCommonDialog {
 public:
  explicit TOpenDialog(TComponent* owner);
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // The file chosen last, and the one the dialog starts with.
  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& name) { fileName_ = name; }
  const std::string& Filter() const { return filter_; }
  void SetFilter(const std::string& filter) { filter_ = filter; }
  // The filter shown, counting from 1; the dialog sets it to the user's
  // choice.
  int FilterIndex() const { return filterIndex_; }
  void SetFilterIndex(int index) { filterIndex_ = index; }
  // Appended (after a dot) to a chosen name that has no extension.
  const std::string& DefaultExt() const { return defaultExt_; }
  void SetDefaultExt(const std::string& ext) { defaultExt_ = ext; }
  const std::string& InitialDir() const { return initialDir_; }
  void SetInitialDir(const std::string& dir) { initialDir_ = dir; }

  // Shows the dialog modally over the active window. Returns true and sets
  // FileName when the user confirms a file; returns false and leaves
  // FileName alone when cancelled.
  bool Execute();

  // Whether the dialog asks for a name to save under rather than an
  // existing file.
  virtual bool ForSaving() const { return false; }

 private:
  std::optional<std::string> AskUser();
  std::string WithDefaultExt(std::string name) const;

  std::string fileName_;
  std::string filter_;
  int filterIndex_ = 1;
  std::string defaultExt_;
  std::string initialDir_;
};

class TSaveDialog : public TOpenDialog {
 public:
  explicit TSaveDialog(TComponent* owner);
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  bool ForSaving() const override { return true; }
};

}  // namespace vcl
