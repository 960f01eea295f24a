// The anchor of the start-up benchmark: a bare Qt Widgets program that opens a 1280 × 720 window at
// (10, 10) and paints it in the app's root background colour, as orvodesk's first frame does.
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace {

class Window : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor::fromRgba(0xFF070B18)); }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  Window window;
  window.setWindowTitle(QStringLiteral("anchor"));
  window.setGeometry(10, 10, 1280, 720);
  window.show();
  return application.exec();
}
