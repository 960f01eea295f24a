/*
 * Builds the Walmart shopping page and keeps it in step with the signed-in account, the session
 * and the streamed retailer frame. The widgets are made once in build(); refresh() then derives
 * what is visible, enabled and worded from the page's flags, the workspace and the session, so a
 * handler changes state first and refreshes after. User actions pass the isWorkEnabled() gate and
 * run as detached coroutines on the session or its browser controller. After a wait they check
 * that the page still exists and still belongs to the same account before touching it. The draft
 * (query, tab, demo step) is loaded once, then saved on change.
 */
#include "app/trinity/pages/orvo_walmart_page.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QRegularExpression>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_awaken_dream_header_toggle.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_preferences.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/trinity/pages/orvo_remote_frame_image.h"
#include "app/toolkit/orvo_wrap.h"
#include "app/trinity/pages/trinity_product_cart_review.h"
#include "app/trinity/trinity_browser_controller.h"
#include "app/trinity/walmart_session.h"
#include "app/writing/orvo_vavu_ruvez_exclusion.h"
#include "app/writing/orvo_vavu_ruvez_field_policy.h"

namespace {

const QString kAccountChanged = QStringLiteral("Account changed. Reopen Walmart for your current account.");
// Half a second, counted in microseconds, that the left button must be held before the press is
// passed on.
constexpr qint64 kLongPressMicros = 500000;

// Runs a task to its end on its own; a failure is logged by its type, never thrown past the caller.
void walmartDetached(QCoro::Task<void> task, const char* what) {
  // The task and its name travel as parameters, which are kept in the coroutine's own frame. As
  // captures they would die with the temporary lambda at the end of this statement, while the
  // coroutine may still be waiting.
  [](QCoro::Task<void> running, const char* name) -> QCoro::Task<void> {
    try {
      co_await running;
    } catch (...) {
      orvoLog("Walmart", QString::fromLatin1(name) + QStringLiteral(" failed: ") +
                             orvoFailureTypeName(std::current_exception()));
    }
  }(std::move(task), what);
}

OrvoText* walmartLine(const QString& text) {
  auto* label = new OrvoText(text);
  label->setWordWrap(true);
  return label;
}

QWidget* walmartColumn(QWidget* owner = nullptr) {
  // Given an owner, the layout is put on that widget, which must not have one yet; otherwise a new
  // widget without a parent is returned for the caller to place in a layout.
  auto* widget = owner ? owner : new QWidget;
  auto* layout = new QVBoxLayout(widget);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  return widget;
}

// The cast is unchecked, so the widget must have got its layout from walmartColumn().
QVBoxLayout* walmartColumnOf(QWidget* widget) { return static_cast<QVBoxLayout*>(widget->layout()); }

// Controls side by side, onto a new line where the width cannot hold them.
QWidget* walmartRow(std::initializer_list<QWidget*> children) {
  auto* row = new OrvoWrap(8);
  for (QWidget* child : children) row->add(child);
  return row;
}

// A field whose text stays as typed and never reaches the writing correction or its profile.
OrvoTextField* walmartField(const QString& label, const QString& key, int maxLength, bool secret,
                          Qt::InputMethodHints extra = {}) {
  auto* field = new OrvoTextField(label);
  field->setObjectName(key);
  field->setMaxLength(maxLength);
  QLineEdit* edit = field->lineEdit();
  edit->setProperty(OrvoVavuRuvezFieldPolicy::kAutocorrectProperty, false);
  Qt::InputMethodHints hints = Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | extra;
  // Sensitive data asks the input method not to keep what is typed in its own dictionaries, and
  // the obscured field hides it on screen; the two are separate, so a secret field needs both.
  if (secret) {
    hints |= Qt::ImhSensitiveData | Qt::ImhHiddenText;
    field->setObscured(true);
  }
  edit->setInputMethodHints(hints);
  return field;
}

std::optional<QString> walmartObservationText(const std::optional<OrvoJson>& observation, const char* key) {
  // No observation, one that is not an object, a missing key and a value that is not a string all
  // give nullopt, so callers need only one test. An empty string still counts as found.
  if (!observation || !observation->is_object()) return std::nullopt;
  const auto found = observation->find(key);
  if (found == observation->end() || !found->is_string()) return std::nullopt;
  return orvoJsonToQString(found->get<std::string>());
}

}  // namespace

// The streamed retailer page: a tap selects, a drag or a wheel scrolls, and while the retailer
// asks for a human check a long press is passed on as a press.
class WalmartLiveArea : public QWidget {
 public:
  // What the area reports to the page. Coordinates and distances are in the area's own pixels, and
  // the page turns them into frame pixels. The area calls these without testing them, so each one
  // must be set.
  struct Actions {
    std::function<void(double x, double y)> tap;
    std::function<void(double dx, double dy)> scroll;
    std::function<void(double x, double y)> pressStart;
    std::function<void()> pressEnd;
    std::function<void()> pointerDown;
    std::function<bool()> humanCheck;
  };

  // The clock is held by reference and must outlive the area, whose destructor still uses it to
  // cancel a waiting long press.
  WalmartLiveArea(Actions actions, OrvoClock& clock) : actions_(std::move(actions)), clock_(clock) {
    setObjectName(QStringLiteral("walmart-live-area"));
    setFixedHeight(OrvoWalmartPage::kLiveAreaHeight);
    auto* stack = new QStackedLayout(this);
    // StackAll lays both children over the same space instead of showing one at a time; present()
    // then chooses between them by visibility.
    stack->setStackingMode(QStackedLayout::StackAll);
    placeholder_ = walmartLine(QString());
    placeholder_->setAlignment(Qt::AlignCenter);
    image_ = new OrvoRemoteFrameImage;
    // Without this the image would take the mouse events, and the press, move and release handlers
    // below would not see them.
    image_->setAttribute(Qt::WA_TransparentForMouseEvents);
    stack->addWidget(image_);
    stack->addWidget(placeholder_);
  }
  ~WalmartLiveArea() override { cancelLongPress(); }

  // Shows what the controller has now; again at every resize, since the frame is fitted to the area.
  void present(TrinityBrowserController* browser, bool busy) {
    browser_ = browser;
    busy_ = busy;
    present();
  }
  void present() {
    TrinityBrowserController* browser = browser_;
    const bool hasFrame = browser && browser->frame().has_value();
    placeholder_->setVisible(!hasFrame);
    image_->setVisible(hasFrame);
    if (!hasFrame) {
      placeholder_->setText(busy_ ? QStringLiteral("Connecting to Walmart…") : QStringLiteral("Walmart is waiting for a connection."));
      return;
    }
    image_->setFrame(browser->frame()->bytes(), width(), height(), browser->shownFrameIdentity(), {});
    setAccessibleName(browser->requiresHumanVerification() ? QStringLiteral("Walmart verification")
                                                           : QStringLiteral("Walmart items. Scroll and select an item."));
  }
  OrvoRemoteFrameImage* image() const { return image_; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    present();
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    // Comes before anything else so that a scroll still waiting to be sent is dropped and does not
    // move the page under the new press.
    actions_.pointerDown();
    pressAt_ = event->position();
    last_ = pressAt_;
    dragging_ = false;
    pressed_ = false;
    tracking_ = true;
    if (actions_.humanCheck()) {
      // The timer can fire after the area is gone, so the callback holds a guarded pointer. The
      // position is copied, and the press is reported where the button went down.
      const QPointer<WalmartLiveArea> self(this);
      const QPointF at = pressAt_;
      longPress_ = clock_.schedule(kLongPressMicros, [self, at] {
        if (!self) return;
        self->longPress_.reset();
        // A release or a drag cancels the timer; this test covers a callback that runs in spite of
        // that, so no press starts without a button held still.
        if (!self->tracking_ || self->dragging_) return;
        self->pressed_ = true;
        self->actions_.pressStart(at.x(), at.y());
      });
    }
    event->accept();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!tracking_) return;
    const QPointF at = event->position();
    // The distance is the sum of both axes: with a start distance of 10, moving 6 across and 5
    // down makes 11 and begins a drag. From then on the gesture can become neither a long press
    // nor a tap.
    if (!dragging_ && (at - pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
      dragging_ = true;
      cancelLongPress();
    }
    // Once a long press has been passed on, moving no longer scrolls. Otherwise the content
    // follows the pointer: from y 100 to 85 gives a scroll of +15, further down the page. At the
    // first step last_ is still the press point, so the distance below the threshold is counted
    // too.
    if (dragging_ && !pressed_) {
      actions_.scroll(0, -(at.y() - last_.y()));
      last_ = at;
    }
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (!tracking_ || event->button() != Qt::LeftButton) return;
    tracking_ = false;
    cancelLongPress();
    // A press that was passed on needs its end and is not a tap as well; a drag has already done
    // its scrolling. Only a short, still click reaches tap().
    if (pressed_) {
      pressed_ = false;
      actions_.pressEnd();
    } else if (!dragging_) {
      actions_.tap(event->position().x(), event->position().y());
    }
  }
  void wheelEvent(QWheelEvent* event) override {
    const QPoint pixels = event->pixelDelta();
    // Touchpads usually report pixels, which are taken as they are; plain wheels report only an
    // angle, commonly 120 units a notch. The sign is turned round because Qt counts a wheel rolled
    // away from the user as positive: an angle of -120 becomes a scroll of +120, down the page.
    const QPointF delta = pixels.isNull() ? QPointF(event->angleDelta()) : QPointF(pixels);
    actions_.scroll(-delta.x(), -delta.y());
    event->accept();
  }
  bool event(QEvent* event) override {
    // A pointer that leaves without a release (a grab taken away) cancels what it started.
    if (event->type() == QEvent::UngrabMouse && tracking_) {
      tracking_ = false;
      cancelLongPress();
      // Called here for what the page ties to it, dropping a scroll that was not sent yet. No tap
      // is made, since the user never let go over the area.
      actions_.pointerDown();
      if (pressed_) {
        pressed_ = false;
        actions_.pressEnd();
      }
    }
    return QWidget::event(event);
  }

 private:
  // Callable at any time: with no long press waiting, the clock is left alone.
  void cancelLongPress() {
    if (longPress_) clock_.cancel(*longPress_);
    longPress_.reset();
  }

  Actions actions_;
  OrvoClock& clock_;
  // Guarded because a resize can call present() after the controller is gone; the placeholder is
  // then shown in place of a frame.
  QPointer<TrinityBrowserController> browser_;
  bool busy_ = false;
  OrvoText* placeholder_ = nullptr;
  OrvoRemoteFrameImage* image_ = nullptr;
  QPointF pressAt_, last_;
  // tracking_ holds from a left press to its release or lost grab, dragging_ from the moment the
  // threshold is passed. pressed_ means a pressStart() was sent and a pressEnd() is still owed, so
  // every way of ending the gesture must look at it.
  bool tracking_ = false, dragging_ = false, pressed_ = false;
  std::optional<OrvoClock::TimerId> longPress_;
};

// Platform and clock fall back to the shared ones when the options leave them out; a missing
// session stays missing and gives a page without a live shop. store_ reads the account scope from
// inputs_, so inputs_ has to be initialised before it.
OrvoWalmartPage::OrvoWalmartPage(OrvoWalmartPageInputs inputs, OrvoWalmartPageOptions options, QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      session_(options.session),
      platform_(options.platform ? options.platform : &OrvoPlatformSettings::instance()),
      clock_(options.clock ? options.clock : &OrvoClock::system()),
      store_(inputs_.accountScope, options.preferences) {
  setObjectName(QStringLiteral("walmart-page"));
  foreground_ = platform_->lifecycleState() == OrvoLifecycleState::resumed;
  // Must come before the connections and the first refresh(), which use the widgets without
  // testing most of them for null.
  build();
  connect(platform_, &OrvoPlatformSettings::lifecycleStateChanged, this,
          [this](OrvoLifecycleState state) { lifecycleChanged(state == OrvoLifecycleState::resumed); });
  if (inputs_.auth) connect(inputs_.auth, &OrvoAuthController::changed, this, [this] { identity(); });
  if (session_) {
    connect(session_, &WalmartSession::changed, this, [this] { sessionChanged(); });
    if (TrinityBrowserController* controller = browser()) {
      connect(controller, &TrinityBrowserController::changed, this, [this] { sessionChanged(); });
      // A new picture only needs redrawing. It goes past sessionChanged(), which also clears
      // sign-in entries that no longer match the observed step.
      connect(controller, &TrinityBrowserController::frameChanged, this, [this] { refresh(); });
    }
  }
  refresh();
  // Started last, because a coroutine runs at once up to its first wait and may already need the
  // widgets.
  walmartDetached(restore(), "draft restore");
}

OrvoWalmartPage::~OrvoWalmartPage() {
  // Set before the fields are emptied: clearing the query emits textChanged and so calls save(),
  // which would otherwise overwrite the stored draft with an empty query.
  closing_ = true;
  clearSignInFields();
  query_->setText(QString());
  // Closed from the event loop: closing tells the controller's listeners, and the screens around
  // this page may be going at the same moment.
  if (session_) {
    // The lambda carries its own guarded copy of the session pointer, because the page no longer
    // exists when the queued call runs. With the session as context object, the call is dropped if
    // the session goes first.
    QMetaObject::invokeMethod(
        session_.data(), [session = session_] { if (session) walmartDetached(session->close(), "session close"); },
        Qt::QueuedConnection);
  }
}

WalmartSession* OrvoWalmartPage::session() const { return session_.data(); }

TrinityBrowserController* OrvoWalmartPage::browser() const { return session_ ? session_->browser() : nullptr; }

// Asks for the current scope at each call and compares it with the scope the page was opened for.
// Without a way to ask, the page counts as not owned.
bool OrvoWalmartPage::isOwned() const { return inputs_.currentScope && inputs_.currentScope() == inputs_.accountScope; }

// The test to make after a wait, once the pointer to the page is known to be alive: the account
// may have changed or the page begun to close meanwhile.
bool OrvoWalmartPage::shownAndOwned() const { return !closing_ && isOwned(); }

bool OrvoWalmartPage::isWorkEnabled() const {
  // A missing session does not turn work off, so that search() can still tell the user to sign in.
  // Actions that need a session therefore test session_ as well.
  return isOwned() && !loading_ && !checking_ && !(session_ && session_->isBusy());
}

// The simulated tracking hides the live area only on the orders tab, and an app in the background
// hides it on every tab.
bool OrvoWalmartPage::isLiveAreaVisible() const { return foreground_ && !(demo_ && workspace_.tab() == WalmartTab::orders); }

// ---- The screen ----

OrvoButton* OrvoWalmartPage::button(const QString& label, std::function<void()> action, bool filled) {
  auto* made = new OrvoButton(filled ? OrvoButtonKind::filled : OrvoButtonKind::outlined, label);
  connect(made, &OrvoButton::clicked, this, std::move(action));
  return made;
}

void OrvoWalmartPage::build() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  OrvoAppBarConfig bar;
  auto* title = new OrvoText(QStringLiteral("Walmart"));
  title->setWordWrap(false);
  bar.title = title;
  // The toggle shows only its icon here, so it takes an icon square of the bar.
  bar.actions = {new OrvoCornerControl(new OrvoAwakenDreamHeaderToggle(false))};
  layout->addWidget(new OrvoAppBar(std::move(bar)));

  // Three views share one stack: the account notice, the loading view and the scrolling workspace.
  // refresh() alone picks the one on top.
  auto* body = new QWidget;
  stack_ = new QStackedLayout(body);
  notOwned_ = new QWidget;
  auto* notOwnedColumn = new QVBoxLayout(notOwned_);
  auto* sentence = walmartLine(kAccountChanged);
  sentence->setAlignment(Qt::AlignCenter);
  notOwnedColumn->addWidget(sentence, 0, Qt::AlignCenter);
  loadingView_ = new QWidget;
  auto* loadingColumn = new QVBoxLayout(loadingView_);
  auto* spinner = new OrvoCircularProgress;
  spinner->setValue(std::nullopt);
  loadingColumn->addWidget(spinner, 0, Qt::AlignCenter);

  auto* content = walmartColumn();
  auto* list = walmartColumnOf(content);
  list->setContentsMargins(16, 16, 16, 24);
  list->setSpacing(16);
  list->addWidget(header());
  statusLine_ = walmartLine(QString());
  statusLine_->setBreaksLongWords(true);
  statusLine_->setObjectName(QStringLiteral("walmart-status"));
  busyBar_ = new OrvoLinearProgress;
  busyBar_->setValue(std::nullopt);
  checkingLine_ = walmartLine(QStringLiteral("Checking current Walmart details…"));
  unsupportedStep_ = walmartLine(QStringLiteral(
      "The next Walmart sign-in step is not available in native controls yet. Your shopping place is kept."));
  humanCheck_ = walmartColumn();
  walmartColumnOf(humanCheck_)->addWidget(walmartLine(QStringLiteral("Walmart needs your verification. Complete it below, then continue your shopping.")));
  humanDone_ = button(QStringLiteral("I\u2019ve completed verification"), [this] {
    if (isWorkEnabled() && session_) walmartDetached(session_->resume(), "resume");
  });
  walmartColumnOf(humanCheck_)->addWidget(humanDone_, 0, Qt::AlignLeft);
  for (QWidget* part : {static_cast<QWidget*>(statusLine_), static_cast<QWidget*>(busyBar_),
                        static_cast<QWidget*>(checkingLine_), static_cast<QWidget*>(unsupportedStep_), humanCheck_}) {
    list->addWidget(part);
  }
  shop_ = shopSection();
  cart_ = cartSection();
  orders_ = ordersSection();
  account_ = accountPanel();
  help_ = walmartLine(QStringLiteral("Customer service will use a native issue form and conversation. Support sending is not "
                              "enabled while Walmart\u2019s chat connection is being qualified."));
  for (QWidget* part : {shop_, cart_, orders_, account_, help_}) list->addWidget(part);

  // The live area: a sentence without a session; with one, the frame outside the writing correction.
  if (!browser()) {
    // Decided once, when the page is built: either this sentence or the live area is made, and the
    // other pointer stays null. That is why refresh() tests both pointers before using them.
    livePlaceholder_ = walmartLine(QStringLiteral("Your shopping controls are ready. Sign in to Velmor OS and reopen "
                                                  "Walmart to connect the live shop."));
    livePlaceholder_->setObjectName(QStringLiteral("walmart-live-placeholder"));
    list->addWidget(livePlaceholder_);
  } else {
    WalmartLiveArea::Actions actions;
    actions.tap = [this](double x, double y) { walmartDetached(select(x, y), "frame selection"); };
    actions.scroll = [this](double dx, double dy) { scroll(dx, dy); };
    actions.pressStart = [this](double x, double y) {
      // Runs when a long press matures, perhaps half a second after the button went down, so the
      // controller and the work gate are looked up now. A place that maps to no point of the frame
      // starts no press.
      TrinityBrowserController* controller = browser();
      if (!controller || !isWorkEnabled()) return;
      const auto point = TrinityBrowserController::mapPoint(controller->width(), controller->height(), x, y,
                                                            live_->width(), live_->height());
      if (!point) return;
      try {
        // Errors stop here because this is called from a timer callback, with no caller that could
        // handle them.
        controller->startPress((*point)[0], (*point)[1]);
      } catch (const OrvoError&) {
      }
    };
    actions.pressEnd = [this] {
      // Not held back by isWorkEnabled(), unlike the start: a press already sent must be ended
      // even if the session became busy in the meantime.
      if (TrinityBrowserController* controller = browser()) {
        try {
          controller->endPress();
        } catch (const OrvoError&) {
        }
      }
    };
    actions.pointerDown = [this] {
      if (TrinityBrowserController* controller = browser()) controller->cancelPendingScroll();
    };
    actions.humanCheck = [this] { return browser() && browser()->requiresHumanVerification(); };
    live_ = new WalmartLiveArea(std::move(actions), *clock_);
    // refresh() shows and hides live_->parentWidget(), so the live area must stay a direct child
    // of this wrapper for the two to appear and vanish together.
    auto* excluded = new OrvoVavuRuvezExclusion;
    excluded->setFixedHeight(kLiveAreaHeight);
    excluded->setChild(live_);
    list->addWidget(excluded);
  }
  list->addWidget(walmartLine(QStringLiteral("An independent Velmor OS shopping workspace connected to Walmart.")));
  list->addStretch(1);
  auto* scroll = new OrvoScrollView(content);
  scroll->setObjectName(QStringLiteral("walmart-workspace"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  list_ = scroll;
  stack_->addWidget(notOwned_);
  stack_->addWidget(loadingView_);
  stack_->addWidget(list_);
  layout->addWidget(body, 1);
}

QWidget* OrvoWalmartPage::header() {
  auto* panel = walmartColumn();
  auto* title = walmartLine(QStringLiteral("Shopping, with you"));
  title->setRole(&OrvoTextTheme::headlineSmall);
  guidance_ = walmartLine(QString());
  walmartColumnOf(panel)->addWidget(title);
  walmartColumnOf(panel)->addWidget(guidance_);
  // The section chips wrap like the other rows, as far apart as a row of the style's spacing
  // sets them.
  auto* chips = new OrvoWrap(std::max(0, style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing)));
  for (WalmartTab section : walmartTabs()) {
    // One name serves as the visible label, with its first letter raised, and unchanged as part of
    // the object name. It must not be empty, since label[0] is written to.
    QString label = walmartTabName(section);
    label[0] = label[0].toUpper();
    auto* chip = new OrvoChip(OrvoChipKind::choice, label);
    chip->setObjectName(QStringLiteral("walmart-tab-") + walmartTabName(section));
    connect(chip, &OrvoChip::clicked, this, [this, section] {
      tab(section);
      refresh();  // the chip's own toggle is undone when the section did not change
    });
    chips->add(chip);
    // The order has to remain that of walmartTabs(), because refresh() matches chips to sections
    // by index.
    tabChips_ << chip;
  }
  walmartColumnOf(panel)->addWidget(chips);
  return panel;
}

QWidget* OrvoWalmartPage::shopSection() {
  auto* section = walmartColumn();
  query_ = new OrvoTextField(QStringLiteral("What are you shopping for?"));
  query_->setObjectName(QStringLiteral("walmart-query"));
  query_->setMaxLength(WalmartWorkspace::kMaxQuery);
  // Fires for changes made by code as well as by typing. Code that fills or empties the field
  // without meaning to store it has to block the signal or count on the early return in save().
  connect(query_, &OrvoTextField::textChanged, this, [this] { save(); });
  connect(query_, &OrvoTextField::submitted, this, [this] { search(); });
  searchButton_ = orvoIconButton(QStringLiteral("search"), QStringLiteral("Search Walmart"), QStringLiteral("walmart-search"));
  connect(searchButton_, &OrvoButton::clicked, this, [this] { search(); });
  auto* searchRow = new QWidget;
  auto* searchLine = new QHBoxLayout(searchRow);
  searchLine->setContentsMargins(0, 0, 0, 0);
  searchLine->addWidget(query_, 1);
  searchLine->addWidget(searchButton_);
  walmartColumnOf(section)->addWidget(searchRow);
  QList<QWidget*> chips;
  for (const char* label : {"Groceries", "Home", "Electronics"}) {
    auto* chip = new OrvoChip(OrvoChipKind::action, QString::fromLatin1(label));
    chip->setObjectName(QStringLiteral("walmart-suggestion-") + QString::fromLatin1(label).toLower());
    // The captured pointer is to a string literal, which lives as long as the program, so it is
    // still valid when the chip is clicked.
    connect(chip, &OrvoChip::clicked, this, [this, label] { search(QString::fromLatin1(label)); });
    suggestions_ << chip;
  }
  walmartColumnOf(section)->addWidget(walmartRow({suggestions_[0], suggestions_[1], suggestions_[2]}));
  descriptionButton_ = button(QStringLiteral("Description"), [this] { walmartDetached(description(), "description"); });
  quantityButton_ = button(QStringLiteral("Choose quantity"), [this] { walmartDetached(quantity(), "quantity"); });
  // Buttons gathered in this list are enabled by refresh() only when work is enabled and a session
  // exists. A new button that needs the session belongs in it.
  sessionButtons_ << descriptionButton_ << quantityButton_;
  walmartColumnOf(section)->addWidget(walmartRow({descriptionButton_, quantityButton_}));
  return section;
}

QWidget* OrvoWalmartPage::cartSection() {
  auto* section = walmartColumn();
  walmartColumnOf(section)->addWidget(walmartLine(QStringLiteral("Review your exact items and quantities before checkout.")));
  reviewCart_ = button(QStringLiteral("Review cart"), [this] { walmartDetached(cart(), "cart review"); }, true);
  // Only asks the session to go to the checkout section; the sentence below tells the user the
  // same.
  prepareCheckout_ = button(QStringLiteral("Prepare checkout"), [this] {
    act(QStringLiteral("navigate"), {{"section", "checkout"}});
  });
  sessionButtons_ << reviewCart_ << prepareCheckout_;
  walmartColumnOf(section)->addWidget(walmartRow({reviewCart_, prepareCheckout_}));
  walmartColumnOf(section)->addWidget(
      walmartLine(QStringLiteral("Native checkout is still being qualified. No order is placed by opening this step.")));
  return section;
}

QWidget* OrvoWalmartPage::ordersSection() {
  auto* section = walmartColumn();
  walmartColumnOf(section)->addWidget(walmartLine(QStringLiteral(
      "Real order tracking connects to your Walmart account. Native shipment reading is not available yet.")));
  demoSwitch_ = new OrvoSwitch(QStringLiteral("Try simulated tracking"));
  demoSwitch_->setObjectName(QStringLiteral("walmart-demo"));
  connect(demoSwitch_, &OrvoSwitch::toggled, this, [this](bool on) { setDemo(on); });
  walmartColumnOf(section)->addWidget(demoSwitch_);
  demoList_ = walmartColumn();
  // The parcel rows get a widget of their own, so refresh() can empty that layout completely and
  // leave the advance button below it alone.
  auto* rows = new QWidget;
  parcels_ = new QVBoxLayout(rows);
  parcels_->setContentsMargins(0, 0, 0, 0);
  walmartColumnOf(demoList_)->addWidget(rows);
  auto* advance = button(QStringLiteral("Advance simulated delivery"), [this] { advanceDemo(); });
  advance->setObjectName(QStringLiteral("walmart-demo-advance"));
  walmartColumnOf(demoList_)->addWidget(advance, 0, Qt::AlignLeft);
  walmartColumnOf(section)->addWidget(demoList_);
  return section;
}

QWidget* OrvoWalmartPage::accountPanel() {
  auto* panel = walmartColumn();
  walmartColumnOf(panel)->addWidget(walmartLine(QStringLiteral("Remembered browser state can be restored. Walmart may still ask you "
                                                 "to sign in. Enter account details here when prompted.")));
  walmartColumnOf(panel)->addWidget(signInSteps());
  auto* remember = button(QStringLiteral("Remember this Walmart session"), [this] {
    if (isWorkEnabled() && session_) walmartDetached(session_->rememberSession(), "remember session");
  });
  auto* forgetButton = button(QStringLiteral("Forget Walmart session"), [this] { walmartDetached(forget(), "forget session"); });
  sessionButtons_ << remember << forgetButton;
  // Left out of sessionButtons_ on purpose of use: the draft belongs to the page's own store, so
  // it can be reset with no session and while the session is busy.
  auto* reset = button(QStringLiteral("Reset saved shopping draft"), [this] { walmartDetached(resetDraft(), "draft reset"); });
  reset->setObjectName(QStringLiteral("walmart-reset-draft"));
  for (QWidget* part : {static_cast<QWidget*>(remember), static_cast<QWidget*>(forgetButton), static_cast<QWidget*>(reset)}) {
    walmartColumnOf(panel)->addWidget(part, 0, Qt::AlignLeft);
  }
  return panel;
}

QWidget* OrvoWalmartPage::signInSteps() {
  auto* steps = walmartColumn();
  identifier_ = walmartField(QStringLiteral("Phone number or email"), QStringLiteral("walmart-identifier"), 320, false);
  password_ = walmartField(QStringLiteral("Walmart password"), QStringLiteral("walmart-password"), 1024, true);
  code_ = walmartField(QStringLiteral("Verification code"), QStringLiteral("walmart-code"), 6, true, Qt::ImhDigitsOnly);

  identifierStep_ = walmartColumn();
  walmartColumnOf(identifierStep_)->addWidget(identifier_);
  auto* continueButton = button(QStringLiteral("Continue sign-in"), [this] { login(); }, true);
  walmartColumnOf(identifierStep_)->addWidget(continueButton, 0, Qt::AlignLeft);

  methodStep_ = walmartColumn();
  walmartColumnOf(methodStep_)->addWidget(walmartLine(QStringLiteral("Choose how to sign in to Walmart.")));
  // challenge() is read at the click and not when the button is built, so the action names the
  // challenge observed at that moment.
  usePassword_ = button(QStringLiteral("Use password"), [this] { act(QStringLiteral("choosePassword"), challenge()); });
  walmartColumnOf(methodStep_)->addWidget(usePassword_, 0, Qt::AlignLeft);
  passwordStep_ = walmartColumn();
  walmartColumnOf(passwordStep_)->addWidget(password_);
  auto* submitPassword = button(QStringLiteral("Sign in with password"), [this] { submitSecret(false); }, true);
  submitPassword->setObjectName(QStringLiteral("walmart-submit-password"));
  walmartColumnOf(passwordStep_)->addWidget(submitPassword, 0, Qt::AlignLeft);
  // Nested inside the method step, so the password entry can be seen only while methodStep_ is
  // visible too; refresh() shows that step for both kinds.
  walmartColumnOf(methodStep_)->addWidget(passwordStep_);
  auto* emailCode = button(QStringLiteral("Email a verification code"), [this] {
    act(QStringLiteral("requestEmailCode"), challenge());
  });
  walmartColumnOf(methodStep_)->addWidget(emailCode, 0, Qt::AlignLeft);

  codeStep_ = walmartColumn();
  walmartColumnOf(codeStep_)->addWidget(walmartLine(QStringLiteral("Enter the six-digit code Walmart sent to your email.")));
  walmartColumnOf(codeStep_)->addWidget(code_);
  auto* verify = button(QStringLiteral("Verify and sign in"), [this] { submitSecret(true); }, true);
  verify->setObjectName(QStringLiteral("walmart-submit-code"));
  walmartColumnOf(codeStep_)->addWidget(verify, 0, Qt::AlignLeft);

  secretNote_ = walmartLine(QStringLiteral("This entry is cleared after sending and when you leave the app. It is not saved in "
                                    "your shopping draft."));
  auto* check = button(QStringLiteral("Check Walmart sign-in"), [this] {
    if (isWorkEnabled() && session_) walmartDetached(session_->resume(), "sign-in check");
  });
  sessionButtons_ << continueButton << usePassword_ << submitPassword << emailCode << verify << check;
  for (QWidget* part : {identifierStep_, methodStep_, codeStep_, static_cast<QWidget*>(secretNote_)}) {
    walmartColumnOf(steps)->addWidget(part);
  }
  walmartColumnOf(steps)->addWidget(check, 0, Qt::AlignLeft);
  return steps;
}

// Can be called at any time and as often as wanted, since it works from current state alone. While
// the account differs or the draft is loading it stops after choosing the view, because the
// workspace is not on screen then.
void OrvoWalmartPage::refresh() {
  if (closing_) return;
  const bool owned = isOwned();
  // Ownership is tested before loading, so a changed account shows its notice even if the draft is
  // still being read.
  stack_->setCurrentWidget(!owned ? notOwned_ : loading_ ? loadingView_ : list_);
  if (!owned || loading_) return;
  const bool enabled = isWorkEnabled();
  const WalmartTab section = workspace_.tab();
  TrinityBrowserController* controller = browser();

  switch (walmartStepOf(section)) {
    case WalmartStep::cart:
      guidance_->setText(QStringLiteral("Review quantities in your cart, then choose delivery or pickup."));
      break;
    case WalmartStep::tracking:
      guidance_->setText(QStringLiteral("Open your orders to see each package and its latest delivery update."));
      break;
    case WalmartStep::search:
      guidance_->setText(QStringLiteral("Search for what you need, then choose an item on Walmart."));
      break;
  }
  for (int i = 0; i < tabChips_.size(); ++i) {
    tabChips_[i]->setSelected(walmartTabs()[i] == section);
    tabChips_[i]->setEnabled(enabled);
  }
  // The page's own status comes first, then the session's message, then the controller's failure.
  // A page status therefore hides the others until something resets status_, as changing the tab
  // does.
  std::optional<QString> shownStatus = status_;
  if (!shownStatus && session_) shownStatus = session_->message();
  if (!shownStatus && controller) shownStatus = controller->failureMessage();
  statusLine_->setText(shownStatus.value_or(QString()));
  statusLine_->setVisible(shownStatus.has_value());
  busyBar_->setVisible(session_ && session_->isBusy());
  checkingLine_->setVisible(checking_);
  const bool hasCheckpoint = session_ && session_->checkpoint().has_value();
  const bool captcha = hasCheckpoint && *session_->checkpoint() == WalmartCheckpoint::captcha;
  const bool codeCheckpoint = hasCheckpoint && *session_->checkpoint() == WalmartCheckpoint::code;
  // Shown for a verification the page has no controls for: any checkpoint other than captcha or
  // code, or none named at all.
  unsupportedStep_->setVisible(session_ && session_->stage() == WalmartStage::verificationNeeded && !captcha &&
                               !codeCheckpoint);
  humanCheck_->setVisible(controller && controller->requiresHumanVerification());
  humanDone_->setEnabled(enabled);

  shop_->setVisible(section == WalmartTab::shop);
  cart_->setVisible(section == WalmartTab::cart);
  orders_->setVisible(section == WalmartTab::orders);
  help_->setVisible(section == WalmartTab::help);
  // The sign-in fields also appear beneath another tab when the session needs a sign-in or a code.
  // A user stopped while shopping can go on without changing tabs.
  account_->setVisible(section == WalmartTab::account ||
                       (session_ && (session_->stage() == WalmartStage::signInNeeded || codeCheckpoint)));
  searchButton_->setEnabled(enabled);
  query_->setEnabled(true);
  for (OrvoChip* chip : suggestions_) chip->setEnabled(enabled);
  for (OrvoButton* needsSession : sessionButtons_) needsSession->setEnabled(enabled && session_);

  // Setting the switch from demo_ would otherwise emit toggled and call setDemo() from inside this
  // refresh. The blocker lasts to the end of the function.
  const QSignalBlocker quiet(demoSwitch_);
  demoSwitch_->setChecked(demo_);
  demoList_->setVisible(demo_);
  // takeAt() only removes the item from the layout. The widget and the item are separate objects,
  // so both are deleted; deleting the item alone would leave the old row on screen.
  while (QLayoutItem* old = parcels_->takeAt(0)) {
    delete old->widget();
    delete old;
  }
  if (demo_) {
    for (const WalmartParcel& parcel : WalmartDemo::timeline(workspace_.demoStep())) {
      auto* item = new OrvoListRow(QStringLiteral("Simulated package ") + parcel.id.right(1),
                                   parcel.status + QStringLiteral(" \u00b7 Simulated order"));
      item->setObjectName(QStringLiteral("walmart-parcel"));
      parcels_->addWidget(item);
    }
  }

  // The observed kind picks the sign-in step. For "password" the method step shows with the
  // password entry and the email-code button but without "Use password"; for "code" only the code
  // entry and the note on secrets show. Without a session no step matches.
  const QString kind = session_ ? session_->observationKind() : QString();
  identifierStep_->setVisible(kind == u"identifier");
  methodStep_->setVisible(kind == u"signInMethod" || kind == u"password");
  usePassword_->setVisible(kind == u"signInMethod");
  passwordStep_->setVisible(kind == u"password");
  codeStep_->setVisible(kind == u"code");
  secretNote_->setVisible(kind == u"password" || kind == u"code");

  // The simulated tracking takes the live area's place.
  const bool liveShown = !(demo_ && section == WalmartTab::orders);
  if (livePlaceholder_) livePlaceholder_->setVisible(liveShown);
  if (live_) {
    live_->parentWidget()->setVisible(liveShown);
    live_->present(controller, session_ && session_->isBusy());
  }
}

// ---- Draft ----

QCoro::Task<void> OrvoWalmartPage::restore() {
  // Taken before the first wait: the page may be closed while the store is read, and after that
  // this guarded copy is all that may be touched.
  const QPointer<OrvoWalmartPage> self(this);
  try {
    auto loading = store_.load();
    const WalmartWorkspace loaded = co_await loading;
    if (!self || !self->shownAndOwned()) co_return;
    workspace_ = loaded;
    // Emits textChanged and so reaches save(). loading_ is cleared only further down, which makes
    // that call return at once instead of writing back the draft just read.
    query_->setText(loaded.query());
  } catch (const OrvoError&) {
    if (!self) co_return;
    if (shownAndOwned()) status_ = QStringLiteral("Saved draft could not be read. Reset it to save new changes.");
  }
  if (!self) co_return;
  loading_ = false;
  refresh();
  // A page that finished loading in the background does not connect yet; the return to the
  // foreground does it through visibility().
  if (shownAndOwned() && foreground_) {
    if (session_) walmartDetached(session_->connect(), "connection");
    visibility();
  }
}

void OrvoWalmartPage::save() {
  // While the draft loads, a save would replace it before it was read; with a changed account or a
  // closing page, the text on screen is no longer the one to keep.
  if (!isOwned() || loading_ || closing_) return;
  std::optional<WalmartWorkspace> next;
  try {
    next.emplace(query_->text(), workspace_.tab(), workspace_.demoStep());
  } catch (const OrvoFormatError&) {
    return;  // a draft the rules refuse is not kept, and nothing is said
  }
  // The page takes the new workspace before the write has finished, so the screen does not wait
  // for the store. If the write fails, the text stays in use here and the status line says that it
  // was not saved.
  workspace_ = *next;
  const QPointer<OrvoWalmartPage> self(this);
  auto saving = store_.save(*next);
  // The inner coroutine turns an OrvoError into a status line if the page is still there. Anything
  // else passes on to walmartDetached(), which logs it.
  walmartDetached(
      [](QCoro::Task<void> running, QPointer<OrvoWalmartPage> page) -> QCoro::Task<void> {
        try {
          co_await running;
        } catch (const OrvoError&) {
          if (page && page->shownAndOwned()) {
            page->status_ = QStringLiteral("Draft could not be saved.");
            page->refresh();
          }
        }
      }(std::move(saving), self),
      "draft save");
}

QCoro::Task<void> OrvoWalmartPage::resetDraft() {
  const QPointer<OrvoWalmartPage> self(this);
  try {
    auto resetting = store_.reset();
    co_await resetting;
  } catch (const OrvoError&) {
    co_return;  // refused by the preference store: nothing changes and nothing is said
  }
  if (!self || !self->shownAndOwned()) co_return;
  status_.reset();
  // The query, tab and demo step on screen are not cleared by the reset; they are stored again
  // here as the new draft.
  save();
  refresh();
}

// ---- Session, visibility and account ----

void OrvoWalmartPage::visibility(bool reobserve) {
  // Reads foreground_, demo_ and the tab, so callers must set those first. Coming back to the
  // foreground on the shop tab connects, reports the area visible and, if the session is not busy,
  // resumes it to read the page anew; going to the background only reports it hidden.
  const bool visible = isLiveAreaVisible();
  if (session_) {
    if (visible && !loading_) walmartDetached(session_->connect(), "connection");
    walmartDetached(session_->setVisible(visible), "visibility");
    if (reobserve && visible && shownAndOwned() && !session_->isBusy()) walmartDetached(session_->resume(), "re-observe");
  }
  refresh();
}

void OrvoWalmartPage::lifecycleChanged(bool resumed) {
  foreground_ = resumed;
  // The sign-in entries never outlive the app's time in the foreground; the search text does.
  if (!resumed) clearSignInFields();
  visibility(foreground_);
}

void OrvoWalmartPage::clearSignInFields() {
  for (OrvoTextField* field : {identifier_, password_, code_}) {
    if (field) field->setText(QString());
  }
}

void OrvoWalmartPage::identity() {
  // An account change signal that leaves the scope as it was skips this block and only refreshes.
  // With another scope, the entries, the query, the demo and the workspace in memory are emptied
  // before the session is told.
  if (!isOwned()) {
    clearSignInFields();
    {
      // The draft stays stored as it was: this is only the screen forgetting it.
      const QSignalBlocker quiet(query_);
      query_->setText(QString());
    }
    demo_ = false;
    workspace_ = WalmartWorkspace();
    if (session_) session_->identityChanged();
  }
  sessionChanged();
}

void OrvoWalmartPage::sessionChanged() {
  if (session_) {
    // A password or code is kept only while the observed step still asks for it. If Walmart moves
    // from the password to the code step, a half-typed password is gone before the code field
    // appears.
    const QString kind = session_->observationKind();
    if (kind != u"password") password_->setText(QString());
    if (kind != u"code") code_->setText(QString());
  }
  refresh();
}

// ---- Actions ----

void OrvoWalmartPage::tab(WalmartTab section) {
  if (!isWorkEnabled()) return;
  // The workspace is replaced as a whole, with the query and the demo step carried over. It and
  // demo_ have to be set before visibility(), which works out from both whether the live area is
  // seen.
  workspace_ = WalmartWorkspace(workspace_.query(), section, workspace_.demoStep());
  status_.reset();
  if (section != WalmartTab::orders) demo_ = false;
  save();
  visibility();
  // With the simulation on, which by now is possible only on the orders tab, the session is not
  // sent anywhere.
  if (!demo_ && session_) walmartDetached(session_->navigate(section), "navigation");
}

void OrvoWalmartPage::search(const std::optional<QString>& chip) {
  if (!isWorkEnabled()) return;
  // The suggestion goes into the field first, so the text shown, the saved draft and the search
  // sent are the same. Saving comes before the session test, and the query is thus kept for a user
  // who has to sign in first.
  if (chip) query_->setText(*chip);
  save();
  if (!session_) {
    status_ = QStringLiteral("Sign in to Velmor OS to connect Walmart.");
    refresh();
    return;
  }
  walmartDetached(session_->search(query_->text()), "search");
}

void OrvoWalmartPage::act(const QString& kind, OrvoJson payload) {
  if (!isWorkEnabled() || !session_) return;
  walmartDetached(session_->act(kind, std::move(payload)), "action");
}

OrvoJson OrvoWalmartPage::challenge() const {
  const std::optional<QString> id = session_ ? walmartObservationText(session_->observation(), "challengeId") : std::nullopt;
  // With no session or no id in the observation the key is still present, with a JSON null as its
  // value.
  return {{"challengeId", id ? OrvoJson(id->toStdString()) : OrvoJson(nullptr)}};
}

void OrvoWalmartPage::login() {
  if (!isWorkEnabled() || !session_) return;
  // Taken out of the field before the action starts, so the entry does not stay on screen whatever
  // the result.
  const QString identifier = identifier_->text();
  identifier_->setText(QString());
  OrvoJson payload = challenge();
  payload["identifier"] = identifier.toStdString();
  OrvoJson ordered = {{"identifier", payload["identifier"]}, {"challengeId", payload["challengeId"]}};
  walmartDetached(session_->act(QStringLiteral("loginIdentifier"), std::move(ordered)), "sign-in identifier");
}

void OrvoWalmartPage::submitSecret(bool code) {
  if (!isWorkEnabled() || !session_) return;
  OrvoTextField* field = code ? code_ : password_;
  // Read once and cleared at once: the secret lives only in the action that carries it.
  QString secret = field->text();
  field->setText(QString());
  static const QRegularExpression sixDigits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{6}")));
  // The whole entry must be six ASCII digits: "012345" passes and keeps its leading zero because
  // it is sent as text, while "12345" and "12 456" are refused. The field is already empty by
  // then, so a refused entry has to be typed again.
  if (code && !sixDigits.match(secret).hasMatch()) {
    status_ = QStringLiteral("Enter the six-digit code from Walmart.");
  } else if (!code && secret.isEmpty()) {
    status_ = QStringLiteral("Enter your Walmart password.");
  } else {
    status_.reset();
    OrvoJson payload = challenge();
    payload[code ? "code" : "password"] = secret.toStdString();
    walmartDetached(session_->act(code ? QStringLiteral("loginCode") : QStringLiteral("loginPassword"), std::move(payload)),
                "sign-in secret");
  }
  secret.fill(QChar(0));
  refresh();
}

QCoro::Task<void> OrvoWalmartPage::check(std::function<QCoro::Task<void>(QPointer<TrinityBrowserController>)> work,
                                         QString failure) {
  // Shared frame for cart() and quantity(). The gate includes checking_, so a second call is
  // turned away while one runs. work is taken by value because the lambdas passed in are
  // coroutines with captures; their closure must stay alive in this frame until the awaited task
  // ends.
  TrinityBrowserController* controller = browser();
  if (!isWorkEnabled() || !controller) co_return;
  const QPointer<OrvoWalmartPage> self(this);
  // One check at a time: every control that starts work waits while this one runs.
  checking_ = true;
  refresh();
  try {
    auto running = work(controller);
    co_await running;
  } catch (...) {
    // Whatever was thrown, the user gets the one sentence the caller supplied; a page that closed
    // or changed account meanwhile gets none.
    if (self && self->shownAndOwned()) status_ = failure;
  }
  if (!self) co_return;
  // Reached after success and failure alike. Were it skipped on one path, isWorkEnabled() would
  // stay false and the page's controls would remain off.
  checking_ = false;
  refresh();
}

QCoro::Task<void> OrvoWalmartPage::cart() {
  const QPointer<OrvoWalmartPage> self(this);
  auto checking = check(
      [self](QPointer<TrinityBrowserController> controller) -> QCoro::Task<void> {
        // With a cart operation still pending the cart is not read again and the review opens
        // directly on the controller's present state.
        if (!controller->pendingCartOperationId()) {
          auto reading = controller->reviewCart();
          (void)co_await reading;
        }
        // Reading the cart is a wait, so page, account and controller are all checked again before
        // anything is opened over the page.
        if (!self || !self->shownAndOwned() || !controller) co_return;
        auto showing = showTrinityCartReview(controller, self);
        co_await showing;
      },
      QStringLiteral("We could not verify the current cart. No cart change was made."));
  co_await checking;
}

QCoro::Task<void> OrvoWalmartPage::quantity() {
  const QPointer<OrvoWalmartPage> self(this);
  auto checking = check(
      [self](QPointer<TrinityBrowserController> controller) -> QCoro::Task<void> {
        auto reading = controller->reviewProduct();
        const std::shared_ptr<const TrinityProductSnapshot> product = co_await reading;
        if (!self || !self->shownAndOwned() || !controller) co_return;
        // The review may call this after the page has closed, hence the test of the guarded
        // pointer first.
        const auto confirmed = [self] {
          if (!self) return;
          self->status_ = QStringLiteral("Cart quantity confirmed by Walmart.");
          self->refresh();
        };
        auto reviewing = showTrinityProductCartReview(controller, self, confirmed, product);
        co_await reviewing;
      },
      QStringLiteral("This item\u2019s exact offer is not available for native quantity controls yet."));
  co_await checking;
}

QCoro::Task<void> OrvoWalmartPage::description() {
  if (!isWorkEnabled() || !session_) co_return;
  const QPointer<OrvoWalmartPage> self(this);
  // The session can go away separately from the page, so it gets its own guarded pointer, tested
  // after the wait before its observation is read.
  const QPointer<WalmartSession> session = session_;
  auto acting = session->act(QStringLiteral("description"));
  co_await acting;
  if (!self || !self->shownAndOwned() || !session) co_return;
  const std::optional<QString> text = walmartObservationText(session->observation(), "description");
  // A missing description or one longer than the limit, counted in UTF-16 units, opens no sheet.
  if (!text || text->size() > kMaxDescription) co_return;
  auto* sheet = walmartColumn();
  walmartColumnOf(sheet)->setContentsMargins(24, 16, 24, 24);
  auto* title = walmartLine(QStringLiteral("Item description"));
  title->setRole(&OrvoTextTheme::titleLarge);
  walmartColumnOf(sheet)->addWidget(title);
  OrvoText* shown = walmartLine(*text);
  shown->setBreaksLongWords(true);
  walmartColumnOf(sheet)->addWidget(shown);
  auto* done = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Done"));
  connect(done, &OrvoButton::clicked, sheet, [sheet] { orvoCloseModal(sheet); });
  walmartColumnOf(sheet)->addWidget(done, 0, Qt::AlignRight);
  auto* scroller = new OrvoScrollView(sheet);
  scroller->setWidgetResizable(true);
  scroller->setObjectName(QStringLiteral("walmart-description"));
  (void)orvoShowModalBottomSheet(self, scroller, {QStringLiteral("walmart-description")});
}

QCoro::Task<void> OrvoWalmartPage::select(double x, double y) {
  TrinityBrowserController* controller = browser();
  if (!isWorkEnabled() || !controller || !controller->frame() || !live_) co_return;
  const auto point =
      TrinityBrowserController::mapPoint(controller->width(), controller->height(), x, y, live_->width(), live_->height());
  if (!point) co_return;
  const qint64 px = (*point)[0], py = (*point)[1];
  // During a human check the tap goes straight to the controller as a plain tap at the mapped
  // point. It carries no frame digest, is not a selection, and leads to no quantity review.
  if (controller->requiresHumanVerification()) {
    try {
      controller->control(QStringLiteral("tap"), {{"x", px}, {"y", py}});
    } catch (const OrvoError&) {
    }
    co_return;
  }
  // The host checks the selection against the very picture the user tapped.
  const QString digest = QString::fromLatin1(
      QCryptographicHash::hash(controller->frame()->bytes(), QCryptographicHash::Sha256).toHex());
  const QPointer<OrvoWalmartPage> self(this);
  const QPointer<WalmartSession> session = session_;
  // The digest was computed before this first wait, so a frame that arrives during the action
  // cannot change which picture it stands for.
  auto acting = session->act(QStringLiteral("select"), {{"x", px}, {"y", py}, {"frameDigest", digest.toStdString()}});
  co_await acting;
  if (!self || !self->shownAndOwned() || !session) co_return;
  // Only when the session then observes a selection does the quantity review follow; after any
  // other outcome the tap has done its work.
  if (session->observationKind() == u"selection") {
    auto choosing = quantity();
    co_await choosing;
  }
}

void OrvoWalmartPage::scroll(double dx, double dy) {
  TrinityBrowserController* controller = browser();
  if (!isWorkEnabled() || !controller || !live_ || controller->width() <= 0 || controller->height() <= 0) return;
  // The scale of a frame fitted whole into the area: 1000 by 2000 in an area of 500 by 600 gives
  // the smaller of 0.5 and 0.3. A drag of 15 area pixels is then sent as 50 frame pixels.
  const double scale = std::min(live_->width() / double(controller->width()), live_->height() / double(controller->height()));
  // An area without width or height gives a scale of zero, which must not reach the divisions
  // below.
  if (!(scale > 0)) return;
  // std::round takes halves away from zero.
  const qint64 sx = qint64(std::round(dx / scale));
  const qint64 sy = qint64(std::round(dy / scale));
  try {
    controller->control(QStringLiteral("scroll"), {{"dx", sx}, {"dy", sy}});
  } catch (...) {
    // A scroll that could not be sent is simply not sent.
  }
}

void OrvoWalmartPage::setDemo(bool on) {
  if (on == demo_) return;
  demo_ = on;
  // Turning the simulation off asks for a fresh reading, since the live page was hidden meanwhile;
  // turning it on does not. Only the demo step is part of the saved draft, not the switch itself.
  visibility(!on);
}

void OrvoWalmartPage::advanceDemo() {
  // Needs no session and is not stopped by a busy one, since the simulated step is the page's own
  // data.
  if (!isOwned() || loading_) return;
  // The remainder brings the step after the last back to 0, so the value stays below kDemoSteps
  // however often the button is used.
  workspace_ = WalmartWorkspace(workspace_.query(), workspace_.tab(), (workspace_.demoStep() + 1) % WalmartWorkspace::kDemoSteps);
  save();
  refresh();
}

QCoro::Task<void> OrvoWalmartPage::forget() {
  TrinityBrowserController* controller = browser();
  if (!isWorkEnabled() || !controller) co_return;
  const QPointer<OrvoWalmartPage> self(this);
  try {
    auto forgetting = controller->forget();
    co_await forgetting;
  } catch (const OrvoError&) {
    co_return;  // the controller's own failure line says what went wrong
  }
  if (!self || !self->shownAndOwned()) co_return;
  // Set only once the controller has finished, and only for the account that asked; status_
  // outranks the session's own message, so this line is the one shown.
  status_ = QStringLiteral("Remembered Walmart session removed. Reopen Walmart to sign in.");
  refresh();
}
