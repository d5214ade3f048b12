// The scope's picture leaving the program: onto the clipboard, into BMP and
// JPEG files, onto a printer, and the toolbar's Save and Print flows that
// ask the user where to. Main thread.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QScopeGuard>
#include <QScreen>

#include "dataflow/Errors.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/Dialogs.h"
#include "scope/SLScope.h"

namespace {

constexpr const char* kImageFilter =
    "Bitmap (*.bmp)|*.bmp|JPEG File Interchange Format (*.jpg)|*.jpg";
// Larger than any page at screen resolution; beyond it a printer reports
// nonsense, and the picture would not fit in memory.
constexpr int kMaxPrintPixels = 16384;
constexpr int kDefaultScreenPixelsPerInch = 96;

TSLScope::PrintDialogHook& PrintHookSlot() {
  static TSLScope::PrintDialogHook hook;
  return hook;
}

// The picture for output at width x height. Taken under the write section:
// the refresh tick commits under the same lock, so the channel data cannot
// change halfway through. Null when there is nothing to picture or the
// scope is being taken apart.
QImage OutputPicture(TSLScope& scope, int width, int height) {
  if (width <= 0 || height <= 0) return {};
  auto section = scope.Lock()->WriteLock();
  if (!section) return {};
  vcl::TBitmap bitmap(width, height);
  scope.Render(bitmap.Canvas(), true, vcl::Rect(0, 0, width, height));
  return bitmap.Image();
}

[[noreturn]] void SaveFailed(const std::string& fileName, const std::string& cause) {
  if (fileName.empty()) throw ESLException("Can't save the picture: " + cause);
  throw ESLException("Can't save the picture to " + fileName + ": " + cause);
}

// Why a write to file failed. Qt keeps no reason for a failed buffered
// write ("Unknown error"), so the system's, taken right after the failing
// call, comes first.
std::string WriteFailure(const QFileDevice& file, int systemError) {
  if (systemError != 0) return std::strerror(systemError);
  return file.errorString().toStdString();
}

// Writes through a QSaveFile: the picture goes to a temporary file beside
// the target that replaces it only once everything is on disk, so a full
// disk neither goes unnoticed in a buffered write nor leaves half a file in
// place of an earlier one.
void SavePicture(TSLScope& scope, const std::string& fileName, const char* format) {
  if (fileName.empty()) SaveFailed(fileName, "no file name was given");
  const QImage picture = OutputPicture(scope, scope.Width(), scope.Height());
  if (picture.isNull()) SaveFailed(fileName, "the display has nothing to picture");
  QSaveFile file(QFile::decodeName(fileName.c_str()));
  if (!file.open(QIODevice::WriteOnly)) SaveFailed(fileName, file.errorString().toStdString());
  QImageWriter writer(&file, format);
  errno = 0;
  if (!writer.write(picture)) {
    const int systemError = errno;
    // A device error says more than the writer's own text.
    const std::string cause = file.error() != QFileDevice::NoError
                                  ? WriteFailure(file, systemError)
                                  : writer.errorString().toStdString();
    file.cancelWriting();
    SaveFailed(fileName, cause);
  }
  errno = 0;
  if (!file.commit()) SaveFailed(fileName, WriteFailure(file, errno));
}

std::string UpperExtension(const std::string& fileName) {
  std::string ext = std::filesystem::path(fileName).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return ext;
}

int ScreenPixelsPerInch() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return kDefaultScreenPixelsPerInch;
  const int ppi = static_cast<int>(std::lround(screen->logicalDotsPerInchY()));
  return ppi > 0 ? ppi : kDefaultScreenPixelsPerInch;
}

// Page pixels to screen pixels along one axis. A printer that reports no
// resolution is taken to print at the screen's.
long ToScreenPixels(int pagePixels, int screenPpi, int printerPpi) {
  if (printerPpi <= 0) printerPpi = screenPpi;
  return std::lround(static_cast<double>(pagePixels) * screenPpi / printerPpi);
}

std::string PrinterTarget(const QPrinter& printer) {
  if (!printer.outputFileName().isEmpty()) {
    return "to " + QFile::encodeName(printer.outputFileName()).toStdString();
  }
  if (!printer.printerName().isEmpty()) return "on " + printer.printerName().toStdString();
  return "on the printer";
}

[[noreturn]] void PrintFailed(const QPrinter& printer, const std::string& cause) {
  throw ESLException("Can't print the picture " + PrinterTarget(printer) + ": " + cause);
}

bool AskForPrinter(QPrinter& printer) {
  if (PrintHookSlot()) return PrintHookSlot()(printer);
  QPrintDialog dialog(&printer, QApplication::activeWindow());
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace

void TSLScope::CopyToClipboard() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
    throw ESLException("Can't copy the picture: there is no clipboard without the application");
  }
  const QImage picture = OutputPicture(*this, Width(), Height());
  if (picture.isNull()) return;
  QGuiApplication::clipboard()->setImage(picture);
}

void TSLScope::SaveToBitmapFile(const std::string& fileName) {
  SavePicture(*this, fileName, "bmp");
}

void TSLScope::SaveToJpegFile(const std::string& fileName) { SavePicture(*this, fileName, "jpeg"); }

void TSLScope::PrintImage(QPrinter& printer) {
  printer.setDocName("Unknown");
  QPainter painter;
  // Ends a begun document on every way out; the printed layout was for the
  // page, so the window's is done again and the picture redrawn.
  const auto restore = qScopeGuard([&] {
    if (painter.isActive()) painter.end();
    LayoutChanged();
    InvalidateImage();
  });
  if (!painter.begin(&printer)) PrintFailed(printer, "the document could not be started");

  const int pageWidth = printer.width();
  const int pageHeight = printer.height();
  const int screenPpi = ScreenPixelsPerInch();
  const long width = ToScreenPixels(pageWidth, screenPpi, printer.logicalDpiX());
  const long height = ToScreenPixels(pageHeight, screenPpi, printer.logicalDpiY());
  if (width <= 0 || height <= 0) PrintFailed(printer, "the printer reports an empty page");
  if (width > kMaxPrintPixels || height > kMaxPrintPixels) {
    PrintFailed(printer, "the page of " + std::to_string(width) + " x " + std::to_string(height) +
                             " screen pixels is too large to picture");
  }
  const QImage picture = OutputPicture(*this, static_cast<int>(width), static_cast<int>(height));
  if (picture.isNull()) PrintFailed(printer, "the display is closing");
  painter.drawImage(QRect(0, 0, pageWidth, pageHeight), picture);
  if (!painter.end()) PrintFailed(printer, "the document could not be finished");
}

void TSLScope::SaveImageFlow() {
  const bool wasHeld = Hold();
  SetHoldState(true);
  // An exception must not leave the button press: under Qt it would end
  // the program. It is shown, and the picture stays held.
  try {
    std::unique_ptr<vcl::TSaveDialog, vcl::ComponentDeleter> dialog(new vcl::TSaveDialog(nullptr));
    dialog->SetFilter(kImageFilter);
    dialog->SetDefaultExt("bmp");
    if (!dialog->Execute()) return;
    const std::string& fileName = dialog->FileName();
    const std::string ext = UpperExtension(fileName);
    if (ext == ".JPG" || ext == ".JPEG") {
      SaveToJpegFile(fileName);
    } else {
      SaveToBitmapFile(fileName);
    }
  } catch (...) {
    vcl::ApplicationHandleException(std::current_exception());
    return;
  }
  SetHoldState(wasHeld);
}

void TSLScope::PrintImageFlow() {
  const bool wasHeld = Hold();
  SetHoldState(true);
  // As in the save flow: shown, never out of the button press.
  try {
    QPrinter printer(QPrinter::HighResolution);
    if (!AskForPrinter(printer)) return;
    PrintImage(printer);
  } catch (...) {
    vcl::ApplicationHandleException(std::current_exception());
    return;
  }
  SetHoldState(wasHeld);
}

void TSLScope::SetPrintDialogHook(PrintDialogHook hook) { PrintHookSlot() = std::move(hook); }
