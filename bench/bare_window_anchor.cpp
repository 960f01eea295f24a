// The anchor of the start-up benchmark: a bare Qt Widgets program that opens a 1280 × 720 window and
// writes the same first-frame marker after its first paint.
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace {

class Window : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), QColor::fromRgba(0xFF070B18));
    if (painted_) return;
    painted_ = true;
    QTimer::singleShot(0, this, [] {
      QFile marker(QString::fromLocal8Bit(qgetenv("ORVO_FIRST_FRAME_FILE")));
      if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate)) marker.write("ready\n", 6);
    });
  }

 private:
  bool painted_ = false;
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
