#include "app/theme/tamberlo_material.h"

#include <QtCore/QChildEvent>
#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainterPath>
#include <QtGui/QRadialGradient>
#include <QtWidgets/QGraphicsEffect>
#include <functional>
#include <cmath>

#include "app/toolkit/orvo_blur.h"
#include "app/toolkit/orvo_theme_scope.h"

namespace {

// Painters. Each draws on (0, 0, w, h) of the painter.

void AmbientLightPainter(QPainter& p, double w, double h, const QColor& primary, const QColor& accent, bool night) {
  if (w <= 0 || h <= 0) return;
  const double shorter = std::min(w, h);
  auto radial = [&](double ax, double ay, double radius, const QColor& c) {
    QRadialGradient g(QPointF((ax + 1) / 2 * w, (ay + 1) / 2 * h), radius * shorter);
    g.setColorAt(0, c);
    g.setColorAt(1, orvoWithOpacity(c, 0));
    p.fillRect(QRectF(0, 0, w, h), g);
  };
  radial(-0.8, -0.7, 1.15, orvoWithOpacity(accent, night ? 0.12 : 0.16));
  radial(0.7, -0.15, 0.85, orvoWithOpacity(primary, night ? 0.24 : 0.13));
  radial(-0.6, -0.95, 0.95, orvoWithOpacity(QColor(255, 255, 255), night ? 0.055 : 0.42));
  QPainterPath curve(QPointF(-0.15 * w, 0.64 * h));
  curve.cubicTo(QPointF(0.22 * w, -0.12 * h), QPointF(0.65 * w, 1.2 * h), QPointF(1.12 * w, 0.17 * h));
  QPen pen(orvoWithOpacity(primary, night ? 0.11 : 0.055), 0.17 * shorter);
  pen.setCapStyle(Qt::FlatCap);
  p.strokePath(curve, pen);
}

// The raster engine fills long vertical hairlines one scan line at a time, which is slow; the warp
// is drawn as horizontal lines on a transposed layer and turned upright, which gives the same pixels.
QImage transposed(const QImage& image) {
  QImage out(image.height(), image.width(), QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) reinterpret_cast<quint32*>(out.scanLine(x))[y] = row[x];
  }
  out.setDevicePixelRatio(image.devicePixelRatio());
  return out;
}

void LinenWeavePainter(QPainter& p, double w, double h, const QColor& thread, bool night) {
  if (w <= 0 || h <= 0) return;
  for (int i = 0; 2.2 * i < h; ++i) {
    const double y = 2.2 * i + (i % 3) * 0.18;
    p.setPen(QPen(orvoWithOpacity(thread, (night ? 0.024 : 0.028) + (i % 5) * 0.002), 0.4));
    p.drawLine(QPointF(0, y), QPointF(w, y + 0.45));
  }
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  QImage warpLayer(std::max(1, int(std::ceil(h * dpr))), std::max(1, int(std::ceil(w * dpr))),
                   QImage::Format_ARGB32_Premultiplied);
  warpLayer.setDevicePixelRatio(dpr);
  warpLayer.fill(Qt::transparent);
  {
    QPainter t(&warpLayer);
    t.setRenderHint(QPainter::Antialiasing);
    const QPen warp(orvoWithOpacity(thread, night ? 0.020 : 0.024), 0.4);
    const QPen highlight(orvoWithOpacity(QColor(255, 255, 255), night ? 0.022 : 0.13), 0.35);
    for (int i = 0; 2.8 * i < w; ++i) {
      const double x = 2.8 * i + (i % 4) * 0.13;
      t.setPen(warp);
      t.drawLine(QPointF(0, x), QPointF(h, x + 0.35));
      if (i % 3 == 0) {
        t.setPen(highlight);
        t.drawLine(QPointF(0, x + 0.65), QPointF(h, x + 1.0));
      }
    }
  }
  p.drawImage(QPointF(0, 0), transposed(warpLayer));
}

void GlassGrainPainter(QPainter& p, double w, double h, const QColor& grain, bool night) {
  if (w <= 0 || h <= 0) return;
  const QColor fill = orvoWithOpacity(grain, night ? 0.035 : 0.026);
  for (int r = 0; 6 * r < h; ++r) {
    for (int c = 0; 7 * c < w; ++c) {
      p.fillRect(QRectF(7 * c + ((13 * r + 7 * c) % 5), 6 * r + ((3 * r + 11 * c) % 4), 0.6, 0.6), fill);
    }
  }
}

void SurfaceEdgePainter(QPainter& p, double w, double h, const QColor& edge, const QColor& highlight,
                        const OrvoCornerRadii& radii) {
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(orvoWithOpacity(edge, 0.65), 0.7));
  p.drawPath(radii.path(QRectF(0.5, 0.5, w - 1.0, h - 1.0)));
  p.setPen(QPen(highlight, 0.8));
  p.drawLine(QPointF(radii.topLeft, 1), QPointF(w - radii.topRight, 1));
}

QImage newLayer(const QSize& size, qreal dpr) {
  QImage image(QSize(std::max(1, int(std::ceil(size.width() * dpr))), std::max(1, int(std::ceil(size.height() * dpr)))),
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  return image;
}

QColor edgeHighlight(const OrvoTamberloPalette& P, bool night) {
  return night ? orvoLerpColor(P.border, QColor(255, 255, 255), 0.12) : orvoWithOpacity(QColor(255, 255, 255), 0.88);
}

// A blur radius given as a shadow radius, converted to a standard deviation.
double sigmaForBlurRadius(double radius) { return radius > 0 ? radius * 0.57735 + 0.5 : 0; }

// Surfaces of one size, shape and look share one shadow picture: a page of equal cards blurs once.
QImage sharedShadow(const OrvoTamberloLayerKey& key, const std::function<QImage()>& make) {
  static QList<std::pair<OrvoTamberloLayerKey, QImage>> recent;  // most recent first
  for (qsizetype i = 0; i < recent.size(); ++i) {
    if (recent[i].first == key) {
      if (i > 0) recent.move(i, 0);
      return recent.first().second;
    }
  }
  recent.prepend({key, make()});
  if (recent.size() > 32) recent.removeLast();
  return recent.first().second;
}

// The two shadows of a surface, painted outside and beneath it; cached by size, radii and colours.
class SurfaceShadowEffect : public QGraphicsEffect {
 public:
  explicit SurfaceShadowEffect(OrvoTamberloSurface* surface) : QGraphicsEffect(surface), surface_(surface) {}
  static constexpr int kMargin = 64;
  QRectF boundingRectFor(const QRectF& rect) const override {
    return rect.adjusted(-kMargin, -kMargin, kMargin, kMargin);
  }

 protected:
  void draw(QPainter* painter) override {
    const OrvoTamberloLook look = orvoTamberloLookAt(surface_);
    const QSize size = surface_->size();
    const auto r = surface_->borderRadius();
    const OrvoTamberloLayerKey key{.size = size, .look = look, .radii = r};
    if (key != key_) {
      key_ = key;
      shadowImage_ = sharedShadow(key, [&] { return paintShadows(look, size, r); });
    }
    painter->drawImage(QPointF(-kMargin, -kMargin), shadowImage_);
    drawSource(painter);
  }

 private:
  static QImage paintShadows(const OrvoTamberloLook& look, const QSize& size, const OrvoCornerRadii& r) {
    const auto& P = look.palette();
    QImage image(size + QSize(2 * kMargin, 2 * kMargin), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    auto shadow = [&](const QColor& color, QPointF offset, double blur) {
      QImage one(image.size(), QImage::Format_ARGB32_Premultiplied);
      one.fill(Qt::transparent);
      {
        QPainter p(&one);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(r.path(QRectF(QPointF(kMargin, kMargin) + offset, QSizeF(size))), color);
      }
      one = orvoBlurred(one, sigmaForBlurRadius(blur));
      QPainter p(&image);
      p.drawImage(0, 0, one);
    };
    shadow(orvoWithOpacity(P.ink, look.night ? 0.13 : 0.08), QPointF(0, 12), 30);
    shadow(orvoWithOpacity(P.primary, look.night ? 0.10 : 0.04), QPointF(0, 1), 3);
    return image;
  }

  OrvoTamberloSurface* surface_;
  std::optional<OrvoTamberloLayerKey> key_;
  QImage shadowImage_;
};

// Paints the edge light over the surface's content; never takes input.
class SurfaceEdge : public QWidget {
 public:
  explicit SurfaceEdge(OrvoTamberloSurface* surface) : QWidget(surface), surface_(surface) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const OrvoTamberloLook look = orvoTamberloLookAt(surface_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    SurfaceEdgePainter(p, width(), height(), look.palette().border, edgeHighlight(look.palette(), look.night),
                       surface_->borderRadius());
  }

 private:
  OrvoTamberloSurface* surface_;
};

// Re-connects a widget to the scopes above it whenever it is re-parented.
class LookWatcher : public QObject {
 public:
  LookWatcher(QWidget* owner, std::function<void()> onChange)
      : QObject(owner), owner_(owner), onChange_(std::move(onChange)) {
    owner->installEventFilter(this);
    rewire();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == owner_ && event->type() == QEvent::ParentChange) {
      rewire();
      onChange_();
    }
    return false;
  }

 private:
  void rewire() {
    for (auto& c : connections_) disconnect(c);
    connections_.clear();
    if (auto* p = OrvoTamberloPresentation::maybeOf(owner_))
      connections_ << connect(p, &OrvoScopeWidget::changed, this, [this] { onChange_(); });
    if (auto* t = OrvoThemeScope::maybeScopeOf(owner_))
      connections_ << connect(t, &OrvoScopeWidget::changed, this, [this] { onChange_(); });
  }
  QWidget* owner_;
  std::function<void()> onChange_;
  QList<QMetaObject::Connection> connections_;
};

}  // namespace

const OrvoTamberloPalette& OrvoTamberloPalette::of(OrvoTamberloVisualStyle style, bool night) {
  // Roles in order: background, surface, panel, primary, action, onPrimary, ink, muted, border,
  // accent, softAccent, scriptureSurface, frameBackground, topbar.
  static const OrvoTamberloPalette linenDay = make(
      {0xFFF0EBDD, 0xFFFFFCF3, 0xFFFAF6EA, 0xFF173F99, 0xFF173F99, 0xFFFFFFFF, 0xFF17294B, 0xFF666858, 0xFFD8CBAA,
       0xFF967029, 0xFFECE2C7, 0xFFFFFBEE, 0xFFF9F5E8, 0xFF173F99});
  static const OrvoTamberloPalette linenNight = make(
      {0xFF101A16, 0xFF18231E, 0xFF1F2D26, 0xFF34588C, 0xFFD1B783, 0xFFF3EEDF, 0xFFECECE0, 0xFFB2BCB1, 0xFF3E493B,
       0xFFD1B783, 0xFF344234, 0xFF1C2720, 0xFF161E1A, 0xFF1B2B22});
  static const OrvoTamberloPalette glassDay = make(
      {0xFFEAF2FA, 0xFFFFFFFF, 0xFFF6FAFF, 0xFF1F5898, 0xFF1F5898, 0xFFFFFFFF, 0xFF142C4D, 0xFF576C82, 0xFFCDDEEF,
       0xFF3F78B1, 0xFFDDECFB, 0xFFF8FBFF, 0xFFF8FBFF, 0xFFF8FBFF});
  static const OrvoTamberloPalette glassNight = make(
      {0xFF141E28, 0xFF1C2835, 0xFF202E3C, 0xFF345D8B, 0xFF94BCE6, 0xFFF4F7FC, 0xFFE5EEF8, 0xFFB2C0CF, 0xFF384A5D,
       0xFF94BCE6, 0xFF2D4357, 0xFF1B2833, 0xFF17232E, 0xFF182532});
  if (style == OrvoTamberloVisualStyle::royalLinen) return night ? linenNight : linenDay;
  return night ? glassNight : glassDay;
}

OrvoTamberloPalette OrvoTamberloPalette::make(std::initializer_list<QRgb> roles) {
  OrvoTamberloPalette p;
  QColor* fields[] = {&p.background, &p.surface, &p.panel, &p.primary, &p.action, &p.onPrimary, &p.ink,
                      &p.muted, &p.border, &p.accent, &p.softAccent, &p.scriptureSurface, &p.frameBackground,
                      &p.topbar};
  int i = 0;
  for (QRgb v : roles) *fields[i++] = QColor::fromRgba(v);
  return p;
}

std::optional<OrvoTamberloLook> orvoBrandedLookAt(const QWidget* widget) {
  if (auto* scope = OrvoTamberloPresentation::maybeOf(widget)) {
    return OrvoTamberloLook{scope->visualStyle(), scope->night()};
  }
  if (auto theme = OrvoThemeScope::maybeOf(widget)) {
    if (auto ext = theme->extension<OrvoTamberloThemeData>()) return OrvoTamberloLook{ext->visualStyle, ext->night};
  }
  return std::nullopt;
}

OrvoTamberloLook orvoTamberloLookAt(const QWidget* widget) {
  return orvoBrandedLookAt(widget).value_or(OrvoTamberloLook{});
}

void orvoWatchTamberloLook(QWidget* owner, std::function<void()> onChange) { new LookWatcher(owner, std::move(onChange)); }

// Surface.

OrvoTamberloSurface::OrvoTamberloSurface(QWidget* child, QWidget* parent) : OrvoScopeWidget(parent) {
  setAttribute(Qt::WA_NoSystemBackground);
  edge_ = new SurfaceEdge(this);
  setGraphicsEffect(new SurfaceShadowEffect(this));
  if (child) setChild(child);
  orvoWatchTamberloLook(this, [this] {
    update();
    edge_->update();
  });
}

void OrvoTamberloSurface::setBorderRadius(const OrvoCornerRadii& radii) {
  radii_ = radii;
  update();
  edge_->update();
}

void OrvoTamberloSurface::setPadding(const OrvoInsets& padding) {
  padding_ = padding;
  layoutChild();
  updateGeometry();
}

void OrvoTamberloSurface::setColor(std::optional<QColor> color) {
  color_ = color;
  update();
}

void OrvoTamberloSurface::setFrost(bool frost) {
  frost_ = frost;
  update();
}

QSize OrvoTamberloSurface::sizeHint() const {
  const QSize inner = child() ? child()->sizeHint() : QSize(0, 0);
  return inner + QSize(int(std::ceil(padding_.left + padding_.right)), int(std::ceil(padding_.top + padding_.bottom)));
}

bool OrvoTamberloSurface::event(QEvent* event) {
  // The child's hint changed (rows shown or hidden): the card grows or shrinks with it.
  if (event->type() == QEvent::LayoutRequest) {
    updateGeometry();
    layoutChild();
  }
  return OrvoScopeWidget::event(event);
}

void OrvoTamberloSurface::resizeEvent(QResizeEvent* event) {
  OrvoScopeWidget::resizeEvent(event);
  layoutChild();
}

void OrvoTamberloSurface::childEvent(QChildEvent* event) {
  OrvoScopeWidget::childEvent(event);
  if (event->added() && edge_) edge_->raise();
}

void OrvoTamberloSurface::layoutChild() {
  if (child()) {
    child()->setGeometry(QRectF(rect()).adjusted(padding_.left, padding_.top, -padding_.right, -padding_.bottom).toRect());
  }
  edge_->setGeometry(rect());
  edge_->raise();
}

void OrvoTamberloSurface::paintFrost(QPainter& painter, const OrvoTamberloLook& look) {
  if (look.style != OrvoTamberloVisualStyle::cloudWhite || !frost_) return;
  auto* backdrop = orvoFindAncestor<OrvoTamberloBackdrop>(parentWidget());
  if (!backdrop) return;
  const QImage& behind = backdrop->layer();
  const QRect area(mapTo(backdrop, QPoint(0, 0)), size());
  const OrvoTamberloLayerKey key{
      .size = area.size(), .origin = area.topLeft(), .generation = backdrop->layerGeneration()};
  if (key != blurKey_) {
    // Blur a little more than the area so its edges take colour from outside it.
    const qreal dpr = behind.devicePixelRatio();
    const int pad = 36;
    const QRect source = QRect((area.topLeft() - QPoint(pad, pad)) * dpr, (area.size() + QSize(2 * pad, 2 * pad)) * dpr);
    QImage crop = behind.copy(source);
    crop = orvoBlurred(crop, 12 * dpr);
    blurred_ = crop.copy(QRect(QPoint(pad, pad) * dpr, area.size() * dpr));
    blurred_.setDevicePixelRatio(dpr);
    blurKey_ = key;
    ++blurCount_;
  }
  painter.drawImage(QPointF(0, 0), blurred_);
}

void OrvoTamberloSurface::paintEvent(QPaintEvent*) {
  const OrvoTamberloLook look = orvoTamberloLookAt(this);
  const auto& P = look.palette();
  const bool glass = look.style == OrvoTamberloVisualStyle::cloudWhite;
  const QColor F = color_.value_or(P.surface);
  const qreal dpr = devicePixelRatioF();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPainterPath shape = radii_.path(QRectF(rect()));
  painter.setClipPath(shape);
  paintFrost(painter, look);
  const OrvoTamberloLayerKey key{.size = size(), .dpr = dpr, .look = look, .fill = F.rgba(), .radii = radii_};
  if (key != layerKey_) {
    layerKey_ = key;
    layer_ = newLayer(size(), dpr);
    QPainter p(&layer_);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width(), h = height();
    p.setClipPath(radii_.path(QRectF(0, 0, w, h)));
    QLinearGradient gradient(QPointF(0, 0), QPointF(w, h));
    if (glass) {
      gradient.setColorAt(0, orvoWithOpacity(F, look.night ? 0.70 : 0.66));
      gradient.setColorAt(0.5, orvoWithOpacity(F, look.night ? 0.48 : 0.42));
      gradient.setColorAt(1, orvoWithOpacity(F, look.night ? 0.61 : 0.54));
    } else {
      gradient.setColorAt(0, orvoWithOpacity(F, 0.97));
      gradient.setColorAt(1, orvoLerpColor(F, P.softAccent, 0.14));
    }
    p.fillRect(QRectF(0, 0, w, h), gradient);
    p.setPen(QPen(edgeHighlight(P, look.night), 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawPath(radii_.path(QRectF(0.4, 0.4, w - 0.8, h - 0.8)));
    if (glass) GlassGrainPainter(p, w, h, P.ink, look.night);
    else LinenWeavePainter(p, w, h, P.ink, look.night);
  }
  painter.drawImage(QPointF(0, 0), layer_);
}

// Backdrop.

OrvoTamberloBackdrop::OrvoTamberloBackdrop(QWidget* child, QWidget* parent) : OrvoScopeWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  if (child) setChild(child);
  orvoWatchTamberloLook(this, [this] { update(); });
}

const QImage& OrvoTamberloBackdrop::layer() {
  const OrvoTamberloLook look = orvoTamberloLookAt(this);
  const qreal dpr = devicePixelRatioF();
  const OrvoTamberloLayerKey key{.size = size(), .dpr = dpr, .look = look};
  if (key == layerKey_) return layer_;
  layerKey_ = key;
  ++generation_;
  const auto& P = look.palette();
  layer_ = newLayer(size(), dpr);
  QPainter p(&layer_);
  p.setRenderHint(QPainter::Antialiasing);
  const double w = width(), h = height();
  QLinearGradient gradient(QPointF(0, 0), QPointF(w, h));
  gradient.setColorAt(0, orvoLerpColor(P.background, P.surface, 0.26));
  gradient.setColorAt(0.5, P.background);
  gradient.setColorAt(1, orvoLerpColor(P.background, P.accent, look.night ? 0.14 : 0.10));
  p.fillRect(QRectF(0, 0, w, h), gradient);
  AmbientLightPainter(p, w, h, P.primary, P.accent, look.night);
  if (look.style == OrvoTamberloVisualStyle::royalLinen) LinenWeavePainter(p, w, h, P.ink, look.night);
  return layer_;
}

void OrvoTamberloBackdrop::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QImage& image = layer();
  const qreal dpr = image.devicePixelRatio();
  const QRect r = event->rect();
  painter.drawImage(r, image, QRectF(r.topLeft() * dpr, r.size() * dpr));
}

OrvoButtonStyle orvoTamberloBarActionStyle(const QWidget* widget, bool wide) {
  OrvoButtonStyle style;
  if (!wide) return style;
  const OrvoTamberloPalette& palette = orvoTamberloLookAt(widget).palette();
  style.backgroundColor = orvoEnabledStates(palette.action);
  style.foregroundColor = orvoEnabledStates(palette.onPrimary);
  style.iconColor = orvoEnabledStates(palette.onPrimary);
  style.shape = orvoAllStates(OrvoShape{OrvoCornerRadii::all(14), std::nullopt});
  return style;
}
