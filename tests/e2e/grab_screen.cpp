// Takes a screenshot of the X display named by DISPLAY, saves it, and
// counts the pixels of one colour in it: the end-to-end test looks for the
// displays' aqua trace in the running program's window.
//
//   grab_screen OUT.png MIN_COUNT [RGB_HEX [X Y WIDTH HEIGHT]]
//
// With a rectangle, only that part of the screen is saved and counted.
// Exit code 0 when at least MIN_COUNT pixels have the colour (aqua,
// 00FFFF, by default), 1 when fewer, 2 on a usage or screen error.

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: grab_screen OUT.png MIN_COUNT [RGB_HEX [X Y WIDTH HEIGHT]]\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    std::fprintf(stderr, "grab_screen: no screen\n");
    return 2;
  }
  QImage shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
  if (argc >= 8) {
    shot = shot.copy(std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7]));
  }
  if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "grab_screen: cannot grab or save the screen\n");
    return 2;
  }
  const long minimum = std::strtol(argv[2], nullptr, 10);
  const unsigned colour = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 16)) : 0x00FFFFu;
  long count = 0;
  for (int y = 0; y < shot.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
    for (int x = 0; x < shot.width(); ++x) {
      if ((line[x] & 0xFFFFFFu) == colour) ++count;
    }
  }
  std::printf("%ld pixels of %06x in %dx%d\n", count, colour, shot.width(), shot.height());
  return count >= minimum ? 0 : 1;
}
