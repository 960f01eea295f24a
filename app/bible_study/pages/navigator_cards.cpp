/*
 * Paints verse cards whose single words can be tapped, and builds the private note box, which
 * gives way to a notice once the account is another one. The verse text is cut into segments, and
 * a mouse position goes through line and character to a segment index; a press and release on the
 * same word emits it, and the card passes it to the study callback. Measuring, painting and hit
 * testing share one text layout that is broken again whenever the width differs, so each of them
 * asks for its width first. Text or style changes must drop the caches built from them.
 */
#include "app/bible_study/pages/navigator_cards.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLine>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QStyle>

#include "app/account/orvo_auth_controller.h"
#include "app/bible_study/pages/navigator_widgets.h"
#include "app/bible_study/study_repository.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"

// Splits the text with the repository's own splitter and marks a piece as a word if the word
// pattern matches anywhere in it. Spaces and punctuation stay as pieces of their own kind, because
// the verse widget adds up piece lengths to find text offsets.
QList<NavigatorVerseSegment> navigatorVerseSegments(const QString& text) {
  QList<NavigatorVerseSegment> segments;
  const QRegularExpression& pattern = StudyRepository::wordPattern();
  for (const QString& part : StudyRepository::segments(text)) {
    if (part.isEmpty()) continue;
    segments.append({pattern.match(part).hasMatch(), part});
  }
  return segments;
}

// A theme may leave the container colour unset; the invalid colour would not show as a highlight,
// so the secondary colour stands in.
QColor navigatorHighlightColor(const QWidget* context) {
  const OrvoTheme theme = OrvoThemeScope::of(context);
  const QColor container = theme->colorScheme.secondaryContainer;
  return container.isValid() ? container : theme->colorScheme.secondary;
}

void navigatorPaintCardFrame(QPainter& painter, const QRect& rect, const QColor& fill, const QColor& line) {
  // With a 100 px wide rect at 0 the box runs from 4.5 to 95.5, so the 1 px pen covers exactly
  // pixel columns 4 and 95. The straight runs below use the same columns: left + 4, and right - 5
  // with right = 100.
  const QRectF box = QRectF(rect).adjusted(4.5, 4.5, -4.5, -4.5);
  QPainterPath path;
  path.addRoundedRect(box, 12, 12);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(path, fill);
  painter.setPen(QPen(line, 1));
  // Squares at the corners hold the arcs with a margin; between them the line lies on whole pixels
  // (4.5 px in, 1 px wide), so it is plain one-pixel runs.
  constexpr int kCorner = 20;
  const QTransform device = painter.deviceTransform();
  // A scaled or rotated painter, or one shifted by part of a pixel, would put the runs off the
  // pixel grid, so those cases stroke the whole path instead.
  const bool wholePixels = device.type() <= QTransform::TxTranslate && device.dx() == std::floor(device.dx()) &&
                           device.dy() == std::floor(device.dy());
  // Under a clip of the painter's own the runs and the stroke may round its edges differently.
  if (!wholePixels || painter.hasClipping() || rect.width() < 2 * kCorner + 1 || rect.height() < 2 * kCorner + 1) {
    // Below 41 px a side the corner squares would leave no run between them: 41 - 2 * 20 is the
    // smallest that gives one pixel. The corner clips also replace the painter's current clip,
    // another reason to stroke at once when the caller has set one.
    painter.drawPath(path);
    painter.restore();
    return;
  }
  const int left = rect.left(), top = rect.top(), right = rect.right() + 1, bottom = rect.bottom() + 1;
  for (const QRect& corner : {QRect(left, top, kCorner, kCorner), QRect(right - kCorner, top, kCorner, kCorner),
                              QRect(left, bottom - kCorner, kCorner, kCorner),
                              QRect(right - kCorner, bottom - kCorner, kCorner, kCorner)}) {
    painter.save();
    painter.setClipRect(corner);
    painter.drawPath(path);
    painter.restore();
  }
  // Each run starts where a corner square ends, so no pixel of the line is painted twice and a
  // translucent line colour keeps one even tone.
  painter.fillRect(QRect(left + kCorner, top + 4, rect.width() - 2 * kCorner, 1), line);
  painter.fillRect(QRect(left + kCorner, bottom - 5, rect.width() - 2 * kCorner, 1), line);
  painter.fillRect(QRect(left + 4, top + kCorner, 1, rect.height() - 2 * kCorner), line);
  painter.fillRect(QRect(right - 5, top + kCorner, 1, rect.height() - 2 * kCorner), line);
  painter.restore();
}

// Verse text.

namespace {

constexpr double kVerseLineHeight = 1.65;

OrvoTextStyle verseStyle(const QWidget* widget) {
  const OrvoTheme theme = OrvoThemeScope::of(widget);
  OrvoTextStyle style = orvoThemed(*theme, theme->textTheme.bodyLarge);
  if (!style.color) style.color = theme->colorScheme.onSurface;
  return style;
}

}  // namespace

struct NavigatorVerseText::Laid {
  // The width the lines are broken at now; -1 matches no request, since laid() raises widths to at
  // least 1, so the first call always breaks them.
  int width = -1;
  QFont font;
  QColor color;
  double lineHeight = 0;
  double ascentShift = 0;  // puts each line's glyphs in the middle of its taller line box
  // Made once; a new width breaks its lines again (and shapes the text again: widths cost).
  std::unique_ptr<QTextLayout> layout;
  int height = 0;
};

NavigatorVerseText::NavigatorVerseText(const QString& text, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("navigator-verse-text"));
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  QSizePolicy policy = sizePolicy();
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setText(text);
}

// The first call must get through even for an empty text, which equals the initial text_; hasText_
// tells the two apart. Segments, layout and heights all derive from the text and go together.
void NavigatorVerseText::setText(const QString& text) {
  if (text == text_ && hasText_) return;
  text_ = text;
  hasText_ = true;
  segments_.reset();
  starts_.clear();
  setAccessibleName(text);
  laid_.reset();
  heights_.clear();
  updateGeometry();
  update();
}

// Built on first use, since painting and measuring do not need it. The offsets are running sums of
// the piece lengths: "In", " ", "the" start at 0, 2 and 3. They fit the layout's character
// positions only while the pieces cover the text in order.
const QList<NavigatorVerseSegment>& NavigatorVerseText::segments() const {
  if (!segments_) {
    segments_ = navigatorVerseSegments(text_);
    starts_.clear();
    int at = 0;
    for (const NavigatorVerseSegment& segment : *segments_) {
      starts_.append(at);
      at += int(segment.text.size());
    }
  }
  return *segments_;
}

const QList<int>& NavigatorVerseText::starts() const {
  // Fills starts_ as a side effect; read without this call it would be empty after a text change.
  segments();
  return starts_;
}

NavigatorVerseText::Laid& NavigatorVerseText::prepared() const {
  if (!style_) {
    // The theme's style, looked up once until the theme or the parent changes.
    const OrvoTextStyle style = verseStyle(this);
    style_ = Style{orvoFontFor(this, style), style.color.value_or(QColor(Qt::black))};
  }
  if (laid_) return *laid_;
  auto next = std::make_shared<Laid>();
  next->font = style_->font;
  next->color = style_->color;
  next->layout = std::make_unique<QTextLayout>(text_, next->font);
  next->layout->setCacheEnabled(true);
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  next->layout->setTextOption(option);
  const QFontMetricsF metrics(next->font, this);
  const QFont& font = next->font;
  // Fonts sized in points report a pixel size of -1, hence the second branch at 96 dots per inch.
  // Both 16 px and 12 pt give 26.4; a font whose own height is larger keeps that height, and
  // ascentShift is then 0.
  next->lineHeight = std::max(metrics.height(), font.pixelSize() > 0 ? font.pixelSize() * kVerseLineHeight
                                                                       : font.pointSizeF() * kVerseLineHeight * 96 / 72);
  next->ascentShift = (next->lineHeight - metrics.height()) / 2;
  laid_ = std::move(next);
  return *laid_;
}

// Breaks the shared layout for this width and returns the same object on every call until the
// caches are dropped. A call with another width rebreaks the lines under any reference still held,
// so finish with one width before asking for the next.
const NavigatorVerseText::Laid& NavigatorVerseText::laid(int width) const {
  width = std::max(width, 1);
  Laid& at = prepared();
  if (at.width == width) return at;
  at.width = width;
  double y = 0;
  at.layout->beginLayout();
  for (QTextLine line = at.layout->createLine(); line.isValid(); line = at.layout->createLine()) {
    line.setLineWidth(width);
    // Only the glyphs move down by the shift; y advances by whole line boxes. With a 26.4 px line
    // box and a natural height of 19 the shift is 3.7, and three lines end at 79.2, rounded up to
    // 80 so that the last is not cut.
    line.setPosition(QPointF(0, y + at.ascentShift));
    y += at.lineHeight;
  }
  at.layout->endLayout();
  at.height = int(std::ceil(y));
  return at;
}

int NavigatorVerseText::heightForWidth(int width) const {
  // Layouts ask at several widths while they settle; the paragraph is laid out once per width.
  width = std::max(width, 1);
  if (const auto known = heights_.constFind(width); known != heights_.constEnd()) return *known;
  const int height = laid(width).height;
  // Keeps at most nine widths, then starts over. The heights hold for one text and one style, so
  // setText() and event() empty the table too.
  if (heights_.size() > 8) heights_.clear();
  heights_.insert(width, height);
  return height;
}

QSize NavigatorVerseText::sizeHint() const {
  // A widget no layout has sized yet has a made-up width: the height is the one at the hinted width,
  // which the enclosing layout asks for anyway (each width costs a shaping of the text).
  const int width = testAttribute(Qt::WA_Resized) && this->width() > 0 ? this->width() : 320;
  return {320, heightForWidth(width)};
}

// One line is the floor: the card relies on this height so that even an empty verse keeps room for
// a line.
QSize NavigatorVerseText::minimumSizeHint() const { return {48, int(std::ceil(prepared().lineHeight))}; }

void NavigatorVerseText::paintEvent(QPaintEvent*) {
  const Laid& at = laid(width());
  QPainter painter(this);
  painter.setPen(at.color);
  at.layout->draw(&painter, QPointF(0, 0));
}

void NavigatorVerseText::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A height query may already have broken the lines at the new width; then the layout knows the
  // height, and asking again would only cost another pass.
  if (laid_ && laid_->width != width()) updateGeometry();
}

int NavigatorVerseText::segmentAt(const QPointF& point) const {
  const Laid& at = laid(width());
  for (int i = 0; i < at.layout->lineCount(); ++i) {
    const QTextLine line = at.layout->lineAt(i);
    // Takes the glyph shift back out to get the top of the line box. The boxes then meet without
    // gaps, and the half-open test gives a point on a shared edge to the lower line.
    const double top = line.y() - at.ascentShift;
    if (point.y() < top || point.y() >= top + at.lineHeight) continue;
    if (point.x() < 0 || point.x() > line.naturalTextWidth()) return -1;
    // The character whose box holds the point (not the nearest caret position).
    const int cursor = line.xToCursor(point.x(), QTextLine::CursorOnCharacter);
    const QList<int>& starts = this->starts();
    // Finds the last segment starting at or before the character. With starts 0, 2, 3 and
    // character 2, the first greater start is at index 2, so the result is 1. Without segments it
    // yields -1, the same as a miss.
    const auto found = std::upper_bound(starts.begin(), starts.end(), cursor);
    return int(found - starts.begin()) - 1;
  }
  return -1;
}

std::optional<QString> NavigatorVerseText::wordAt(const QPointF& point) const {
  const int index = segmentAt(point);
  if (index < 0 || index >= segments().size() || !segments()[index].word) return std::nullopt;
  return segments()[index].text;
}

// The reverse of segmentAt(): a point inside the segment's first character, at half the height of
// its line box. A bad index or a position without a line gives the point (0, 0).
QPointF NavigatorVerseText::segmentPosition(int index) const {
  const Laid& at = laid(width());
  if (index < 0 || index >= starts().size()) return {};
  const int start = starts()[index];
  const QTextLine line = at.layout->lineForTextPosition(start);
  if (!line.isValid()) return {};
  const qreal x = line.cursorToX(start);
  const qreal nextX = line.cursorToX(std::min<int>(start + 1, line.textStart() + line.textLength()));
  // Aims between the character's two edges: 40 and 48 give 44. A character without a forward width
  // counts as 1 px wide, so the point still lies past its left edge.
  return {(x + std::max(x + 1, nextX)) / 2, line.y() - at.ascentShift + at.lineHeight / 2};
}

// A press on a word is accepted here and remembered; one on a space, on punctuation or beside the
// text goes to the base class, so what lies beneath can still get it.
void NavigatorVerseText::mousePressEvent(QMouseEvent* event) {
  const int index = segmentAt(event->position());
  if (event->button() == Qt::LeftButton && index >= 0 && segments()[index].word) {
    pressed_ = index;
    event->accept();
    return;
  }
  pressed_.reset();
  QWidget::mousePressEvent(event);
}

void NavigatorVerseText::mouseReleaseEvent(QMouseEvent* event) {
  const std::optional<int> pressed = pressed_;
  // Cleared before the checks, so a release of any button ends the press and a later release
  // cannot repeat the tap. Sliding off the word before letting go cancels it.
  pressed_.reset();
  if (event->button() == Qt::LeftButton && pressed && segmentAt(event->position()) == *pressed) {
    event->accept();
    Q_EMIT wordTapped(segments()[*pressed].text);
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

// Runs without a button held because the constructor turns mouse tracking on.
void NavigatorVerseText::mouseMoveEvent(QMouseEvent* event) {
  const int index = segmentAt(event->position());
  if (index >= 0 && segments()[index].word) {
    setCursor(Qt::PointingHandCursor);
  } else {
    unsetCursor();
  }
  QWidget::mouseMoveEvent(event);
}

void NavigatorVerseText::leaveEvent(QEvent* event) {
  unsetCursor();
  QWidget::leaveEvent(event);
}

bool NavigatorVerseText::event(QEvent* event) {
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange ||
      event->type() == QEvent::ParentChange) {
    // A new parent can mean another theme scope, so the style is looked up again as well. The
    // segments stay, since they depend on the text alone.
    laid_.reset();
    style_.reset();
    heights_.clear();
    updateGeometry();
  }
  return QWidget::event(event);
}

// Verse card.

namespace {

// The card's margins around its content, the gap between the label row and the text (and between
// the label and the save button), and the text's own insets within the content.
constexpr QMargins kCardMargins(14, 6, 8, 14);
constexpr int kCardGap = 2;
constexpr int kTextInsetLeft = 4, kTextInsetRight = 8;
// 14 + 8 + 4 + 8 = 34 px, so a card 354 px wide gives its text 320. placeChildren() takes off the
// same insets step by step; the two must agree, or the measured height belongs to another width.
constexpr int kTextInset = kCardMargins.left() + kCardMargins.right() + kTextInsetLeft + kTextInsetRight;

}  // namespace

// The study callback gets no word from the label and the tapped word from the text. Both callbacks
// are called unchecked, so neither may be empty.
NavigatorVerseCard::NavigatorVerseCard(OrxVerse verse, QString label, bool saved, bool highlighted,
                                       std::function<void(std::optional<QString>)> study, std::function<void()> save,
                                       QWidget* parent)
    : QWidget(parent), verse_(std::move(verse)), saved_(saved), highlighted_(highlighted) {
  setObjectName(QStringLiteral("navigator-verse-") + verse_.reference.key());
  labelButton_ = new OrvoButton(OrvoButtonKind::text, label, this);
  labelButton_->setObjectName(QStringLiteral("navigator-verse-label"));
  connect(labelButton_, &OrvoButton::clicked, this, [study] { study(std::nullopt); });
  saveButton_ = new OrvoButton(OrvoButtonKind::icon, QString(), this);
  saveButton_->setObjectName(QStringLiteral("navigator-verse-save"));
  saveButton_->setAccessibleName(QStringLiteral("Save passage"));
  OrvoTooltip::install(saveButton_, QStringLiteral("Save passage"));
  connect(saveButton_, &OrvoButton::clicked, this, [save] { save(); });
  text_ = new NavigatorVerseText(verse_.text, this);
  connect(text_, &NavigatorVerseText::wordTapped, this, [study](const QString& word) { study(word); });
  QSizePolicy policy = sizePolicy();
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // Comes last because it sets the icon on the save button, which must exist by then.
  setMarks(saved, highlighted);
}

// Measured once and kept until event() drops it, since every size query and placement needs it.
const NavigatorVerseCard::Row& NavigatorVerseCard::row() const {
  if (!row_) {
    Row measured;
    measured.label = labelButton_->sizeHint().boundedTo(labelButton_->maximumSize());
    measured.save = saveButton_->sizeHint().boundedTo(saveButton_->maximumSize());
    measured.labelMinimum = labelButton_->minimumSizeHint();
    measured.saveMinimum = saveButton_->minimumSizeHint();
    measured.height = std::max(measured.label.height(), measured.save.height());
    row_ = measured;
  }
  return *row_;
}

int NavigatorVerseCard::heightForWidth(int width) const {
  // For a 40 px row and 80 px of text the card is 6 + 40 + 2 + 80 + 14 = 142 px high.
  const int text = text_->heightForWidth(std::max(1, width - kTextInset));
  return kCardMargins.top() + row().height + kCardGap + std::max(text, text_->minimumSizeHint().height()) +
         kCardMargins.bottom();
}

QSize NavigatorVerseCard::sizeHint() const {
  // Each width the text is measured at shapes it again: once the card has a width, that one.
  const Row& r = row();
  const int hinted = kCardMargins.left() + kCardMargins.right() +
                     std::max(r.label.width() + kCardGap + r.save.width(),
                              kTextInsetLeft + kTextInsetRight + text_->sizeHint().width());
  const bool sized = testAttribute(Qt::WA_Resized) && width() > 0;
  return {hinted, heightForWidth(sized ? width() : hinted)};
}

QSize NavigatorVerseCard::minimumSizeHint() const {
  const Row& r = row();
  const int minimum = text_->minimumSizeHint().height();
  const int width = kCardMargins.left() + kCardMargins.right() +
                    std::max(r.labelMinimum.width() + kCardGap + r.saveMinimum.width(),
                             kTextInsetLeft + kTextInsetRight + text_->minimumSizeHint().width());
  return {width, kCardMargins.top() + r.height + kCardGap + minimum + kCardMargins.bottom()};
}

// The card has no layout object and places its children itself. Positions are worked out left to
// right, and visualRect mirrors them for right-to-left layouts.
void NavigatorVerseCard::placeChildren() {
  const QRect content = rect().marginsRemoved(kCardMargins);
  const Row& r = row();
  const auto inRow = [&](OrvoButton* button, const QSize& size, int x) {
    const int height = std::min(r.height, size.height());
    button->setGeometry(QStyle::visualRect(layoutDirection(), rect(),
                                           QRect(x, content.top() + (r.height - height) / 2, size.width(), height)));
  };
  inRow(labelButton_, r.label, content.left());
  // QRect::right() is the last column inside the rect, hence the + 1 to reach the edge.
  inRow(saveButton_, r.save, content.right() + 1 - r.save.width());
  const int top = content.top() + r.height + kCardGap;
  const QRect text(content.left() + kTextInsetLeft, top, std::max(0, content.width() - kTextInsetLeft - kTextInsetRight),
                   std::max(text_->minimumSizeHint().height(), content.bottom() + 1 - top));
  text_->setGeometry(QStyle::visualRect(layoutDirection(), rect(), text));
}

void NavigatorVerseCard::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeChildren();
}

bool NavigatorVerseCard::event(QEvent* event) {
  // A child's size changed (its label, its text's width or style): placed again, and the list asked
  // to lay the card out again.
  switch (event->type()) {
    case QEvent::LayoutRequest:
    case QEvent::LayoutDirectionChange:
      // Dropped first, because both calls below lead to row() and would otherwise use the old
      // button sizes.
      row_.reset();
      updateGeometry();
      placeChildren();
      break;
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ParentChange:
    case QEvent::ScreenChangeInternal:
    case QEvent::ApplicationFontChange:
      row_.reset();
      break;
    default:
      if (event->type() == orvoThemeChangeEventType()) row_.reset();
      break;
  }
  return QWidget::event(event);
}

// Gives the text its final width before the card is laid out, so the size hints measure the verse
// at that width and not at the default 320. An equal width is skipped, as a resize would be
// wasted.
void NavigatorVerseCard::setExpectedWidth(int width) {
  const int textWidth = std::max(1, width - kTextInset);
  if (!text_->testAttribute(Qt::WA_Resized) || text_->width() != textWidth) text_->resize(textWidth, text_->height());
}

void NavigatorVerseCard::setMarks(bool saved, bool highlighted) {
  saved_ = saved;
  highlighted_ = highlighted;
  saveButton_->setIconName(saved ? QStringLiteral("bookmark") : QStringLiteral("bookmark_border"));
  update();
}

void NavigatorVerseCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const OrvoTheme theme = OrvoThemeScope::of(this);
  navigatorPaintCardFrame(painter, rect(), highlighted_ ? navigatorHighlightColor(this) : theme->colorScheme.surface,
                          theme->colorScheme.outlineVariant);
}

// Private note dialog.

NavigatorPrivateNoteDialog::NavigatorPrivateNoteDialog(QString initialNote, QString ownerUid,
                                                       std::function<QString()> owner, OrvoAuthController* auth,
                                                       std::function<void()> onInteraction, QWidget* parent)
    : QWidget(parent),
      ownerUid_(std::move(ownerUid)),
      owner_(std::move(owner)),
      onInteraction_(std::move(onInteraction)),
      initialNote_(std::move(initialNote)) {
  setObjectName(QStringLiteral("navigator-note-dialog"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Without a controller nothing here triggers changed(), so an open box is not swapped when the
  // owner changes.
  if (auth) connect(auth, &OrvoAuthController::changed, this, &NavigatorPrivateNoteDialog::changed);
  build();
}

// True once a change has been recorded, even if the first owner comes back; before that it
// compares the owners at each call. The owner callback must not be empty, as build() reaches this
// from the constructor.
bool NavigatorPrivateNoteDialog::accountChanged() const { return accountChanged_ || owner_() != ownerUid_; }

void NavigatorPrivateNoteDialog::changed() {
  if (accountChanged_ || owner_() == ownerUid_) return;
  accountChanged_ = true;
  // Empties the old owner's note from the field before build() lets go of it and shows the notice.
  if (field_) field_->setText(QString());
  build();
}

void NavigatorPrivateNoteDialog::build() {
  navigatorClearLayout(layout());
  // The cleared layout held the old field, so the pointer must not outlive it; in the notice it
  // stays null, which changed() checks.
  field_ = nullptr;
  QWidget* box = nullptr;
  if (accountChanged()) {
    box = new OrvoDialogBox(QStringLiteral("Account changed"),
                            QStringLiteral("Open this passage again to write a note for your current account."),
                            {OrvoDialogAction{QStringLiteral("Close"), QVariant()}});
  } else {
    auto* field = new OrvoTextArea;
    field->setObjectName(QStringLiteral("navigator-note-field"));
    field->setHint(QStringLiteral("Keep a thought for this passage…"));
    field->setLines(4, 8);
    field->setMaxLength(12000);
    field->setFixedWidth(320);
    field->setText(initialNote_);
    // Connected after the initial text is set, so filling the field does not count as the user's
    // interaction.
    const std::function<void()> interaction = onInteraction_;
    connect(field, &OrvoTextArea::textChanged, this, [interaction] {
      if (interaction) interaction();
    });
    field_ = field;
    const QPointer<OrvoTextArea> guarded(field);
    OrvoDialogAction save{QStringLiteral("Save"), QVariant()};
    // Reads the text when the result is asked for, not when the box is built. If the field is gone
    // by then, the result is the same empty value as for Cancel.
    save.result = [guarded]() -> QVariant { return guarded ? QVariant(guarded->text()) : QVariant(); };
    box = new OrvoDialogBox(QStringLiteral("Ideas / private notes"), field,
                            {OrvoDialogAction{QStringLiteral("Cancel"), QVariant()}, save});
  }
  layout()->addWidget(box);
}
