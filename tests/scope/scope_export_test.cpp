// The scope's picture leaving the program: the real Qt clipboard, BMP and
// JPEG files read back by Qt's image reader and by `file`, PDF files from
// Qt's printing, and the toolbar's Save and Print flows with their dialogs
// answered by hooks. The scope shows a ramp from a real pin, and the mouse
// rests over its data view, so that a picture for the window would carry
// the track marks that an exported one must not.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPrinter>
#include <QScreen>
#include <QTemporaryDir>

#include "dataflow/Errors.h"
#include "dataflow/OWOperations.h"
#include "dataflow/SLOWPins.h"
#include "dataflow/SLRealBuffer.h"
#include "platform/mainthread.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Graphics.h"
#include "scope/SLScope.h"
#include "tests/support/PinHarness.h"

namespace {

using namespace std::chrono_literals;
using ScopePtr = std::unique_ptr<TSLScope, vcl::ComponentDeleter>;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// What `file -b` says about a file.
std::string FileSays(const std::string& path) {
  std::string out;
  FILE* pipe = popen(("file -b '" + path + "'").c_str(), "r");
  if (pipe == nullptr) return out;
  char chunk[256];
  while (fgets(chunk, sizeof chunk, pipe) != nullptr) out += chunk;
  pclose(pipe);
  return out;
}

// The format Qt's reader finds in the content (not the name), and the size.
struct ReadBack {
  std::string format;
  QSize size;
  QImage image;
};
ReadBack ReadImage(const std::string& path) {
  QImageReader reader(QString::fromStdString(path));
  reader.setDecideFormatFromContent(true);
  ReadBack out;
  out.format = reader.format().toStdString();
  out.image = reader.read();
  out.size = out.image.size();
  return out;
}

// The pixel width of the one image in a PDF that Qt wrote.
int PdfImageWidth(const std::string& pdf) {
  std::smatch m;
  static const std::regex kImage(R"(/Subtype\s*/Image[^>]*?/Width\s+(\d+))");
  if (std::regex_search(pdf, m, kImage)) return std::stoi(m[1]);
  static const std::regex kImageAfter(R"(/Width\s+(\d+)[^>]*?/Subtype\s*/Image)");
  if (std::regex_search(pdf, m, kImageAfter)) return std::stoi(m[1]);
  return -1;
}

class ScopeExport : public ::testing::Test {
 protected:
  void SetUp() override {
    mainthread::Install(&hook);
    vcl::SetApplicationExceptionHandler(
        [this](std::exception_ptr e) { shownErrors.push_back(vcl::ExceptionMessage(e)); });
    scope.reset(new TSLScope(nullptr));
    ASSERT_TRUE(source.pin->Connect(scope->Channels()->Items(0)->InputPin()));
    source.pin->Notify(MakePtr<TOWStartSampleRateOperation>(11025.0));
    std::vector<double> ramp(112);
    std::iota(ramp.begin(), ramp.end(), 0.0);
    source.pin->SendBuffer(ISLRealBuffer(new TSLRealBuffer(ramp.data(), ramp.size())));
    hook.AdvanceTime(100ms);
    ASSERT_TRUE(dir.isValid());

    // Lay out for the window and put the mouse over the data view.
    WindowPicture();
    const TSLPixelRect dv = scope->DataView()->ViewRect();
    mouse = {dv.left + 77, dv.top + 33};
    scope->MouseMove(mouse);
    trackPixel = {mouse.x, scope->XAxis()->ViewRect().top + 6};
    // Guard against a vacuous check: the window's picture has the mark.
    ASSERT_EQ(WindowPicture().pixelColor(trackPixel.x, trackPixel.y),
              vcl::ToQColor(scope->XAxis()->TrackColor()));
  }
  void TearDown() override {
    vcl::TCommonDialog::SetExecuteHook({});
    TSLScope::SetPrintDialogHook({});
    vcl::SetApplicationExceptionHandler({});
    source.pin->Disconnect();
    scope.reset();
    mainthread::Install(nullptr);
  }

  QImage Render(bool forOutput) {
    vcl::TBitmap bitmap(scope->Width(), scope->Height());
    scope->Render(bitmap.Canvas(), forOutput, {0, 0, scope->Width(), scope->Height()});
    return bitmap.Image().convertToFormat(QImage::Format_RGB32);
  }
  QImage WindowPicture() { return Render(false); }
  QImage OutputPicture() { return Render(true); }
  std::string Path(const std::string& name) const {
    return dir.filePath(QString::fromStdString(name)).toStdString();
  }

  mainthread::QueueHook hook;
  harness::LooseSource<TSLOWRealSourcePin> source;
  ScopePtr scope;
  QTemporaryDir dir;
  vcl::TPoint mouse;
  vcl::TPoint trackPixel;
  std::vector<std::string> shownErrors;
};

TEST_F(ScopeExport, TheClipboardGetsTheOutputPictureAtTheControlsSize) {
  QGuiApplication::clipboard()->clear();
  scope->CopyToClipboard();
  const QImage copied = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(copied.size(), QSize(scope->Width(), scope->Height()));
  EXPECT_NE(copied.pixelColor(trackPixel.x, trackPixel.y),
            vcl::ToQColor(scope->XAxis()->TrackColor()));
  EXPECT_TRUE(copied == OutputPicture());
}

// Each format read back by two readers that are not ours.
struct FileCase {
  const char* name;
  void (TSLScope::*save)(const std::string&);
  const char* qtFormat;
  const char* fileSays;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class ScopeExportFiles : public ScopeExport, public ::testing::WithParamInterface<FileCase> {};

TEST_P(ScopeExportFiles, ThePictureIsAFileOfTheControlsSize) {
  const FileCase& c = GetParam();
  const std::string path = Path(std::string("picture.") + c.name);
  (scope.get()->*c.save)(path);
  const ReadBack back = ReadImage(path);
  EXPECT_EQ(back.format, c.qtFormat);
  EXPECT_EQ(back.size, QSize(scope->Width(), scope->Height()));
  EXPECT_NE(FileSays(path).find(c.fileSays), std::string::npos) << FileSays(path);
  if (std::string(c.qtFormat) == "bmp") {
    // Lossless: the very pixels of a picture for output.
    EXPECT_TRUE(back.image.convertToFormat(QImage::Format_RGB32) == OutputPicture());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ScopeExportFiles,
    ::testing::Values(FileCase{"bmp", &TSLScope::SaveToBitmapFile, "bmp", "PC bitmap"},
                      FileCase{"jpg", &TSLScope::SaveToJpegFile, "jpeg", "JPEG image data"}),
    [](const auto& info) { return std::string(info.param.name); });

// Lets no file of this process grow beyond `bytes` while it lives: a full
// disk as far as the writer can tell. Writes beyond fail with EFBIG
// instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit saved_{};
  void (*previousHandler_)(int) = SIG_DFL;
};

TEST_F(ScopeExport, AFailedSaveSaysWhichFileAndWhyAndKeepsAnEarlierFile) {
  const std::string missingFolder = Path("missing/picture.bmp");
  const std::string folder = dir.path().toStdString();
  const struct {
    const char* name;
    std::string file;
    std::string message;  // the message, or how it begins up to ": " before the cause
  } cases[] = {
      {"missing folder", missingFolder, "Can't save the picture to " + missingFolder + ": "},
      {"a folder's name", folder, "Can't save the picture to " + folder + ": "},
      {"no name", "", "Can't save the picture: no file name was given"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto save : {&TSLScope::SaveToBitmapFile, &TSLScope::SaveToJpegFile}) {
      try {
        (scope.get()->*save)(c.file);
        ADD_FAILURE() << "no error";
      } catch (const ESLException& e) {
        const std::string message = e.what();
        if (c.message.ends_with(": ")) {
          EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
          EXPECT_GT(message.size(), c.message.size() + 3) << message;
        } else {
          EXPECT_EQ(message, c.message);
        }
      }
    }
  }

  // The disk fills up while the picture is written: an error with the
  // system's reason, and the file saved before under that name is still
  // whole.
  const std::string earlier = Path("earlier.bmp");
  WriteAll(earlier, "the earlier picture");
  {
    FileSizeLimit full(4096);
    for (const std::string& file : {earlier, Path("fresh.jpg")}) {
      try {
        file == earlier ? scope->SaveToBitmapFile(file) : scope->SaveToJpegFile(file);
        ADD_FAILURE() << "no error for " << file;
      } catch (const ESLException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Can't save the picture to " + file + ": " + std::strerror(EFBIG));
      }
    }
  }
  EXPECT_TRUE(ReadAll(earlier) == "the earlier picture");
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("fresh.jpg"))));
}

// The Save button: what the dialog answers decides the file and its format;
// a confirmed save restores the hold state of before, anything else leaves
// the picture held.
struct SaveFlowCase {
  const char* name;
  bool heldBefore;
  std::optional<std::string> answer;  // relative to the test folder; none cancels
  std::string written;                // the file expected; empty for none
  const char* format;                 // what Qt's reader finds in it
  bool heldAfter;
  bool errorShown;
};

const SaveFlowCase kSaveFlow[] = {
    {"jpg", false, "a.jpg", "a.jpg", "jpeg", false, false},
    {"JPEG_upper_case", false, "b.JPEG", "b.JPEG", "jpeg", false, false},
    {"bmp", false, "c.bmp", "c.bmp", "bmp", false, false},
    {"png_name_gets_a_bitmap", false, "d.png", "d.png", "bmp", false, false},
    {"no_extension_gets_bmp", false, "e", "e.bmp", "bmp", false, false},
    {"held_before_stays_held", true, "f.jpg", "f.jpg", "jpeg", true, false},
    {"cancel", false, std::nullopt, "", "", true, false},
    {"missing_folder", false, "missing/g.bmp", "", "", true, true},
};

void PrintTo(const SaveFlowCase& c, std::ostream* os) { *os << c.name; }

class ScopeSaveFlow : public ScopeExport, public ::testing::WithParamInterface<SaveFlowCase> {};

TEST_P(ScopeSaveFlow, TheChosenNameDecides) {
  const SaveFlowCase& c = GetParam();
  scope->SetHoldState(c.heldBefore);
  bool asked = false;
  vcl::TCommonDialog::SetExecuteHook(
      [&](const vcl::TCommonDialog& d) -> std::optional<std::string> {
        asked = true;
        const auto& dialog = dynamic_cast<const vcl::TSaveDialog&>(d);
        EXPECT_EQ(dialog.Filter(),
                  "Bitmap (*.bmp)|*.bmp|JPEG File Interchange Format (*.jpg)|*.jpg");
        EXPECT_EQ(dialog.DefaultExt(), "bmp");
        // The picture is held while the dialog is open.
        EXPECT_TRUE(scope->Hold());
        if (!c.answer) return std::nullopt;
        return Path(*c.answer);
      });

  scope->SaveImageFlow();

  EXPECT_TRUE(asked);
  EXPECT_EQ(scope->Hold(), c.heldAfter);
  if (!c.written.empty()) {
    const ReadBack back = ReadImage(Path(c.written));
    EXPECT_EQ(back.format, c.format);
    EXPECT_EQ(back.size, QSize(scope->Width(), scope->Height()));
  } else {
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
  }
  if (c.errorShown) {
    ASSERT_EQ(shownErrors.size(), 1u);
    EXPECT_EQ(shownErrors[0].rfind("Can't save the picture to " + Path(*c.answer) + ": ", 0), 0u)
        << shownErrors[0];
  } else {
    EXPECT_TRUE(shownErrors.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, ScopeSaveFlow, ::testing::ValuesIn(kSaveFlow),
                         [](const auto& info) { return std::string(info.param.name); });

// Printing renders for a page of another size than the control: the
// picture is laid out for the page (the data view's far corner moves with
// the page's), while the window keeps its own layout.
TEST_F(ScopeExport, APictureForOutputIsLaidOutForItsOwnSize) {
  const TSLPixelRect dv = scope->DataView()->ViewRect();
  const QImage window = WindowPicture();
  const QColor corner = window.pixelColor(dv.right - 1, dv.bottom - 1);
  ASSERT_NE(corner, vcl::ToQColor(scope->Color()));  // the border is drawn there
  const int grow = 200;
  vcl::TBitmap page(scope->Width() + grow, scope->Height() + grow);
  scope->Render(page.Canvas(), true, {0, 0, page.Width(), page.Height()});
  const QImage printed = page.Image();
  EXPECT_EQ(printed.pixelColor(dv.right - 1 + grow, dv.bottom - 1 + grow), corner);
  EXPECT_EQ(printed.pixelColor(page.Width() - 1, page.Height() - 1),
            window.pixelColor(scope->Width() - 1, scope->Height() - 1));
  EXPECT_EQ(scope->DataView()->ViewRect(), dv);
}

// A printer that reports no resolution, as some drivers do; everything
// else is the PDF printer's.
class NoResolutionPrinter : public QPrinter {
 public:
  using QPrinter::QPrinter;

 protected:
  int metric(PaintDeviceMetric m) const override {
    if (m == PdmDpiX || m == PdmDpiY) return 0;
    return QPrinter::metric(m);
  }
};

// One page, the picture laid out for the page in screen pixels: a 300 ppi
// page of W printer pixels gets a picture W x screen ppi / 300 wide; a
// printer without a resolution is taken to print at the screen's, so the
// picture is as wide as the page.
TEST_F(ScopeExport, PrintingToAPdfFileGivesOnePageWithThePictureOfThePagesSize) {
  const TSLPixelRect windowLayout = scope->DataView()->ViewRect();
  const int screenPpi = qRound(QGuiApplication::primaryScreen()->logicalDotsPerInchY());
  for (const bool reportsResolution : {true, false}) {
    SCOPED_TRACE(reportsResolution ? "300 ppi" : "no resolution");
    const std::string pdf = Path(reportsResolution ? "page.pdf" : "noppi.pdf");
    std::unique_ptr<QPrinter> printer =
        reportsResolution ? std::make_unique<QPrinter>() : std::make_unique<NoResolutionPrinter>();
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setResolution(300);
    printer->setOutputFileName(QString::fromStdString(pdf));
    const int pageWidth = printer->width();
    ASSERT_GT(pageWidth, 1000);

    scope->PrintImage(*printer);

    EXPECT_EQ(printer->docName(), "Unknown");
    const std::string content = ReadAll(pdf);
    EXPECT_EQ(content.rfind("%PDF", 0), 0u);
    EXPECT_NE(content.find("/Count 1"), std::string::npos);
    const int expected = reportsResolution ? qRound(pageWidth * screenPpi / 300.0) : pageWidth;
    EXPECT_EQ(PdfImageWidth(content), expected);
    // The window's layout is back, and its picture is drawn again.
    EXPECT_EQ(scope->DataView()->ViewRect(), windowLayout);
    EXPECT_TRUE(scope->LayoutDirty());
    EXPECT_TRUE(scope->ImageStale());
  }
}

TEST_F(ScopeExport, APrinterThatCannotStartEndsCleanlyWithAClearError) {
  QPrinter printer;
  printer.setOutputFormat(QPrinter::PdfFormat);
  const std::string pdf = Path("missing/page.pdf");
  printer.setOutputFileName(QString::fromStdString(pdf));
  try {
    scope->PrintImage(printer);
    ADD_FAILURE() << "no error";
  } catch (const ESLException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Can't print the picture to " + pdf + ": ", 0), 0u)
        << e.what();
  }
  EXPECT_TRUE(scope->LayoutDirty());
  EXPECT_TRUE(scope->ImageStale());
  // The control still paints as before.
  EXPECT_EQ(WindowPicture().size(), QSize(scope->Width(), scope->Height()));
}

// The Print button: the dialog (a hook here) may confirm, cancel or choose
// a printer that fails.
TEST_F(ScopeExport, ThePrintFlowPrintsWhenConfirmedAndStaysHeldOtherwise) {
  const struct {
    const char* name;
    bool confirm;
    std::string file;  // relative to the test folder
    bool printed;
    bool heldAfter;
    bool errorShown;
  } cases[] = {
      {"confirm", true, "printed.pdf", true, false, false},
      {"cancel", false, "cancelled.pdf", false, true, false},
      {"missing folder", true, "missing/failed.pdf", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shownErrors.clear();
    scope->SetHoldState(false);
    TSLScope::SetPrintDialogHook([&](QPrinter& printer) {
      EXPECT_TRUE(scope->Hold());
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(QString::fromStdString(Path(c.file)));
      return c.confirm;
    });

    scope->PrintImageFlow();

    EXPECT_EQ(ReadAll(Path(c.file)).rfind("%PDF", 0) == 0, c.printed);
    EXPECT_EQ(scope->Hold(), c.heldAfter);
    ASSERT_EQ(shownErrors.size(), c.errorShown ? 1u : 0u);
    if (c.errorShown) {
      EXPECT_EQ(shownErrors[0].rfind("Can't print the picture to " + Path(c.file) + ": ", 0), 0u)
          << shownErrors[0];
    }
  }
}

}  // namespace
