/*
 * Holds the parts the community pages share: the session data, the ways to push a page, texts and
 * cards in the community colours, and the base for list pages. QnmRemoteGate drives the data: it
 * runs its loader on a timer, passes each successful result to QnmSession::applyRemote(), builds
 * the real page after the first one and then emits refreshed(). QnmListPage has its subclass make
 * the rows anew each time the page is shown. Page openers finish when the pushed page closes, so a
 * caller can wait for that.
 */
#include "app/community/pages/qnm_kit.h"

#include <algorithm>

#include <qcoro/qcorofuture.h>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_design.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_clamped_text.h"
#include "app/toolkit/orvo_elided_text.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/orvo_community_presentation.h"

// QnmRemoteGate builds its timer on this clock in its constructor, so another clock must be set
// before the gate is made.
QnmSession::QnmSession() : clock(&OrvoClock::system()) {}

// Takes over a fresh load. Profile, conversations, contacts and joined rooms are replaced
// outright, so an entry a page put in the list stays only if the load holds it too; local rooms
// are the exception and are carried over.
void QnmSession::applyRemote(const OrvoSocialInitialData& data) {
  profile = data.profile;
  conversations = data.conversations;
  // Gathered before rooms is overwritten. With a loaded "a" and a local "b" held now, and "a" and
  // "c" arriving, the list becomes "a", "c", "b".
  QList<OrvoPublicRoom> drafts;
  for (const OrvoPublicRoom& room : std::as_const(rooms)) {
    if (room.isLocal) drafts << room;
  }
  rooms = data.rooms;
  for (const OrvoPublicRoom& draft : std::as_const(drafts)) {
    // When a draft's id also arrives in the load, the loaded room wins and the draft is dropped.
    const bool loaded = std::any_of(rooms.begin(), rooms.end(), [&](const OrvoPublicRoom& r) { return r.id == draft.id; });
    if (!loaded) rooms << draft;
  }
  contacts = data.contacts;
  joinedRoomIds = data.joinedRoomIds;
}

// Counts up first: with the counter at 4, the prefix "contact" gives "contact-local-5". The
// counter is shared by all prefixes, so a following "room" gives "room-local-6".
QString QnmSession::nextId(const QString& prefix) {
  ++localCounter;
  return prefix + QStringLiteral("-local-") + QString::number(localCounter);
}

OrvoPublicRoom qnmWorldRoom() {
  OrvoPublicRoom room;
  room.id = QStringLiteral("public_room");
  room.name = QStringLiteral("Quenmar World");
  room.description = QStringLiteral("Community chat with Prayer Mode.");
  room.icon = QStringLiteral("forum");
  return room;
}

// Puts the page on the nearest navigator and finishes when its route has closed. It takes over the
// page in either case: without a navigator the page is deleted here, so callers must not touch it
// afterwards.
QCoro::Task<void> qnmPush(QWidget* context, QWidget* page, bool spirit) {
  OrvoNavigator* navigator = context ? OrvoNavigator::maybeOf(context) : nullptr;
  if (!navigator) {
    delete page;
    co_return;
  }
  QFuture<QVariant> closed = navigator->push(spirit ? orvoSpiritRoute(page) : new OrvoRoute(page));
  co_await closed;
}

// The returned function holds its widget weakly, so a context may keep it longer than the widget
// lives.
QnmOpen qnmOpenOn(QWidget* context) {
  QPointer<QWidget> where(context);
  return [where](std::function<QWidget*()> build) -> QCoro::Task<void> {
    // Checked before build(), so no page is made once there is nowhere to put it.
    if (!where || !build) co_return;
    QWidget* page = build();
    auto pending3 = qnmPush(where, page);
    co_await std::move(pending3);
  };
}

// Tells whether the route that holds the widget is the current one on its navigator. The search
// starts at the parent, so a widget that is itself a navigator is not looked for among its own
// pages.
bool qnmIsTopPage(const QWidget* widget) {
  const OrvoNavigator* navigator = widget ? OrvoNavigator::maybeOf(widget->parentWidget()) : nullptr;
  // A navigator inside the page is not its own: walk to the one whose route holds the widget.
  while (navigator) {
    for (OrvoRoute* route : navigator->routes()) {
      QWidget* page = route->widget();
      if (page && (page == widget || page->isAncestorOf(widget))) return route->isCurrent();
    }
    navigator = OrvoNavigator::maybeOf(navigator->parentWidget());
  }
  // The widget is null or no navigator holds it: no route is known to cover it, so it counts as on
  // top.
  return true;
}

namespace {

QColor inkOf(const QWidget* w) { return orvoCommunityInk(w, OrvoThemeScope::of(w)->colorScheme.onSurface); }
QColor mutedOf(const QWidget* w) {
  return orvoCommunityMuted(w, OrvoThemeScope::of(w)->colorScheme.onSurfaceVariant);
}
QColor surfaceOf(const QWidget* w) { return orvoCommunitySurface(w, OrvoThemeScope::of(w)->colorScheme.surface); }
QColor borderOf(const QWidget* w) { return orvoCommunityBorder(w, OrvoThemeScope::of(w)->colorScheme.outlineVariant); }
QColor accentOf(const QWidget* w) { return orvoCommunityAccent(w, OrvoThemeScope::of(w)->colorScheme.primary); }
QColor headerInkOf(const QWidget* w) {
  const OrvoTheme theme = OrvoThemeScope::of(w);
  return orvoCommunityHeaderInk(w, theme->appBar.foregroundColor.value_or(theme->colorScheme.onSurface));
}

// Which community colour a text wears.
enum class Ink { ink, muted, accent, header };

// The page background in the community colour.
class RoyalPage : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), orvoCommunityBackground(this, OrvoThemeScope::of(this)->colorScheme.surface));
  }
};

// Texts that follow the community palette whenever the theme changes, and take it anew when
// shown (they are built before they stand under the look).
template <class Text>
class Inked : public Text {
 public:
  template <class... Args>
  explicit Inked(Ink ink, Args&&... args) : Text(std::forward<Args>(args)...), ink_(ink) {}

 protected:
  // Picks the colour again when the theme changes, when the widget is polished and when it is
  // shown. The base handles the event afterwards, so it already finds the new colour in place.
  bool event(QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type == orvoThemeChangeEventType() || type == QEvent::Polish || type == QEvent::Show) {
      // A copy, so styleOverride_ itself does not gain a colour and each pass starts from the same
      // base.
      OrvoTextStyle style = styleOverride_;
      switch (ink_) {
        case Ink::ink: style.color = inkOf(this); break;
        case Ink::muted: style.color = mutedOf(this); break;
        case Ink::accent: style.color = accentOf(this); break;
        case Ink::header: style.color = headerInkOf(this); break;
      }
      if (style.color != this->effectiveStyle().color) this->setStyleOverride(style);
    }
    return Text::event(event);
  }

 public:
  // What the colour pass builds on. Style that should last belongs here: one given through
  // setStyleOverride() alone is lost at the next colour change.
  OrvoTextStyle styleOverride_;

 private:
  Ink ink_;
};

template <class Text, class... Args>
Text* inked(Ink ink, OrvoText::Role role, std::optional<int> weight, Args&&... args) {
  auto* label = new Inked<Text>(ink, std::forward<Args>(args)...);
  label->setRole(role);
  // The weight is stored for later colour passes and applied at once; the colour itself follows
  // with the first polish or show.
  label->styleOverride_.weight = weight;
  label->setStyleOverride(label->styleOverride_);
  return label;
}

OrvoText* paletteText(const QString& text, OrvoText::Role role, Ink ink, std::optional<int> weight = {}) {
  return inked<OrvoText>(ink, role, weight, text);
}

// A one-line text that ends with an ellipsis where its room is shorter than it.
OrvoText* elidedText(const QString& text, OrvoText::Role role, Ink ink, std::optional<int> weight = {}) {
  return inked<OrvoElidedText>(ink, role, weight, text);
}

}  // namespace

OrvoScrollView* qnmScroll(QWidget* content) {
  auto* scroll = new OrvoScrollView(content);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // Viewport and content both stay unpainted, so the page's community background shows through.
  scroll->viewport()->setAutoFillBackground(false);
  // QScrollArea switches this on for a widget it is given, so it has to be switched off after the
  // scroll view was built.
  content->setAutoFillBackground(false);
  return scroll;
}

OrvoText* qnmText(const QString& text, OrvoTextStyle OrvoTextTheme::*role, bool muted, std::optional<int> weight) {
  return paletteText(text, role, muted ? Ink::muted : Ink::ink, weight);
}

QWidget* qnmRoyalScaffold(QWidget* body, QWidget* appBar, const QString& objectName) {
  auto* page = new RoyalPage;
  page->setObjectName(objectName);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (appBar) column->addWidget(appBar);
  column->addWidget(new OrvoTamberloModuleFrame(body), 1);
  return page;
}

QWidget* qnmAppBar(const QString& title, const QString& eyebrow, QList<QWidget*> actions) {
  auto* heading = new QWidget;
  auto* column = new QVBoxLayout(heading);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // On the bar, both lines wear the header ink.
  column->addWidget(paletteText(eyebrow, &OrvoTextTheme::labelSmall, Ink::header, 600));
  // A room's or a conversation's name longer than the bar ends with an ellipsis.
  OrvoText* titleText = elidedText(title, &OrvoTextTheme::titleLarge, Ink::header);
  titleText->setObjectName(QStringLiteral("qnm-app-bar-title"));
  column->addWidget(titleText);
  OrvoAppBarConfig config;
  config.title = heading;
  config.actions = std::move(actions);
  config.elevation = 0;
  config.titleSpacing = 2;
  return new OrvoAppBar(std::move(config));
}

QnmListCard::QnmListCard(Inputs inputs, QWidget* parent)
    : QWidget(parent), title_(inputs.title), onTap_(std::move(inputs.onTap)) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 12, 14, 12);
  row->setSpacing(12);
  row->addWidget(new OrvoIcon(inputs.icon, inputs.wide ? 30 : 22), 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  OrvoText* title = elidedText(inputs.title, &OrvoTextTheme::titleMedium, Ink::ink, inputs.wide ? 700 : 600);
  title->setObjectName(QStringLiteral("qnm-card-title"));
  texts->addWidget(title);
  subtitle_ = inked<OrvoClampedText>(Ink::muted, &OrvoTextTheme::bodySmall, std::nullopt, inputs.subtitle, 2);
  subtitle_->setObjectName(QStringLiteral("qnm-card-subtitle"));
  // An empty subtitle takes no line, so a lone title sits level with the icon.
  subtitle_->setHidden(inputs.subtitle.isEmpty());
  texts->addWidget(subtitle_);
  row->addLayout(texts, 1);
  // An enabled button accepts its own mouse events, so pressing it does not tap the card as well.
  for (QWidget* control : inputs.trailing) row->addWidget(control, 0, Qt::AlignVCenter);
  if (!inputs.label.isEmpty()) {
    OrvoText* label = paletteText(inputs.label, &OrvoTextTheme::labelSmall, Ink::accent, 700);
    label->setMaximumWidth(120);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(label);
  } else {
    row->addWidget(new OrvoIcon(QStringLiteral("chevron_right"), 20));
  }
  setAccessibleName(inputs.title);
}

QString QnmListCard::subtitle() const { return subtitle_->fullText(); }
void QnmListCard::setSubtitle(const QString& subtitle) {
  subtitle_->setFullText(subtitle);
  subtitle_->setHidden(subtitle.isEmpty());
}

void QnmListCard::tap() {
  if (onTap_) onTap_();
}

void QnmListCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(borderOf(this), 1));
  painter.setBrush(surfaceOf(this));
  // The half-pixel inset keeps the one-pixel border inside the widget: at a width of 200 the line
  // runs from 0.5 to 199.5 and covers the outermost pixels in full.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

void QnmListCard::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  // Releasing outside the card cancels the tap. tap() comes last, since its callback may redraw
  // the list and discard this card.
  if (rect().contains(event->position().toPoint())) tap();
}

// Return and keypad Enter are separate keys in Qt, so both are named along with Space; other keys
// go on to the base class.
void QnmListCard::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
    tap();
    return;
  }
  QWidget::keyPressEvent(event);
}

QWidget* qnmSectionTitle(const QString& eyebrow, const QString& title, const QString& subtitle, bool outside) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 8, 0, 4);
  column->setSpacing(2);
  column->addWidget(paletteText(eyebrow, &OrvoTextTheme::labelSmall, Ink::accent, 700));
  OrvoText* heading = paletteText(title, &OrvoTextTheme::headlineSmall, Ink::ink, 700);
  // Our own headings wrap between words too, rather than widen a phone's page at a large text size.
  heading->setWordWrap(true);
  // With `outside` set, a single word wider than the page may be broken inside; otherwise lines
  // break only between words.
  heading->setBreaksLongWords(outside);
  column->addWidget(heading);
  if (!subtitle.isEmpty()) {
    OrvoText* text = paletteText(subtitle, &OrvoTextTheme::bodyMedium, Ink::muted);
    text->setWordWrap(true);
    text->setBreaksLongWords(outside);
    column->addWidget(text);
  }
  return box;
}

QWidget* qnmEmpty(const QString& icon, const QString& title, const QString& message) {
  auto* outer = new QWidget;
  outer->setObjectName(QStringLiteral("qnm-empty"));
  auto* centre = new QHBoxLayout(outer);
  centre->setContentsMargins(0, 24, 0, 24);
  auto* box = new QWidget;
  box->setMaximumWidth(360);
  auto* column = new QVBoxLayout(box);
  column->addWidget(new OrvoIcon(icon, 40), 0, Qt::AlignHCenter);
  OrvoText* heading = paletteText(title, &OrvoTextTheme::titleMedium, Ink::ink, 700);
  heading->setObjectName(QStringLiteral("qnm-empty-title"));
  heading->setAlignment(Qt::AlignCenter);
  column->addWidget(heading);
  OrvoText* body = paletteText(message, &OrvoTextTheme::bodyMedium, Ink::muted);
  body->setObjectName(QStringLiteral("qnm-empty-message"));
  body->setAlignment(Qt::AlignCenter);
  body->setWordWrap(true);
  column->addWidget(body);
  centre->addWidget(box);
  return outer;
}

QnmStatus::QnmStatus(const QString& message, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("qnm-status"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 10, 12, 10);
  row->setSpacing(10);
  row->addWidget(new OrvoIcon(QStringLiteral("info_outline"), 20), 0, Qt::AlignTop);
  text_ = paletteText(message, &OrvoTextTheme::bodyMedium, Ink::ink);
  text_->setWordWrap(true);
  text_->setBreaksLongWords(true);  // the service's sentence may hold a name or an address
  row->addWidget(text_, 1);
}

void QnmStatus::setMessage(const QString& message) { text_->setText(message); }
QString QnmStatus::message() const { return text_->text(); }

void QnmStatus::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(borderOf(this), 1));
  painter.setBrush(surfaceOf(this));
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

void qnmSnack(const QWidget* context, const QString& text) {
  orvoShowSnackBar(context, OrvoSnackBarRequest{text, 4000});
}

// List pages.

QnmListPage::QnmListPage(QnmContext context, const QString& objectName, const QString& title, const QString& eyebrow,
                         QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(kQnmPageMargin, 12, kQnmPageMargin, kQnmPageMargin);
  column->setSpacing(12);
  // Header and list are separate layouts: redraw() refills only the list, so a search field in the
  // header keeps its text and focus while the member types.
  header_ = new QVBoxLayout;
  header_->setSpacing(12);
  column->addLayout(header_);
  list_ = new QVBoxLayout;
  list_->setSpacing(10);
  column->addLayout(list_);
  column->addStretch(1);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(qnmRoyalScaffold(qnmScroll(content), qnmAppBar(title, eyebrow), objectName));
}

void QnmListPage::addHeader(QWidget* widget) { header_->addWidget(widget); }

// Replaces all rows, or shows the empty notice when there are none. Old widgets are deleted later,
// not at once, because a redraw can be started from a card's own callback, which must be able to
// return.
void QnmListPage::redraw() {
  for (QnmListCard* row : rows_) {
    // Deletion waits for the event loop, so without hiding, old and new rows could be on screen
    // together for a moment.
    row->hide();
    row->deleteLater();
  }
  if (empty_) {
    empty_->hide();
    empty_->deleteLater();
  }
  empty_ = nullptr;
  rows_ = makeRows();
  for (QnmListCard* row : rows_) list_->addWidget(row);
  if (rows_.isEmpty()) {
    empty_ = makeEmpty();
    list_->addWidget(empty_);
  }
}

void QnmListPage::showEvent(QShowEvent* event) {
  // What it shows is the session as it is when drawn: also after a page above it closed.
  redraw();
  QWidget::showEvent(event);
}

// The gate.

QnmRemoteGate::QnmRemoteGate(std::shared_ptr<QnmSession> session, Loader loader, Builder builder, QWidget* parent)
    : QWidget(parent),
      session_(std::move(session)),
      loader_(std::move(loader)),
      builder_(std::move(builder)),
      timer_(new OrvoClockTimer(*session_->clock, this)),
      layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->addStretch(1);
  spinner_ = new QWidget;
  auto* spin = new QVBoxLayout(spinner_);
  OrvoZurevLoaderOptions options;
  options.size = 48;
  options.turnPeriodMs = 5000;
  options.color = accentOf(this);
  options.label = QStringLiteral("Connecting to Quenmar");
  spin->addWidget(new OrvoZurevLoader(options), 0, Qt::AlignHCenter);
  OrvoText* connectingText = paletteText(QStringLiteral("Connecting to Quenmar…"), &OrvoTextTheme::bodyMedium, Ink::muted);
  connectingText->setObjectName(QStringLiteral("qnm-gate-connecting"));
  spin->addWidget(connectingText, 0, Qt::AlignHCenter);
  column->addWidget(spinner_);
  retry_ = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Connection unavailable. Retry"));
  retry_->setObjectName(QStringLiteral("qnm-gate-retry"));
  QPointer<QnmRemoteGate> self(this);
  orvoConnectPress(retry_, [self] {
    if (self) self->load();
  });
  column->addWidget(retry_, 0, Qt::AlignHCenter);
  column->addStretch(1);
  connecting_ = qnmRoyalScaffold(body, qnmAppBar(QStringLiteral("Quenmar"), QStringLiteral("CONNECTING")),
                                 QStringLiteral("qnm-gate-connecting-page"));
  layout_->addWidget(connecting_);
  showState();
  // Calls from the timer, the queued first load and the retry button may overlap; load() lets just
  // one run.
  connect(timer_, &OrvoClockTimer::timeout, this, &QnmRemoteGate::tick);
  timer_->start(kRefreshMicros);
  // The first load starts once the gate stands in its page.
  QMetaObject::invokeMethod(
      this, [self] { if (self) self->load(); }, Qt::QueuedConnection);
}

QnmRemoteGate::~QnmRemoteGate() = default;

void QnmRemoteGate::tick() {
  // No refresh while another page covers this one.
  if (qnmIsTopPage(this)) load();
}

void QnmRemoteGate::showState() {
  // Null once the first load has succeeded, after which spinner and retry button are gone.
  if (!connecting_) return;
  spinner_->setVisible(!failed_);
  retry_->setVisible(failed_);
}

// Runs one load and publishes it. Until the first success a failure shows the retry button; after
// that a failure only changes connected_, and the page stays up with the data it had. So fail,
// retry, succeed, fail shows spinner, retry button, spinner, page, and still the page.
QCoro::Task<void> QnmRemoteGate::load() {
  if (loading_) co_return;
  loading_ = true;
  failed_ = false;
  showState();
  QPointer<QnmRemoteGate> self(this);
  std::shared_ptr<QnmSession> session = session_;
  bool ok = false;
  OrvoSocialInitialData data;
  try {
    if (!loader_) throw OrvoStateError(QStringLiteral("Quenmar is not connected."));
    auto pending4 = loader_();
    data = co_await std::move(pending4);
    ok = true;
  } catch (const OrvoError& error) {
    orvoLog("qnm", QStringLiteral("community load failed: ") + error.typeName());
  } catch (...) {
    orvoLog("qnm", QStringLiteral("community load failed"));
  }
  // The gate may be gone after the wait; nothing of its own is touched between there and here.
  if (!self) co_return;
  // Cleared before the signals, so a slot may start another load.
  loading_ = false;
  if (connected_ != ok) {
    connected_ = ok;
    Q_EMIT connectedChanged(ok);
  }
  if (!ok) {
    if (!loaded_) {
      failed_ = true;
      showState();
    }
    co_return;
  }
  // The session is filled before the builder runs and before refreshed(), so both the new page and
  // the signal's listeners see the loaded data.
  session->applyRemote(data);
  if (!loaded_) {
    loaded_ = true;
    // Built once; later loads only fill the session and emit refreshed().
    page_ = builder_ ? builder_(this) : new QWidget;
    layout_->addWidget(page_);
    connecting_->hide();
    connecting_->deleteLater();
    connecting_ = nullptr;
  }
  Q_EMIT refreshed();
}

void QnmDialogPanel::paintEvent(QPaintEvent*) {
  const auto theme = OrvoThemeScope::of(this);
  QPainter painter(this);
  // A theme that sets no dialog shape or colour gets corners of 28 and the scheme's surface
  // colour.
  const OrvoShape shape = theme->dialog.shape.value_or(OrvoShape{OrvoCornerRadii::all(28), std::nullopt});
  orvoPaintShape(painter, QRectF(rect()), shape, theme->dialog.backgroundColor.value_or(theme->colorScheme.surface));
}
