/*
 * Turns the stored dialog properties into a modal Qt file dialog and takes the user's answer back
 * into them. Execute() gets a name either from the installed hook or from AskUser(), then passes
 * it through WithDefaultExt() and keeps it in fileName_, so the next run starts from that file.
 * One hook is shared by every dialog in the process. The save dialog runs the same code and
 * differs only in its answer to ForSaving().
 */
#include "platform/vcl/Dialogs.h"

#include <filesystem>

#include <QApplication>
#include <QFileDialog>

namespace vcl {

namespace {

std::string_view Trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

}  // namespace

// Splits at each '|' first, then joins the parts two by two. "Audio|*.wav; *.mp3|All|*.*" gives
// four parts and becomes "Audio (*.wav *.mp3);;All (*.*)". An empty filter gives one empty part
// and so an empty result, which AskUser() takes to mean that no filters are set.
std::string FilterToQt(std::string_view filter) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto bar = filter.find('|', start);
    parts.push_back(filter.substr(start, bar == std::string_view::npos ? bar : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  std::string result;
  // Testing i + 1 leaves out a last part that has no partner: "A|*.a|B" yields only "A (*.a)".
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    // Qt separates the patterns of one filter by blanks.
    std::string patterns;
    std::string_view rest = parts[i + 1];
    for (;;) {
      const auto semicolon = rest.find(';');
      const std::string_view pattern = Trimmed(rest.substr(0, semicolon));
      if (!pattern.empty()) {
        if (!patterns.empty()) patterns += ' ';
        patterns += pattern;
      }
      if (semicolon == std::string_view::npos) break;
      rest.remove_prefix(semicolon + 1);
    }
    // A pair whose pattern part is blank or holds only semicolons matches everything: "Any|"
    // becomes "Any (*)".
    if (patterns.empty()) patterns.push_back('*');
    const std::string_view description = Trimmed(parts[i]);
    if (!result.empty()) result += ";;";
    result += description;
    if (!description.empty()) result += ' ';
    result += '(';
    result += patterns;
    result += ')';
  }
  return result;
}

// --- TCommonDialog --------------------------------------------------------

namespace {

// The hook is a local static, built on first use, so it can be set from another file's static
// initialiser without depending on initialisation order.
TCommonDialog::ExecuteHook& HookSlot() {
  static TCommonDialog::ExecuteHook hook;
  return hook;
}

}  // namespace

const ClassInfo& TCommonDialog::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TCommonDialog>("TCommonDialog", &TComponent::StaticClass())
          .Property("Title", &TCommonDialog::Title, &TCommonDialog::SetTitle, std::string())
          .Build();
  return info;
}

TCommonDialog::TCommonDialog(TComponent* owner) : TComponent(owner) {}

void TCommonDialog::SetExecuteHook(ExecuteHook hook) { HookSlot() = std::move(hook); }

const TCommonDialog::ExecuteHook& TCommonDialog::Hook() { return HookSlot(); }

// --- TOpenDialog ----------------------------------------------------------

const ClassInfo& TOpenDialog::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TOpenDialog>("TOpenDialog", &TCommonDialog::StaticClass())
          .Property("DefaultExt", &TOpenDialog::DefaultExt, &TOpenDialog::SetDefaultExt,
                    std::string())
          .Property("FileName", &TOpenDialog::FileName, &TOpenDialog::SetFileName, std::string())
          .Property("Filter", &TOpenDialog::Filter, &TOpenDialog::SetFilter, std::string())
          .Property("FilterIndex", &TOpenDialog::FilterIndex, &TOpenDialog::SetFilterIndex, 1)
          .Property("InitialDir", &TOpenDialog::InitialDir, &TOpenDialog::SetInitialDir,
                    std::string())
          .Build();
  return info;
}

TOpenDialog::TOpenDialog(TComponent* owner) : TCommonDialog(owner) {}

bool TOpenDialog::Execute() {
  // The hook replaces only the question to the user; its answer still gets the default extension
  // below, just like a name from the dialog.
  std::optional<std::string> chosen = Hook() ? Hook()(*this) : AskUser();
  if (!chosen) return false;
  fileName_ = WithDefaultExt(std::move(*chosen));
  return true;
}

std::optional<std::string> TOpenDialog::AskUser() {
  QFileDialog dialog(QApplication::activeWindow());
  if (!Title().empty()) dialog.setWindowTitle(QString::fromStdString(Title()));
  dialog.setAcceptMode(ForSaving() ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(ForSaving() ? QFileDialog::AnyFile : QFileDialog::ExistingFile);

  const QString filters = QString::fromStdString(FilterToQt(filter_));
  if (!filters.isEmpty()) {
    dialog.setNameFilter(filters);
    const QStringList list = dialog.nameFilters();
    // filterIndex_ counts from 1 and the list from 0, so 2 selects list[1]. An index outside the
    // list selects nothing and leaves Qt's own choice.
    if (filterIndex_ >= 1 && filterIndex_ <= list.size()) {
      dialog.selectNameFilter(list[filterIndex_ - 1]);
    }
  }
  std::string ext = defaultExt_;
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  if (!ext.empty()) dialog.setDefaultSuffix(QString::fromStdString(ext));

  if (!initialDir_.empty()) dialog.setDirectory(QString::fromStdString(initialDir_));
  if (!fileName_.empty()) dialog.selectFile(QString::fromStdString(fileName_));

  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  if (!filters.isEmpty()) {
    // Reached only after a confirmed choice, so cancelling keeps the old index. If two filters
    // have identical text, indexOf finds the first of them.
    const auto index = dialog.nameFilters().indexOf(dialog.selectedNameFilter());
    if (index >= 0) filterIndex_ = static_cast<int>(index) + 1;
  }
  return files.front().toStdString();
}

// The extension may be stored with or without its dot: "wav" and ".wav" both turn "take" into
// "take.wav". A name with any extension is kept, so "take.txt" stays as it is, and so does an
// empty name.
std::string TOpenDialog::WithDefaultExt(std::string name) const {
  std::string_view ext = defaultExt_;
  if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
  if (ext.empty() || name.empty()) return name;
  if (std::filesystem::path(name).has_extension()) return name;
  name += '.';
  name += ext;
  return name;
}

// --- TSaveDialog ----------------------------------------------------------

const ClassInfo& TSaveDialog::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TSaveDialog>("TSaveDialog", &TOpenDialog::StaticClass()).Build();
  return info;
}

TSaveDialog::TSaveDialog(TComponent* owner) : TOpenDialog(owner) {}

}  // namespace vcl
