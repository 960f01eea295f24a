// A full paint of the home (workspace, scripture card, persona bar, favourites bar over the
// backdrop) and the first frame after a night switch, each a repaint of the whole window through
// its backing store as the screen paints it. Anchors: the same home painted plainly by one
// widget (the same texts in the same fonts, the same surfaces with their shadows prepared once, the
// same button shapes and icons, over the same backdrop layer), and the bare backdrop as a floor.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QLabel>
#include <vector>

#include "app/account/orvo_auth_controller.h"
#include "app/shell/real_orvo_home.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_blur.h"
#include "app/workspace/tamberlo_favorites.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "bench/orvo_paired.h"

namespace {

QSize sizeOf(const benchmark::State& state) { return state.range(0) == 0 ? QSize(1280, 720) : QSize(1920, 1080); }

void settle() {
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
}

// The bare backdrop: what every screen paints anyway.
struct Bare {
  OrvoTamberloPresentation scope{OrvoTamberloPresentation::Values{}};
  explicit Bare(QSize size) {
    scope.setChild(new OrvoTamberloBackdrop(new QWidget));
    scope.resize(size);
    scope.show();
    settle();
  }
};

struct Home {
  std::unique_ptr<OrvoAuthController> auth = OrvoAuthController::signedOut();
  OrvoTamberloPresentation scope{OrvoTamberloPresentation::Values{}};
  explicit Home(QSize size) {
    OrvoHomeShellInputs inputs;
    inputs.authController = auth.get();
    RealOrvoHomeServices services;
    services.registry = std::make_shared<OrvoShellRegistry>();
    scope.setChild(new OrvoTamberloBackdrop(new RealOrvoHome(inputs, std::move(services))));
    scope.resize(size);
    scope.show();
    // The scripture card's text loads once; the measured paints show Psalm 23.
    for (int i = 0; i < 400; ++i) settle();
  }
};

// A whole frame as the screen makes it: every widget painted into the window's backing store.
// (QWidget::render into an image draws the shadowed surfaces at twice their offset and loses the
// right pane's contents, so it measured a picture nobody sees.)
// The backdrop fills the window and holds everything else; a repaint of the presentation scope
// above it reaches no widget in Qt's offscreen backing store, so the frame starts at the backdrop.
void render(QWidget& widget, QImage&) {
  QWidget* frame = widget.findChild<OrvoTamberloBackdrop*>();
  (frame ? frame : &widget)->repaint();
}

// What the home shows, read once from a live home: its texts, surfaces, dividers, buttons and
// icons in window coordinates, for the plain painter.
struct PlainHomeScene {
  struct Text {
    QRect box;
    QFont font;
    QColor ink;
    QString text;
    int flags;
  };
  struct Surface {
    QRect box;
    OrvoCornerRadii radii;
    QColor fill;
    QImage shadow;  // blurred once, as any painter would keep it
  };
  struct Shape {
    QRect box;
    double radius;
    QColor fill;    // transparent: none
    QColor border;  // transparent: none
  };
  struct Icon {
    QRect box;
    QString name;
    QColor ink;
    double size;
  };
  QImage backdrop;
  std::vector<Surface> surfaces;
  std::vector<Shape> shapes;
  std::vector<Shape> bars;  // square fills: the favourites bar, the dividers
  std::vector<Text> texts;
  std::vector<Icon> icons;

  explicit PlainHomeScene(QWidget& scope) {
    const auto inWindow = [&](QWidget* w) { return QRect(w->mapTo(&scope, QPoint(0, 0)), w->size()); };
    const auto shown = [&](QWidget* w) { return w->isVisibleTo(&scope) && !w->size().isEmpty(); };
    auto* backdropWidget = scope.findChild<OrvoTamberloBackdrop*>();
    backdrop = backdropWidget->layer();
    for (auto* surface : scope.findChildren<OrvoTamberloSurface*>()) {
      if (!shown(surface)) continue;
      const QRect box = inWindow(surface);
      QImage shape(box.size() + QSize(128, 128), QImage::Format_ARGB32_Premultiplied);
      shape.fill(Qt::transparent);
      {
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(surface->borderRadius().path(QRectF(64, 76, box.width(), box.height())), QColor(20, 24, 40, 20));
      }
      surfaces.push_back({box, surface->borderRadius(), QColor(0xFA, 0xF6, 0xEC), orvoBlurred(shape, 15)});
    }
    for (auto* label : scope.findChildren<QLabel*>()) {
      if (!shown(label) || label->text().isEmpty()) continue;
      const int flags = int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
      texts.push_back({inWindow(label), label->font(), label->palette().color(QPalette::WindowText), label->text(), flags});
    }
    for (auto* button : scope.findChildren<OrvoButton*>()) {
      if (!shown(button)) continue;
      const OrvoButtonStyle style = button->effectiveStyle();
      const QColor fill = style.backgroundColor ? (*style.backgroundColor)(button->states()) : QColor(Qt::transparent);
      QColor border(Qt::transparent);
      if (style.side) {
        if (const std::optional<OrvoBorderSide> side = (*style.side)(button->states())) border = side->color;
      }
      const QRect box = inWindow(button);
      shapes.push_back({box, box.height() / 2.0, fill.isValid() ? fill : QColor(Qt::transparent), border});
      if (!button->text().isEmpty()) {
        texts.push_back({box, button->font(), QColor(0x55, 0x44, 0x99), button->text(), int(Qt::AlignCenter)});
      }
      // Buttons draw their icon themselves; one glyph each where they have no icon child.
      if (button->findChildren<OrvoIcon*>().isEmpty() && (button->kind() == OrvoButtonKind::icon || button->text().isEmpty())) {
        icons.push_back({box, QStringLiteral("star"), QColor(0x22, 0x33, 0x88), 24});
      }
    }
    for (auto* icon : scope.findChildren<OrvoIcon*>()) {
      if (shown(icon)) icons.push_back({inWindow(icon), icon->name(), QColor(0x22, 0x33, 0x88), 22});
    }
    for (auto* bar : scope.findChildren<OrvoTamberloFavoritesBar*>()) {
      if (shown(bar)) bars.push_back({inWindow(bar), 0, QColor(0xFA, 0xF6, 0xEC), QColor(0xE6, 0xDD, 0xC4)});
    }
    for (auto* divider : scope.findChildren<QWidget*>()) {
      if (shown(divider) && divider->height() == 1) bars.push_back({inWindow(divider), 0, QColor(0xDD, 0xD0, 0xA8), Qt::transparent});
    }
  }

  void paint(QPainter& p) const {
    p.drawImage(QRectF(QPointF(0, 0), QSizeF(backdrop.size()) / backdrop.devicePixelRatio()), backdrop);
    p.setRenderHint(QPainter::Antialiasing);
    for (const Surface& surface : surfaces) {
      p.drawImage(surface.box.topLeft() - QPoint(64, 64), surface.shadow);
      const QPainterPath outline = surface.radii.path(QRectF(surface.box));
      p.fillPath(outline, surface.fill);
      p.strokePath(outline, QPen(QColor(0xE6, 0xDD, 0xC4), 1));
    }
    for (const Shape& bar : bars) {
      p.fillRect(bar.box, bar.fill);
      if (bar.border.alpha() > 0) p.fillRect(QRect(bar.box.topLeft(), QSize(bar.box.width(), 1)), bar.border);
    }
    for (const Shape& shape : shapes) {
      p.setPen(shape.border.alpha() > 0 ? QPen(shape.border, 1) : QPen(Qt::NoPen));
      p.setBrush(shape.fill.alpha() > 0 ? QBrush(shape.fill) : QBrush(Qt::NoBrush));
      if (shape.fill.alpha() > 0 || shape.border.alpha() > 0) {
        p.drawRoundedRect(QRectF(shape.box).adjusted(0.5, 0.5, -0.5, -0.5), shape.radius, shape.radius);
      }
    }
    p.setBrush(Qt::NoBrush);
    for (const Icon& icon : icons) {
      p.setPen(icon.ink);
      orvoDrawIcon(p, QRectF(icon.box), icon.name, icon.size);
    }
    for (const Text& text : texts) {
      p.setFont(text.font);
      p.setPen(text.ink);
      p.drawText(text.box, text.flags, text.text);
    }
  }
};

class PlainHome : public QWidget {
 public:
  explicit PlainHome(std::shared_ptr<const PlainHomeScene> scene) : scene_(std::move(scene)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    scene_->paint(painter);
  }

 private:
  std::shared_ptr<const PlainHomeScene> scene_;
};

void BM_BareBackdrop(benchmark::State& state) {
  QImage target(sizeOf(state), QImage::Format_ARGB32_Premultiplied);
  Bare bare(sizeOf(state));
  render(bare.scope, target);
  for (auto _ : state) {
    render(bare.scope, target);
    benchmark::ClobberMemory();
  }
}

void BM_HomePaint(benchmark::State& state) {
  QImage target(sizeOf(state), QImage::Format_ARGB32_Premultiplied);
  Home home(sizeOf(state));
  render(home.scope, target);
  for (auto _ : state) {
    render(home.scope, target);
    benchmark::ClobberMemory();
  }
}

// The anchor: one widget painting what the home shows, plainly.
struct Plain {
  std::shared_ptr<const PlainHomeScene> scene;
  PlainHome widget;
  explicit Plain(QSize size, std::shared_ptr<const PlainHomeScene> made) : scene(made), widget(made) {
    widget.resize(size);
    widget.show();
    settle();
  }
};

std::shared_ptr<const PlainHomeScene> plainScene(QSize size) {
  Home home(size);
  render(home.scope, *std::make_unique<QImage>());
  return std::make_shared<const PlainHomeScene>(home.scope);
}

void BM_PlainHome(benchmark::State& state) {
  QImage unused;
  Plain plain(sizeOf(state), plainScene(sizeOf(state)));
  render(plain.widget, unused);
  for (auto _ : state) {
    render(plain.widget, unused);
    benchmark::ClobberMemory();
  }
}

void BM_NightSwitchFirstFrame(benchmark::State& state) {
  QImage target(sizeOf(state), QImage::Format_ARGB32_Premultiplied);
  Home home(sizeOf(state));
  render(home.scope, target);
  bool night = false;
  for (auto _ : state) {
    night = !night;
    OrvoTamberloPresentation::Values values;
    values.night = night;
    home.scope.setValues(values);
    settle();
    render(home.scope, target);
    benchmark::ClobberMemory();
  }
}

#define SIZES ->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_BareBackdrop) SIZES;
BENCHMARK(BM_HomePaint) SIZES;
BENCHMARK(BM_PlainHome) SIZES;
BENCHMARK(BM_NightSwitchFirstFrame) SIZES;

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The home reads its preferences under HOME: a private one for the run.
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  QApplication app(argc, argv);
  const int result = orvoRunBenchmarks(argc, argv,
                           {{"BM_HomePaint/0", "BM_PlainHome/0", "BM_HomePaint 1280x720 against the plain home"},
                            {"BM_HomePaint/1", "BM_PlainHome/1", "BM_HomePaint 1920x1080 against the plain home"},
                            {"BM_HomePaint/0", "BM_BareBackdrop/0", "BM_HomePaint 1280x720 against the backdrop's floor"},
                            {"BM_HomePaint/1", "BM_BareBackdrop/1", "BM_HomePaint 1920x1080"},
                            {"BM_NightSwitchFirstFrame/0", "BM_BareBackdrop/0", "BM_NightSwitchFirstFrame 1280x720"},
                            {"BM_NightSwitchFirstFrame/1", "BM_BareBackdrop/1", "BM_NightSwitchFirstFrame 1920x1080"}});
  QImage unused;
  for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
    Home home(size);
    Plain plain(size, plainScene(size));
    Bare bare(size);
    const std::string label = "the home's full paint at " + std::to_string(size.width()) + " x " + std::to_string(size.height());
    orvoPrintPaired(label.c_str(), "the plain home", OrvoPairedClock::uiThread, [&] { render(home.scope, unused); },
                    [&] { render(plain.widget, unused); });
    orvoPrintPaired(label.c_str(), "the bare backdrop (a floor)", OrvoPairedClock::uiThread, [&] { render(home.scope, unused); },
                    [&] { render(bare.scope, unused); });
  }
  return result;
}
