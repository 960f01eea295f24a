/*
 * Shows one RGB colour as a swatch, a name and three sliders, and lets the user replace it from a
 * searchable catalog. Slider moves and tile presses meet in pick, which updates the view, tells
 * the caller and starts a delayed save; render copies the member state into the widgets. start
 * waits for the catalog, applies the remembered choice and runs the first search. Two generation
 * counters show a coroutine, after a wait, that newer typing or a newer choice has overtaken it.
 * Coroutines can outlive the widget, so they test a QPointer before touching members again.
 */
#include "app/device/pages/orvo_trinity_color_picker.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLineEdit>
#include <cmath>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_preferences.h"
#include "app/common/orvo_text.h"
#include "app/device/orvo_glow_notes.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/toolkit/orvo_painted_text.h"

namespace {

const QString kPickerUnavailable = QStringLiteral("Colors could not be opened. Your light controls still work.");
const QString kPickerSearchFailed = QStringLiteral("Try a color name, gemstone, or six-digit hex code.");
const QString kPickerSaveFailed = QStringLiteral("This color could not be saved. You can still use it now.");
constexpr int kPickerDefaultRgb = 0x800080;

QColor opaque(int rgb) { return QColor::fromRgb(QRgb(0xFF000000u | quint32(rgb))); }

// Lays `text` out in at most `maxLines` lines of `width`, the last cut with an ellipsis.
QStringList clampLines(const QString& text, const QFont& font, double width, int maxLines) {
  QStringList lines;
  QTextLayout layout(text, font);
  layout.beginLayout();
  while (lines.size() < maxLines) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    // If text is left after the last allowed line, that line is rebuilt from its start to the end
    // of the text, which gives eliding something to cut. A name needing five lines with maxLines 3
    // keeps two and elides the rest into the third.
    if (lines.size() == maxLines && line.textStart() + line.textLength() < text.size()) {
      const QString rest = text.mid(line.textStart()).trimmed();
      lines.last() = QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
    }
  }
  layout.endLayout();
  return lines;
}

// A framed button holding a bar of its colour, its name (three lines at most) and its code.
class PickerColorTile : public OrvoButton {
 public:
  // The base button gets an empty label because paintEvent draws the name and code itself. The
  // accessible name and tooltip carry both in full, even when the painted name is cut.
  explicit PickerColorTile(OrvoTrinityColor color) : OrvoButton(OrvoButtonKind::outlined, QString()), color_(std::move(color)) {
    orvoExposePaintedTexts(this);
    setObjectName(QStringLiteral("color-tile"));
    const QString code = OrvoTrinityColorPicker::hexOf(color_.rgb);
    setAccessibleName(color_.name + QStringLiteral(" · ") + code);
    OrvoTooltip::install(this, color_.name + QStringLiteral(" · ") + code);
    OrvoButtonStyle style;
    style.shape = orvoAllStates(OrvoShape{OrvoCornerRadii::all(12), std::nullopt});
    style.padding = OrvoInsets::all(8);
    setStyleOverride(style);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  const OrvoTrinityColor& color() const { return color_; }

  // Room for three name lines is reserved whatever the name's length. With a name line of 20 and a
  // code line of 16 the height is 8 + 40 + 6 + 60 + 2 + 16 + 8 = 140. paintEvent repeats these
  // distances, so the two must change together.
  QSize sizeHint() const override {
    const OrvoTheme theme = OrvoThemeScope::of(this);
    const double name = orvoLineHeight(this, theme->textTheme.bodyMedium) * 3;
    const double code = orvoLineHeight(this, theme->textTheme.bodySmall);
    return QSize(120, int(std::ceil(8 + 40 + 6 + name + 2 + code + 8)));
  }
  QSize minimumSizeHint() const override { return QSize(64, sizeHint().height()); }

 protected:
  void paintEvent(QPaintEvent* event) override {
    OrvoButton::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const OrvoTheme theme = OrvoThemeScope::of(this);
    const QRectF inner = QRectF(rect()).adjusted(8, 8, -8, -8);
    QPainterPath bar;
    bar.addRoundedRect(QRectF(inner.left(), inner.top(), inner.width(), 40), 8, 8);
    painter.fillPath(bar, opaque(color_.rgb));
    OrvoTextStyle nameStyle = orvoThemed(*theme, theme->textTheme.bodyMedium);
    const QColor ink = isEnabled() ? theme->colorScheme.onSurface : orvoWithOpacity(theme->colorScheme.onSurface, 0.38);
    const QFont font = orvoFontFor(this, nameStyle);
    const double lineHeight = orvoLineHeight(this, nameStyle);
    // 46 is the bar's 40 plus a gap of 6. In a tile 140 high with lines of 20 and 16, the name
    // runs from 54 to 114 at most; the code, placed from the bottom edge, runs from 116 to 132.
    double y = inner.top() + 46;
    for (const QString& line : clampLines(color_.name, font, inner.width(), 3)) {
      orvoDrawText(painter, this, QRectF(inner.left(), y, inner.width(), lineHeight), nameStyle, line,
                   Qt::AlignLeft | Qt::AlignVCenter, ink);
      y += lineHeight;
    }
    const OrvoTextStyle codeStyle = orvoThemed(*theme, theme->textTheme.bodySmall);
    const double codeHeight = orvoLineHeight(this, codeStyle);
    orvoDrawText(painter, this, QRectF(inner.left(), inner.bottom() - codeHeight, inner.width(), codeHeight), codeStyle,
                 OrvoTrinityColorPicker::hexOf(color_.rgb), Qt::AlignLeft | Qt::AlignVCenter,
                 isEnabled() ? theme->colorScheme.onSurfaceVariant : ink);
  }

 private:
  OrvoTrinityColor color_;
};

// The 48 × 48 swatch of the colour shown, with the theme's outline around it.
class PickerSwatch : public QWidget {
 public:
  PickerSwatch() {
    setObjectName(QStringLiteral("color-swatch"));
    setFixedSize(48, 48);
  }
  void setRgb(int rgb) {
    if (rgb == rgb_) return;
    rgb_ = rgb;
    update();
  }
  int rgb() const { return rgb_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(OrvoThemeScope::of(this)->colorScheme.outline, 1));
    painter.setBrush(opaque(rgb_));
    painter.drawRoundedRect(box, 12, 12);
  }

 private:
  // No 0xRRGGBB value equals −1, so the first setRgb with a colour gets past the equality test and
  // repaints.
  int rgb_ = -1;
};

// Uses its own copies of key and value and never touches the picker, so a write can go on after
// the picker is gone; the store has to live longer. An exception is logged and becomes false, the
// same result as a refused write.
QCoro::Task<bool> writeChoice(OrvoPreferences* store, QString key, int value) {
  try {
    auto writing = store->setInt(key, value);
    const bool written = co_await writing;
    co_return written;
  } catch (...) {
    orvoLog("Devu", QStringLiteral("a colour choice was not saved: ") + orvoFailureTypeName(std::current_exception()));
    co_return false;
  }
}

}  // namespace

// The profile is encoded but the slot is appended as it is. Changing this format would lose sight
// of choices already saved.
QString OrvoTrinityColorPicker::keyFor(const QString& profile, const QString& slot) {
  return QStringLiteral("orvo.glow.color.") + orvoUriComponent(profile) + QLatin1Char('.') + slot;
}

// Bits above the low 24 are dropped and short values are padded with zeros: 255 gives #0000FF.
QString OrvoTrinityColorPicker::hexOf(int rgb) {
  return QLatin1Char('#') + QStringLiteral("%1").arg(rgb & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

// clock_ and rgb_ read the members seams_ and fields_, since the parameters have been moved from
// by then; this relies on those members being declared first. Without a caller's value the picker
// begins at 0x800080.
OrvoTrinityColorPicker::OrvoTrinityColorPicker(Fields fields, Seams seams, QWidget* parent)
    : QWidget(parent),
      fields_(std::move(fields)),
      seams_(std::move(seams)),
      clock_(seams_.clock ? seams_.clock : &OrvoClock::system()),
      rgb_(fields_.value.value_or(kPickerDefaultRgb)) {
  setObjectName(QStringLiteral("color-picker"));
  if (!seams_.loadCatalog) seams_.loadCatalog = [] { return OrvoTrinityColorCatalog::load(); };
  typingTimer_ = new OrvoClockTimer(*clock_, this);
  typingTimer_->setSingleShot(true);
  connect(typingTimer_, &OrvoClockTimer::timeout, this, [this] { search(false); });
  saveTimer_ = new OrvoClockTimer(*clock_, this);
  saveTimer_->setSingleShot(true);
  connect(saveTimer_, &OrvoClockTimer::timeout, this, [this] {
    if (!pendingSave_) return;
    // The value is taken out of pendingSave_ before saving, so the destructor does not write it a
    // second time.
    const int value = *std::exchange(pendingSave_, std::nullopt);
    save(value);
  });

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  title_ = new OrvoText(fields_.title);
  title_->setObjectName(QStringLiteral("color-picker-title"));
  title_->setRole(&OrvoTextTheme::titleMedium);
  column->addWidget(title_);

  auto* chosen = new QHBoxLayout;
  chosen->setSpacing(12);
  swatch_ = new PickerSwatch;
  chosen->addWidget(swatch_, 0, Qt::AlignTop);
  name_ = new OrvoText;
  name_->setObjectName(QStringLiteral("color-picker-name"));
  name_->setWordWrap(true);
  name_->setBreaksLongWords(true);
  name_->setTextFormat(Qt::PlainText);
  chosen->addWidget(name_, 1);
  column->addLayout(chosen);

  const QStringList channels{QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue")};
  for (int i = 0; i < 3; ++i) {
    const int shift = 16 - 8 * i;
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* label = new OrvoText(channels.at(i));
    label->setMinimumWidth(48);
    row->addWidget(label);
    auto* slider = new OrvoSlider;
    slider->setObjectName(QStringLiteral("color-slider-") + channels.at(i).toLower());
    slider->setAccessibleName(channels.at(i));
    slider->setRange(0, 255);
    slider->setDivisions(255);
    slider->setShowsValueIndicator(true);
    connect(slider, &OrvoSlider::valueChanged, this, [this, shift](double value) {
      const int channel = std::clamp(int(std::lround(value)), 0, 255);
      // Replaces one byte and keeps the other two: with rgb_ at 0x800080 and green moved to 64,
      // shift 8 clears the middle byte and sets 0x40, giving 0x804080. No name is passed, so the
      // label falls back to the hex code.
      pick((rgb_ & ~(0xFF << shift)) | (channel << shift), false, std::nullopt);
    });
    connect(slider, &OrvoSlider::changeEnded, this, [this] {
      if (fields_.onChangeEnd) fields_.onChangeEnd();
    });
    row->addWidget(slider, 1);
    auto* value = new OrvoText;
    value->setMinimumWidth(32);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(value);
    sliders_.append(slider);
    channelValues_.append(value);
    column->addLayout(row);
  }

  searchField_ = new OrvoTextField(QStringLiteral("Search colors"));
  searchField_->setObjectName(QStringLiteral("color-search"));
  searchField_->setHint(QStringLiteral("Name, gemstone, or #RRGGBB"));
  searchField_->setPrefixIcon(QStringLiteral("search"));
  // The limit without the field's counter.
  searchField_->lineEdit()->setMaxLength(int(OrvoTrinityColorCatalog::kMaxQueryLength));
  connect(searchField_, &OrvoTextField::textChanged, this, [this] { typed(); });
  column->addWidget(searchField_);

  loadingText_ = new OrvoText(QStringLiteral("Loading local colors…"));
  loadingText_->setObjectName(QStringLiteral("color-loading"));
  column->addWidget(loadingText_);
  errorLabel_ = new OrvoText;
  errorLabel_->setObjectName(QStringLiteral("color-error"));
  errorLabel_->setWordWrap(true);
  errorLabel_->setBreaksLongWords(true);
  column->addWidget(errorLabel_);
  emptyText_ = new OrvoText(QStringLiteral("No matching colors. Try another name."));
  emptyText_->setObjectName(QStringLiteral("color-empty"));
  column->addWidget(emptyText_);

  tiles_ = new QWidget;
  tileGrid_ = new QGridLayout(tiles_);
  tileGrid_->setContentsMargins(0, 0, 0, 0);
  tileGrid_->setSpacing(8);
  tileGrid_->setColumnStretch(0, 1);
  tileGrid_->setColumnStretch(1, 1);
  column->addWidget(tiles_);

  more_ = new OrvoButton(OrvoButtonKind::text, QStringLiteral("More colors"));
  more_->setObjectName(QStringLiteral("color-more"));
  connect(more_, &OrvoButton::clicked, this, [this] { search(true); });
  column->addWidget(more_, 0, Qt::AlignLeft);

  orvoWatchTamberloLook(this, [this] { restyle(); });
  restyle();
  render();
  // On the next turn: a saved choice is reported to a caller that has finished placing the picker.
  QMetaObject::invokeMethod(this, [this] { start(); }, Qt::QueuedConnection);
}

// pendingSave_ holds a value only while the save timer has yet to fire. The last write is started
// here but not awaited.
OrvoTrinityColorPicker::~OrvoTrinityColorPicker() {
  ++searchGeneration_;
  typingTimer_->stop();
  saveTimer_->stop();
  // A choice made just before leaving is still kept.
  if (pendingSave_) writeChoice(&preferences(), key(), *pendingSave_);
}

QString OrvoTrinityColorPicker::key() const { return keyFor(fields_.profile, fields_.slot); }

OrvoPreferences& OrvoTrinityColorPicker::preferences() const {
  if (store_) return *store_;
  return seams_.preferences ? *seams_.preferences : OrvoPreferences::instance();
}

QCoro::Task<void> OrvoTrinityColorPicker::start() {
  const QPointer<OrvoTrinityColorPicker> self(this);
  // Taken before the wait: a pick during loading, or setValue removing the colour, makes the
  // numbers differ, and the older saved choice is then ignored.
  const int generation = pickGeneration_;
  std::shared_ptr<OrvoTrinityColorCatalog> catalog;
  bool failed = false;
  try {
    auto loading = seams_.loadCatalog();
    catalog = co_await loading;
  } catch (...) {
    orvoLog("Devu", QStringLiteral("the colour catalog could not be opened: ") + orvoFailureTypeName(std::current_exception()));
    failed = true;
  }
  if (!self) co_return;
  // catalog_ stays null on this path, so later searches return at once, while the sliders go on
  // changing and saving the colour.
  if (failed || !catalog) {
    error_ = kPickerUnavailable;
    loading_ = false;
    render();
    co_return;
  }
  catalog_ = catalog;
  store_ = &preferences();
  const std::optional<qint64> saved = store_->getInt(key());
  // The saved choice is reported directly, not through pick, so it is not scheduled for saving
  // again. −1 reports no fixed colour and leaves the swatch alone; other numbers outside 0 to
  // 0xFFFFFF are ignored.
  if (saved && pickGeneration_ == generation) {
    if (*saved == -1) {
      if (fields_.onChange) fields_.onChange(std::nullopt);
    } else if (*saved >= 0 && *saved <= 0xFFFFFF) {
      rgb_ = int(*saved);
      if (fields_.onChange) fields_.onChange(rgb_);
    }
  }
  // The onChange call above may have deleted the picker.
  if (!self) co_return;
  render();
  auto searching = search(false);
  co_await searching;
}

QCoro::Task<void> OrvoTrinityColorPicker::search(bool more) {
  if (!catalog_) co_return;
  // If search 4 is waiting when a key press raises the counter to 5, the late answer of 4 fails
  // the comparison after the wait and cannot replace newer results.
  const int generation = ++searchGeneration_;
  const QString query = orvoTrim(searchField_->text());
  loading_ = true;
  error_.reset();
  render();
  const QPointer<OrvoTrinityColorPicker> self(this);
  const std::shared_ptr<OrvoTrinityColorCatalog> catalog = catalog_;
  OrvoTrinityColorPage page;
  bool failed = false;
  try {
    if (!query.isEmpty() || more) {
      auto searching = catalog->search(query, more ? cursor_ : std::nullopt);
      page = co_await searching;
    } else {
      auto featuring = catalog->featured();
      page.colors = co_await featuring;
    }
  } catch (...) {
    failed = true;
  }
  // An overtaken search leaves loading_ set, because the search that follows it, or the one the
  // typing timer will start, clears it.
  if (!self || searchGeneration_ != generation) co_return;
  loading_ = false;
  if (failed) {
    error_ = kPickerSearchFailed;
    render();
    co_return;
  }
  // A further page is appended, a new search replaces the list; either way the tiles are rebuilt
  // from all of colors_.
  colors_ = more ? colors_ + page.colors : page.colors;
  cursor_ = page.nextCursor;
  tilesStale_ = true;
  render();
}

void OrvoTrinityColorPicker::typed() {
  typingTimer_->stop();
  // Raising the counter now makes a running search's answer stale during the pause too. Every key
  // restarts the wait: presses at 0, 100 and 200 ms lead to one search at 450 ms.
  ++searchGeneration_;
  typingTimer_->start(kDelayMicros);
}

void OrvoTrinityColorPicker::pick(int rgb, bool complete, std::optional<QString> name) {
  const QPointer<OrvoTrinityColorPicker> self(this);
  ++pickGeneration_;
  rgb_ = rgb;
  pickedName_ = std::move(name);
  render();
  if (fields_.onChange) fields_.onChange(rgb);
  // onChange may delete the picker, after which no member may be touched.
  if (!self) return;
  scheduleSave(rgb);
  if (complete && fields_.onChangeEnd) fields_.onChangeEnd();
}

void OrvoTrinityColorPicker::scheduleSave(int value) {
  // A newer value replaces the waiting one and restarts the delay, so a slider drag without a 250
  // ms pause is written once, with its last value.
  pendingSave_ = value;
  saveTimer_->stop();
  saveTimer_->start(kDelayMicros);
}

QCoro::Task<void> OrvoTrinityColorPicker::save(int value) {
  const QPointer<OrvoTrinityColorPicker> self(this);
  auto writing = writeChoice(&preferences(), key(), value);
  const bool written = co_await writing;
  if (!self || written) co_return;
  error_ = kPickerSaveFailed;
  render();
}

void OrvoTrinityColorPicker::setValue(std::optional<int> value) {
  const std::optional<int> previous = std::exchange(fields_.value, value);
  if (value && value != previous) {
    // When the caller passes back the colour just picked from a tile, it equals rgb_ and the
    // tile's name stays; a different colour is shown by its hex code.
    if (*value != rgb_) pickedName_.reset();
    rgb_ = *value;
    render();
  }
  // Going from a colour to none is saved once; repeated empty values do not write again. Raising
  // pickGeneration_ keeps a start that is still loading from bringing the old saved colour back.
  if (previous && !value) {
    ++pickGeneration_;
    scheduleSave(-1);
  }
}

void OrvoTrinityColorPicker::restyle() {
  OrvoTextStyle errorStyle;
  errorStyle.color = OrvoThemeScope::of(this)->colorScheme.error;
  errorLabel_->setStyleOverride(errorStyle);
}

void OrvoTrinityColorPicker::render() {
  static_cast<PickerSwatch*>(swatch_)->setRgb(rgb_);
  name_->setText(pickedName_.value_or(hexOf(rgb_)));
  name_->setMaximumHeight(int(std::ceil(name_->fontMetrics().lineSpacing() * 3.0)));
  for (int i = 0; i < 3; ++i) {
    const int channel = (rgb_ >> (16 - 8 * i)) & 0xFF;
    // Without the blocker, setValue could emit valueChanged and re-enter pick, which would drop
    // the picked name and schedule a save.
    const QSignalBlocker quiet(sliders_.at(i));
    sliders_.at(i)->setValue(channel);
    channelValues_.at(i)->setText(QString::number(channel));
  }
  loadingText_->setVisible(loading_);
  errorLabel_->setText(error_.value_or(QString()));
  errorLabel_->setVisible(error_.has_value());
  emptyText_->setVisible(!loading_ && colors_.isEmpty() && !error_);
  if (tilesStale_) renderTiles();
  // This follows renderTiles so that newly built tiles get the right state too.
  for (OrvoButton* tile : std::as_const(tileButtons_)) tile->setEnabled(!loading_);
  more_->setVisible(cursor_.has_value());
  more_->setEnabled(!loading_);
}

void OrvoTrinityColorPicker::renderTiles() {
  tilesStale_ = false;
  for (OrvoButton* tile : std::as_const(tileButtons_)) {
    // deleteLater keeps a tile alive until control is back in the event loop, so it leaves the
    // grid and is hidden at once, or it could show beside its replacements.
    tileGrid_->removeWidget(tile);
    tile->hide();
    tile->deleteLater();
  }
  tileButtons_.clear();
  for (int i = 0; i < colors_.size(); ++i) {
    auto* tile = new PickerColorTile(colors_.at(i));
    const OrvoTrinityColor color = colors_.at(i);
    connect(tile, &OrvoButton::clicked, this, [this, color] { pick(color.rgb, true, color.name); });
    // Two columns are filled row by row: index 5 lands in row 2, column 1.
    tileGrid_->addWidget(tile, i / 2, i % 2);
    tileButtons_.append(tile);
  }
  tiles_->setVisible(!colors_.isEmpty());
}
