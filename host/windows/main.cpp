// orvodesk: opens the window and runs the app in the engine.
#include <QtCore/QFile>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include "engine/engine.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  orvo::engine::EngineProject project = orvo::engine::EngineProject::fromFolder(QStringLiteral("data"));
  QStringList arguments = QCoreApplication::arguments();
  arguments.removeFirst();
  project.entryPointArguments = arguments;

  QWidget window;
  window.setWindowTitle(QStringLiteral("orvodesk"));
  window.setGeometry(10, 10, 1280, 720);
  orvo::engine::EngineViewController controller(1280, 720, project);
  if (!controller.engine() || !controller.view()) return 1;
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(controller.nativeWindow());
  controller.engine()->setNextFrameCallback([&window] {
    window.show();
    QByteArray path = qgetenv("ORVO_FIRST_FRAME_FILE");
    if (path.isEmpty() || path.size() > 32767) return;
    QFile marker(QString::fromLocal8Bit(path));
    if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate)) marker.write("ready\n", 6);
  });
  controller.forceRedraw();
  return application.exec();
}
