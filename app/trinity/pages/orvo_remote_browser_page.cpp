/*
 * Shows a page running in a remote browser session and lets the user steer it. open() checks the
 * address, retires the old session, builds a controller and waits for it to open; after that the
 * controller's signals lead to refresh(), which sets the widgets from page and session state. User
 * commands pass through send(), which drops them unless isReady(). The session belongs to one
 * account: ownership is checked again after waits, and identity() ends the session when the
 * account changes. The page can be destroyed during any wait, so coroutines and queued calls hold
 * a QPointer and test it before touching members.
 */
#include "app/trinity/pages/orvo_remote_browser_page.h"

#include <QtCore/QUrlQuery>
#include <QtGui/QKeySequence>
#include <QtGui/QResizeEvent>
#include <QtGui/QShortcut>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>
#include <cmath>
#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

#include "app/account/orvo_auth_controller.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_preferences.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_popup_menu.h"
#include "app/toolkit/orvo_selectable_text.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/trinity/orvo_browser_host_profile.h"
#include "app/trinity/orvo_mac_browser_transport.h"
#include "app/trinity/orvo_native_browser_policy.h"
#include "app/trinity/pages/orvo_remote_browser_frame_area.h"
#include "app/trinity/pages/orvo_remote_frame_image.h"
#include "app/trinity/radevu_controller.h"
#include "app/trinity/trinity_browser_controller.h"
#include "app/trinity/trinity_browser_viewport.h"
#include "app/writing/orvo_vavu_ruvez_exclusion.h"
#include "app/writing/orvo_vavu_ruvez_field_policy.h"

namespace {

const QString kAccountChangedText = QStringLiteral("Account changed. Close the browser and sign in again.");
const QString kConnectionInterrupted = QStringLiteral("Connection interrupted. Open the address again; inputs are not replayed.");
const QString kConnectionUnavailable = QStringLiteral("Browser connection unavailable. Try opening the address again.");
constexpr int kWideHeader = 760;
constexpr int kHeaderMaxWidth = 1240;

// Runs a task to its end on its own; a failure is logged by its type, never thrown past the caller.
void remoteBrowserDetached(QCoro::Task<void> task, const char* what) {
  // The task and the name are parameters, not captures: a coroutine keeps its parameters in its
  // own frame, while captures would go with the temporary lambda. The name is kept as a bare
  // pointer, so pass a string literal.
  [](QCoro::Task<void> running, const char* name) -> QCoro::Task<void> {
    try {
      co_await std::move(running);
    } catch (...) {
      orvoLog("Browser", QString::fromLatin1(name) + QStringLiteral(" failed: ") +
                             orvoFailureTypeName(std::current_exception()));
    }
  }(std::move(task), what);
}

// The address field with its trailing open action.
class RemoteBrowserAddressField : public OrvoTextField {
 public:
  using OrvoTextField::OrvoTextField;
  OrvoButton* addAction(const QString& icon, const QString& label) { return addSuffixAction(icon, label); }
};

// maxLines 0 wraps without limit, 1 keeps a single line, more caps the height: 3 lines at a
// spacing of 18 allow 58 pixels. Plain text is forced because titles and errors come from outside
// and must not be read as markup.
OrvoText* remoteBrowserLine(const QString& key, int maxLines = 0) {
  auto* line = new OrvoText;
  line->setObjectName(key);
  line->setWordWrap(maxLines != 1);
  line->setTextFormat(Qt::PlainText);
  if (maxLines > 1) line->setMaximumHeight(line->fontMetrics().lineSpacing() * maxLines + 4);
  return line;
}

// A field whose text stays as typed: the writing correction never follows it.
void remoteBrowserUncorrected(OrvoTextField* field, Qt::InputMethodHints extra = {}) {
  QLineEdit* edit = field->lineEdit();
  edit->setProperty(OrvoVavuRuvezFieldPolicy::kAutocorrectProperty, false);
  edit->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | extra);
}

// Lets changed() make sure that the response it delivers later is still the one it saw.
bool remoteBrowserSameCallback(const OrvoBrowserOAuthCallback& a, const OrvoBrowserOAuthCallback& b) {
  return a.code() == b.code() && a.error() == b.error() && a.state() == b.state();
}

// The exception is thrown again just to sort it by type. Only an OrvoError shows its own message;
// anything else gets the general connection text.
QString remoteBrowserFailureText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const OrvoError& error) {
    return error.typeName() + QStringLiteral(": ") + error.message();
  } catch (...) {
  }
  return QStringLiteral("Error: ") + kConnectionUnavailable;
}

}  // namespace

// ---- Construction ----

OrvoRemoteBrowserPage::OrvoRemoteBrowserPage(Inputs inputs, Options options, QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      preferences_(options.preferences ? options.preferences : &OrvoPreferences::instance()),
      platform_(options.platform ? options.platform : &OrvoPlatformSettings::instance()),
      clock_(options.clock ? options.clock : &OrvoClock::system()),
      options_(std::move(options)) {
  setObjectName(QStringLiteral("orvo-remote-browser"));
  // Made before build() because the frame area's handlers reach cancelScroll(), which stops this
  // timer. Single shot: queueScroll() starts it again for each batch.
  flushTimer_ = new OrvoClockTimer(*clock_, this);
  flushTimer_->setSingleShot(true);
  connect(flushTimer_, &OrvoClockTimer::timeout, this, [this] { flushScroll(); });
  // The widgets must exist before the connections and the refresh() below, which use them.
  build();
  connect(platform_, &OrvoPlatformSettings::lifecycleStateChanged, this,
          [this](OrvoLifecycleState state) { lifecycleChanged(state == OrvoLifecycleState::resumed); });
  if (inputs_.auth) connect(inputs_.auth, &OrvoAuthController::changed, this, [this] { identity(); });
  if (!isOAuthMode()) loadBookmarks();
  if (inputs_.initialAddress) {
    // In OAuth mode only the origin: the authorisation query is never shown.
    address_->setText(isOAuthMode() ? inputs_.initialAddress->adjusted(QUrl::RemovePath | QUrl::RemoveQuery |
                                                                       QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                                          .toString()
                                    : inputs_.initialAddress->toString());
  }
  // Brings the widgets in line with the starting state; no session exists yet.
  refresh();
}

OrvoRemoteBrowserPage::~OrvoRemoteBrowserPage() {
  // Set first, so that refresh(), changed() and queued calls turn back during the teardown.
  closing_ = true;
  // The children outlive this body: a focus change on their way out must not reach the page.
  frameArea_->detachPage();
  closeRadevu();
  cancelScroll();
  if (inputs_.auth) disconnect(inputs_.auth, nullptr, this, nullptr);
  // Nothing can wait here, so the session is disposed at once and its closing runs on without the
  // page.
  if (std::unique_ptr<TrinityBrowserController> old = detach()) remoteBrowserDetached(retire(std::move(old), false), "session close");
}

// Each account has its own list, so a change of account never shows another's bookmarks.
QString OrvoRemoteBrowserPage::bookmarkKey(const QString& uid) { return QStringLiteral("orvo.browser.bookmarks.") + uid; }

// A size of 1920 by 150 becomes 1280 by 240; 0 by 0, as before the first layout, becomes 240 by
// 240.
QSize OrvoRemoteBrowserPage::clampedViewport(double width, double height) {
  const auto clamp = [](double value, int low, int high) {
    if (!std::isfinite(value)) return low;
    // Limited while still a double, so that a huge value cannot overflow the conversion to int.
    return int(std::clamp<double>(std::round(value), low, high));
  };
  return QSize(clamp(width, 240, 1280), clamp(height, 240, 1600));
}

TrinityBrowserController* OrvoRemoteBrowserPage::session() const { return session_.data(); }

// A missing controller, a missing uid and an empty uid all count as not owned, so an empty
// ownerUid never matches.
bool OrvoRemoteBrowserPage::isOwned() const {
  if (!inputs_.auth) return false;
  const std::optional<QString> uid = inputs_.auth->uid();
  return uid && !uid->isEmpty() && *uid == inputs_.ownerUid;
}

bool OrvoRemoteBrowserPage::shownAndOwned() const { return !closing_ && isOwned(); }

// The gate for all commands. When it answers true, session_ is set and connected, and callers use
// it without a further test. A received OAuth response closes it for good, since that session has
// done its work.
bool OrvoRemoteBrowserPage::isReady() const {
  return isOwned() && !pageError_ && !opening_ && session_ && session_->sessionId() && !session_->oauthCallback() &&
         !session_->failureMessage() && !session_->failure();
}

// Stricter than isReady() in one respect: the frame on screen must be one the session accepts
// input for, so a tap cannot hit a page the user has not seen yet.
bool OrvoRemoteBrowserPage::isFrameInputReady() const { return session_ && session_->canInteractWithFrame(presented_); }

void OrvoRemoteBrowserPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  limitHeader();
  placeFloating();
  if (started_) return;
  // Set at the first show, with or without an address: showing the page again later never starts a
  // second automatic opening.
  started_ = true;
  if (!inputs_.initialAddress) return;
  const QPointer<OrvoRemoteBrowserPage> self(this);
  // Queued so that the show event finishes first; by the time the call runs the page may be gone
  // or the account changed.
  QMetaObject::invokeMethod(
      this, [self] { if (self && self->shownAndOwned()) remoteBrowserDetached(self->open(), "open"); },
      Qt::QueuedConnection);
}

void OrvoRemoteBrowserPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  limitHeader();
  placeFloating();
  refresh();
}

// ---- The screen ----

OrvoButton* OrvoRemoteBrowserPage::navButton(const QString& icon, const QString& label, std::function<void()> action) {
  OrvoButton* button = orvoIconButton(icon, label);
  button->setFixedSize(48, 48);
  connect(button, &OrvoButton::clicked, this, OrvoOsSoundControls::press(this, std::move(action)));
  return button;
}

// Lays out the app bar, the scrolling header, the frame stack and the typing row, and places two
// floating buttons over them for full screen. Visibility and enabled states are left to refresh().
void OrvoRemoteBrowserPage::build() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  homeAction_ = orvoIconButton(QStringLiteral("home"), QStringLiteral("Home"), QStringLiteral("orvo-remote-home"));
  connect(homeAction_, &OrvoButton::clicked, this, [this] { goHome(); });
  QList<QWidget*> actions{homeAction_};
  // Otherwise fillAction_ stays null, and refresh() tests for that.
  if (inputs_.applicationService && !isOAuthMode()) {
    fillAction_ = orvoIconButton(QStringLiteral("assignment"), QStringLiteral("Fill application"),
                                 QStringLiteral("orvo-remote-fill"));
    connect(fillAction_, &OrvoButton::clicked, this, [this] { applicationAssistant(); });
    actions << fillAction_;
  }
  connectionAction_ = orvoIconButton(QStringLiteral("laptop"), QStringLiteral("Browser connection"),
                                     QStringLiteral("orvo-remote-connection"));
  connect(connectionAction_, &OrvoButton::clicked, this, [this] { remoteBrowserDetached(hostSettings(), "host settings"); });
  bookmarksAction_ = orvoIconButton(QStringLiteral("bookmarks"), QStringLiteral("Bookmarks"),
                                    QStringLiteral("orvo-remote-bookmarks"));
  connect(bookmarksAction_, &OrvoButton::clicked, this, [this] {
    // Made anew at each click, so that the save item reflects the session of that moment, and
    // deleted once closed.
    auto* menu = new OrvoPopupMenu(bookmarksAction_);
    menu->setObjectName(QStringLiteral("orvo-remote-bookmark-menu"));
    const bool canSave = session_ && session_->url().has_value();
    // The order matters: triggered reports the position, and 0 means save.
    menu->setItems({{QStringLiteral("Save bookmark"), QStringLiteral("bookmark_add"), canSave},
                    {QStringLiteral("Bookmarks"), QStringLiteral("bookmarks"), true}});
    connect(menu, &OrvoPopupMenu::triggered, this, [this](int index) {
      if (index == 0) remoteBrowserDetached(bookmark(), "bookmark");
      else remoteBrowserDetached(showBookmarks(), "bookmarks");
    });
    connect(menu, &OrvoPopupMenu::closed, menu, &QObject::deleteLater);
    menu->open();
  });
  fullScreenAction_ = orvoIconButton(QStringLiteral("fullscreen"), QStringLiteral("Full screen"),
                                     QStringLiteral("orvo-remote-fullscreen"));
  connect(fullScreenAction_, &OrvoButton::clicked, this, [this] { toggleFullscreen(); });
  actions << connectionAction_ << bookmarksAction_ << fullScreenAction_;
  OrvoAppBarConfig bar;
  auto* barTitle = new OrvoText(QStringLiteral("Vovevi"));
  barTitle->setWordWrap(false);
  bar.title = barTitle;
  for (QWidget* action : actions) bar.actions << new OrvoCornerControl(action);
  appBar_ = new OrvoAppBar(std::move(bar));
  layout->addWidget(appBar_);

  body_ = new QWidget;
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The header may need more height than it is given; limitHeader() caps this area and the rest
  // scrolls.
  headerScroll_ = new QScrollArea;
  headerScroll_->setFrameShape(QFrame::NoFrame);
  headerScroll_->setWidgetResizable(true);
  headerScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  headerScroll_->setWidget(buildHeader());
  column->addWidget(headerScroll_);

  auto* frameHolder = new QWidget;
  // refreshFrame() selects by index: 0 is the panel, 1 the placeholder, 2 the frame. Widgets must
  // be added in that order.
  frameStack_ = new QStackedLayout(frameHolder);
  frameStack_->addWidget(buildPanel());
  placeholder_ = remoteBrowserLine(QStringLiteral("orvo-remote-placeholder"));
  placeholder_->setAlignment(Qt::AlignCenter);
  frameStack_->addWidget(placeholder_);
  frameArea_ = new OrvoRemoteBrowserFrameArea(this, *clock_, options_.frameDecoder);
  auto* exclusion = new OrvoVavuRuvezExclusion;
  exclusion->setChild(frameArea_);
  frameStack_->addWidget(exclusion);
  column->addWidget(frameHolder, 1);
  column->addWidget(buildPageKeyboard());
  layout->addWidget(body_, 1);

  // Both floating buttons are children of the page outside its layout, so placeFloating() has to
  // position them after each change of size.
  floatingSurfer_ = new OrvoButton(OrvoButtonKind::elevated, QStringLiteral("Vovevi"), this);
  floatingSurfer_->setObjectName(QStringLiteral("orvo-remote-surfer-floating"));
  OrvoTooltip::install(floatingSurfer_, QStringLiteral("Vovevi"));
  connect(floatingSurfer_, &OrvoButton::clicked, this,
          OrvoOsSoundControls::press(this, [this] { remoteBrowserDetached(recommend(), "Vovevi"); }));
  exitFullScreen_ = orvoIconButton(QStringLiteral("fullscreen_exit"), QStringLiteral("Exit full screen"),
                                   QStringLiteral("orvo-remote-exit-fullscreen"));
  exitFullScreen_->setParent(this);
  connect(exitFullScreen_, &OrvoButton::clicked, this, [this] { toggleFullscreen(); });
  floatingSurfer_->hide();
  exitFullScreen_->hide();

  // On macOS Qt swaps the two modifiers, so the pair covers Command and Control there. The
  // shortcut works while the focus is anywhere within the page.
  for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_L), QKeySequence(Qt::META | Qt::Key_L)}) {
    auto* shortcut = new QShortcut(keys, this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { focusAddress(); });
  }
}

QWidget* OrvoRemoteBrowserPage::buildHeader() {
  header_ = new QWidget;
  header_->setObjectName(QStringLiteral("orvo-remote-header"));
  auto* column = new QVBoxLayout(header_);
  column->setContentsMargins(16, 12, 16, 12);
  column->setSpacing(8);

  surfer_ = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Vovevi"));
  surfer_->setObjectName(QStringLiteral("orvo-remote-surfer"));
  OrvoTooltip::install(surfer_, QStringLiteral("Vovevi"));
  connect(surfer_, &OrvoButton::clicked, this,
          OrvoOsSoundControls::press(this, [this] { remoteBrowserDetached(recommend(), "Vovevi"); }));
  radevuLine_ = remoteBrowserLine(QStringLiteral("orvo-remote-radevu-message"), 3);
  radevuLine_->setBreaksLongWords(true);
  if (!isOAuthMode()) {
    column->addWidget(surfer_, 0, Qt::AlignLeft);
    column->addWidget(radevuLine_);
  } else {
    // Created even though OAuth mode does not show them, because refresh() sets both without
    // asking for the mode. The header owns them in place of the layout.
    surfer_->setParent(header_);
    radevuLine_->setParent(header_);
    surfer_->hide();
    radevuLine_->hide();
  }

  auto* address = new RemoteBrowserAddressField(QStringLiteral("Search or secure address"));
  address_ = address;
  address_->setObjectName(QStringLiteral("orvo-remote-address"));
  remoteBrowserUncorrected(address_, Qt::ImhUrlCharactersOnly);
  address_->setPrefixIcon(QStringLiteral("search"));
  // In OAuth mode the address is given by the caller, and open() reads it from the inputs and not
  // from this field.
  address_->setReadOnly(isOAuthMode());
  addressSpinner_ = new OrvoCircularProgress(address_);
  addressSpinner_->setValue(std::nullopt);
  addressSpinner_->setAccessibleName(QStringLiteral("Loading page"));
  addressSpinner_->setFixedSize(18, 18);
  addressSpinner_->hide();
  openButton_ = address->addAction(QStringLiteral("arrow_forward"), QStringLiteral("Open address or search"));
  openButton_->setObjectName(QStringLiteral("orvo-remote-open"));
  connect(openButton_, &OrvoButton::clicked, this,
          OrvoOsSoundControls::press(this, [this] { remoteBrowserDetached(open(), "open"); }));
  connect(address_, &OrvoTextField::submitted, this, [this] { remoteBrowserDetached(open(), "open"); });
  column->addWidget(address_);

  // The row has a minimum width of 288, so on a narrow page it scrolls sideways instead of
  // squeezing its buttons.
  auto* navigation = new QScrollArea;
  navigation->setFrameShape(QFrame::NoFrame);
  navigation->setWidgetResizable(true);
  navigation->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  navigation->setWidget(buildNavigation());
  navigation->setFixedHeight(56);
  column->addWidget(navigation);

  downloadLine_ = remoteBrowserLine(QStringLiteral("server-download-status"), 2);
  downloadLine_->setBreaksLongWords(true);
  downloadLine_->setAccessibleDescription(QStringLiteral("live region"));
  column->addWidget(downloadLine_);
  // A site's origin can be longer than the line: it wraps, breaking where the line ends.
  originLine_ = remoteBrowserLine(QStringLiteral("orvo-remote-origin"));
  originLine_->setBreaksLongWords(true);
  column->addWidget(originLine_);
  progress_ = new OrvoLinearProgress;
  progress_->setObjectName(QStringLiteral("orvo-remote-progress"));
  progress_->setAccessibleName(QStringLiteral("Loading page"));
  progress_->setValue(std::nullopt);
  column->addWidget(progress_);
  verificationLine_ = remoteBrowserLine(QStringLiteral("orvo-remote-verification"));
  // The text is fixed; refresh() merely shows or hides the line as the session asks for
  // verification.
  verificationLine_->setText(QStringLiteral("This website requires your verification. Complete it in the page below."));
  column->addWidget(verificationLine_);
  errorLine_ = remoteBrowserLine(QStringLiteral("orvo-remote-error"), 3);
  errorLine_->setBreaksLongWords(true);
  column->addWidget(errorLine_);
  return header_;
}

QWidget* OrvoRemoteBrowserPage::buildNavigation() {
  auto* row = new QWidget;
  row->setMinimumWidth(288);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  // The second string serves both as the command given to send() and as the end of the object
  // name: the "refresh" icon sends "reload" and is named "orvo-remote-reload". The labels are
  // matched by position, so both arrays need the same order and length.
  const std::pair<const char*, const char*> controls[] = {
      {"arrow_back", "back"}, {"arrow_forward", "forward"}, {"refresh", "reload"}, {"close", "stop"}};
  const char* labels[] = {"Back", "Forward", "Reload", "Stop"};
  int index = 0;
  for (const auto& [icon, action] : controls) {
    const QString name = QString::fromLatin1(action);
    OrvoButton* button = navButton(QString::fromLatin1(icon), QString::fromLatin1(labels[index++]), [this, name] { send(name); });
    button->setObjectName(QStringLiteral("orvo-remote-") + name);
    navButtons_ << button;
    layout->addWidget(button);
  }
  title_ = remoteBrowserLine(QStringLiteral("orvo-remote-title"), 1);
  title_->setMinimumWidth(40);
  layout->addWidget(title_, 1);
  // Flips the wish only; refresh() decides whether the row is shown, and full screen overrules it.
  keyboardToggle_ = navButton(QStringLiteral("keyboard"), QStringLiteral("Page keyboard"), [this] {
    pageKeyboard_ = !pageKeyboard_;
    refresh();
  });
  keyboardToggle_->setObjectName(QStringLiteral("orvo-remote-page-keyboard"));
  layout->addWidget(keyboardToggle_);
  return row;
}

// A local field for typing into the remote page, useful where the frame itself raises no keyboard.
// Its text leaves the page in one piece on submit, not key by key.
QWidget* OrvoRemoteBrowserPage::buildPageKeyboard() {
  keyboardRow_ = new QWidget;
  keyboardRow_->setObjectName(QStringLiteral("orvo-remote-keyboard-row"));
  auto* layout = new QHBoxLayout(keyboardRow_);
  layout->setContentsMargins(16, 8, 16, 8);
  layout->setSpacing(8);
  typedToggle_ = orvoIconButton(QStringLiteral("visibility_off"), QStringLiteral("Hide typed text"),
                                QStringLiteral("orvo-remote-typed-visibility"));
  connect(typedToggle_, &OrvoButton::clicked, this, [this] {
    typedHidden_ = !typedHidden_;
    refresh();
  });
  layout->addWidget(typedToggle_);
  typed_ = new OrvoTextField;
  typed_->setObjectName(QStringLiteral("orvo-remote-typed"));
  typed_->setHint(QStringLiteral("Type into selected page field"));
  // The host refuses longer text; a field that held more would only end the session's input.
  typed_->setMaxLength(kMaxTypedText);
  remoteBrowserUncorrected(typed_);
  connect(typed_, &OrvoTextField::submitted, this, [this] { text(); });
  layout->addWidget(typed_, 1);
  OrvoButton* sendText = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Send text"));
  sendText->setObjectName(QStringLiteral("orvo-remote-send-text"));
  connect(sendText, &OrvoButton::clicked, this, OrvoOsSoundControls::press(this, [this] { text(); }));
  OrvoButton* enter = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("Enter"));
  enter->setObjectName(QStringLiteral("orvo-remote-enter"));
  connect(enter, &OrvoButton::clicked, this,
          OrvoOsSoundControls::press(this, [this] { send(QStringLiteral("key"), {{"key", "Enter"}}); }));
  OrvoButton* backspace = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("Backspace"));
  backspace->setObjectName(QStringLiteral("orvo-remote-backspace"));
  connect(backspace, &OrvoButton::clicked, this,
          OrvoOsSoundControls::press(this, [this] { send(QStringLiteral("key"), {{"key", "Backspace"}}); }));
  // Collected so that refresh() can enable them together while the session is ready.
  keyboardButtons_ = {sendText, enter, backspace};
  for (OrvoButton* button : keyboardButtons_) layout->addWidget(button);
  keyboardRow_->hide();
  return keyboardRow_;
}

void OrvoRemoteBrowserPage::limitHeader() {
  // A resize may arrive before build() has made these widgets.
  if (!headerScroll_ || !body_) return;
  // The header gets its natural height up to 48 % of the body: a body 1000 high allows 480, so a
  // header wanting 300 gets 300 and one wanting 600 scrolls. The frame below keeps the rest.
  const int limit = int(body_->height() * 0.48);
  const int wanted = header_->sizeHint().height();
  headerScroll_->setMaximumHeight(std::max(0, std::min(wanted, limit)));
  // In the branded chrome on a wide screen the header is a centred surface at most 1240 wide.
  const bool branded = OrvoTamberloPresentation::maybeOf(this) && width() >= kWideHeader;
  // A width of 1400 leaves (1400 - 1240) / 2 = 80 on each side; at 800 the sum is negative and the
  // minimum of 16 applies.
  const int side = branded ? std::max(16, (width() - kHeaderMaxWidth) / 2) : 0;
  headerScroll_->setContentsMargins(side, 0, side, 0);
}

void OrvoRemoteBrowserPage::placeFloating() {
  if (!floatingSurfer_) return;
  const QSize surfer = floatingSurfer_->sizeHint();
  // On a page 600 wide the button spans 48 to 496 and the exit button starts at 544, so the two
  // stay apart. On a very narrow page its own size hint wins over the computed width.
  floatingSurfer_->setGeometry(48, 8, std::max(surfer.width(), width() - 96 - 56), surfer.height());
  exitFullScreen_->setGeometry(width() - 8 - 48, 8, 48, 48);
  // They overlap widgets managed by the layout and would otherwise be covered by those created
  // after them.
  floatingSurfer_->raise();
  exitFullScreen_->raise();
}

// The one place that derives the widgets from the state: handlers change a field and then call
// this. It can run at any time, and often, as each frame change leads here, so steps with an
// outside effect must guard against repeats.
void OrvoRemoteBrowserPage::refresh() {
  if (closing_ || !address_) return;
  const bool owned = isOwned();
  const bool ready = isReady();
  const bool oauth = isOAuthMode();
  TrinityBrowserController* session = session_;
  const bool busy = session && session->loading();

  homeAction_->setEnabled(!oauth);
  if (fillAction_) fillAction_->setEnabled(ready);
  connectionAction_->setEnabled(owned && !opening_ && !oauth);
  bookmarksAction_->setEnabled(!oauth);
  appBar_->setVisible(!fullScreen_);
  headerScroll_->setVisible(!fullScreen_);

  const bool surferEnabled = radevuButtonEnabled();
  surfer_->setEnabled(surferEnabled);
  floatingSurfer_->setEnabled(surferEnabled);
  floatingSurfer_->setVisible(fullScreen_ && !oauth);
  exitFullScreen_->setVisible(fullScreen_);
  // The page's own message comes before the general text for an error of the controller.
  QString radevuText = radevuMessage_.value_or(QString());
  if (radevuText.isEmpty() && radevuController_ && !radevuController_->errorText().isEmpty()) {
    radevuText = QStringLiteral("Could not open a website. Tap Vovevi to try again.");
  }
  radevuLine_->setText(radevuText);
  radevuLine_->setVisible(!oauth && !radevuText.isEmpty());

  addressSpinner_->setVisible(opening_ || busy);
  addressSpinner_->move(14, (address_->height() - addressSpinner_->height()) / 2);
  openButton_->setEnabled(!opening_);
  for (OrvoButton* button : std::as_const(navButtons_)) button->setEnabled(ready);
  keyboardToggle_->setEnabled(true);
  title_->setText(session && session->title() ? *session->title() : QStringLiteral("Render browser"));

  if (session && !oauth) {
    const std::optional<QString> notice = session->serverDownloadNotice();
    const QString line = notice.value_or(QStringLiteral("Checking server download availability…"));
    // Announced only when the text changes, or a screen reader would repeat it at every refresh.
    if (downloadLine_->text() != line) {
      downloadLine_->setText(line);
      platform_->announce(line);
    }
    downloadLine_->show();
  } else {
    downloadLine_->hide();
  }
  const bool hasFrame = session && session->frame().has_value();
  originLine_->setText(hasFrame ? session->urlOrigin() : QString());
  originLine_->setVisible(hasFrame);
  // The page's own error wins over the session's failure message.
  const std::optional<QString> shownError = pageError_ ? pageError_ : session ? session->failureMessage() : std::nullopt;
  const bool oauthResult = session && session->oauthCallback();
  // Shown while opening and, as long as there is neither an error nor an OAuth response, while a
  // connected session has no frame yet or is loading.
  progress_->setVisible(opening_ || (!shownError && !oauthResult && session &&
                                     ((session->sessionId() && !hasFrame) || busy)));
  verificationLine_->setVisible(session && session->requiresHumanVerification());
  errorLine_->setText(shownError.value_or(QString()));
  // An old error is held back while a new attempt or a load is under way.
  errorLine_->setVisible(shownError && !opening_ && !busy);

  keyboardRow_->setVisible(pageKeyboard_ && !fullScreen_);
  typedToggle_->setAccessibleName(typedHidden_ ? QStringLiteral("Show typed text") : QStringLiteral("Hide typed text"));
  typedToggle_->setToolTip(typedToggle_->accessibleName());
  typedToggle_->setIconName(typedHidden_ ? QStringLiteral("visibility") : QStringLiteral("visibility_off"));
  typed_->setObscured(typedHidden_);
  for (OrvoButton* button : std::as_const(keyboardButtons_)) button->setEnabled(ready);

  refreshPanel();
  refreshFrame();
  // Tells a session that has just become ready the real size of the area. Later refreshes with the
  // same size stop at the comparison with lastRequested_.
  if (ready) resizeViewport(frameArea_->size());
  limitHeader();
}

// The first match wins: the panel covers everything, then come a missing session, a frame, an
// OAuth response and loading. A frame therefore stays visible while the next page loads.
void OrvoRemoteBrowserPage::refreshFrame() {
  TrinityBrowserController* session = session_;
  if (panelShown_) {
    frameStack_->setCurrentIndex(0);
    return;
  }
  QString placeholder;
  if (!session) {
    placeholder = opening_ ? QStringLiteral("Connecting to your browser…") : QStringLiteral("Vovevi");
  } else if (session->frame()) {
    const QPointer<OrvoRemoteBrowserPage> self(this);
    // The session and the identity are captured as they are now, so that framePresented() learns
    // which frame reached the screen even if a newer one has arrived since.
    const QPointer<TrinityBrowserController> shown(session);
    const TrinityBrowserFrameIdentityRef identity = session->shownFrameIdentity();
    frameArea_->image()->setFrame(session->frame()->bytes(), frameArea_->width(), frameArea_->height(), identity,
                                  [self, shown, identity] {
                                    if (self) self->framePresented(shown, identity);
                                  });
    frameStack_->setCurrentIndex(2);
    return;
  } else if (session->oauthCallback()) {
    placeholder = QStringLiteral("Authorization response received.");
  } else if (opening_ || session->loading()) {
    placeholder = QStringLiteral("Loading your page…");
  } else {
    placeholder = QStringLiteral("Vovevi");
  }
  placeholder_->setText(placeholder);
  frameStack_->setCurrentIndex(1);
}

// ---- Opening and sending ----

std::unique_ptr<TrinityBrowserController> OrvoRemoteBrowserPage::detach() {
  // Disconnected first, so that signals sent while the session closes cannot reach changed().
  // Clearing session_ makes isReady() false at once; the caller receives the ownership and must
  // hand it to retire().
  if (session_) disconnect(session_, nullptr, this, nullptr);
  session_ = nullptr;
  presented_.reset();
  return std::move(ownedSession_);
}

// Owns the session until its closing has ended. It must not touch members of the page, because it
// goes on running after the destructor has started it.
QCoro::Task<void> OrvoRemoteBrowserPage::retire(std::unique_ptr<TrinityBrowserController> session, bool await) {
  if (!session) co_return;
  // Without waiting, the session is disposed before its closing begins, so it stops working at
  // once; dispose() then runs a second time at the end.
  if (!await) session->dispose();
  try {
    auto closing = session->close();
    co_await std::move(closing);
  } catch (...) {
    // The cleanup's outcome is the controller's own to report.
  }
  session->dispose();
}

// Makes a controller for the paired host or, without a profile, one with an empty service address
// and no transport of its own choice. It only builds; open() sets the viewport, the connections
// and the ownership.
std::unique_ptr<TrinityBrowserController> OrvoRemoteBrowserPage::build(const std::optional<OrvoBrowserHostProfile>& profile) {
  TrinityBrowserController::Options options;
  options.genericBrowser = true;
  options.oauthRedirect = inputs_.oauthRedirect;
  options.clock = clock_;
  QUrl service;
  if (profile) {
    OrvoRemoteBrowserTarget target;
    if (options_.target) {
      target = options_.target(*profile);
    } else {
      OrvoClock* clock = clock_;
      const QUrl origin = profile->origin();
      // The factory holds copies of the origin and the TLS settings and not the profile, which
      // belongs to the caller and may be gone when another transport is needed.
      const QSslConfiguration context = profile->securityContext();
      target.service = origin;
      target.transport = [origin, context, clock]() -> std::shared_ptr<TrinityBrowserTransport> {
        return std::make_shared<OrvoMacBrowserTransport>(origin, context, *clock);
      };
    }
    service = target.service;
    options.transport = target.transport();
    // The same factory serves the first transport and any the controller makes later, so all of
    // them go to the same host.
    options.accountTransportFactory = target.transport;
  }
  // Weak, because a retiring controller may still ask for the uid or a token after the auth
  // controller has gone.
  const QPointer<OrvoAuthController> auth(inputs_.auth);
  const QString owner = inputs_.ownerUid;
  return std::make_unique<TrinityBrowserController>(
      service, [auth]() { return auth ? auth->uid().value_or(QString()) : QString(); }, owner,
      [auth, owner]() -> QCoro::Task<QString> {
        if (!auth) throw OrvoStateError(QStringLiteral("Sign in again."));
        // Asks for the token of the owner by name, not of whoever is signed in at that moment.
        return auth->requireIdTokenForUid(owner);
      },
      std::move(options));
}

QCoro::Task<void> OrvoRemoteBrowserPage::open(bool fromRadevu) {
  // opening_ turns away a second call while the first one waits; oauthHandled_ turns away any call
  // after the response has been taken.
  if (!isOwned() || opening_ || oauthHandled_ || closing_) co_return;
  // An address opened by the user takes the page over from a running recommendation.
  if (!fromRadevu) releaseRadevuNavigation();
  panelShown_ = false;
  const QPointer<OrvoRemoteBrowserPage> self(this);
  bool started = false;
  try {
    QString target;
    if (isOAuthMode()) {
      if (!inputs_.initialAddress) throw OrvoFormatError(QStringLiteral("OAuth address required."));
      // Taken from the inputs, since the address field shows just the origin in this mode.
      target = inputs_.initialAddress->toString(QUrl::FullyEncoded);
    } else {
      target = OrvoNativeBrowserPolicy::normalize(address_->text(), options_.searchHost.value_or(
                                                                        OrvoNativeBrowserPolicy::configuredSearchHost()))
                   .toString(QUrl::FullyEncoded);
    }
    // Applied to the final address in both modes. The message of the exception becomes the page's
    // error below.
    if (!allowsPublicBrowserUrl(QUrl(target))) throw OrvoFormatError(QStringLiteral("Use a public HTTPS website."));
    // changed() does not overwrite an address field that has the focus, so the focus is given up
    // to let the real address appear.
    if (QWidget* focused = focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
    // A working session is kept and told to go to the new address. opening_ is not touched on this
    // path.
    if (isReady()) {
      send(QStringLiteral("navigate"), {{"url", orvoJsonText(target)}});
      refresh();
      co_return;
    }
    // Set before the first wait, so that a call arriving during it turns back above. started
    // records that this call set the flag and has to clear it.
    opening_ = true;
    started = true;
    pageError_.reset();
    cancelScroll();
    refresh();
    // The old session is closed to its end before a new one is made, so the two do not overlap.
    if (std::unique_ptr<TrinityBrowserController> old = detach()) {
      auto retiring = retire(std::move(old), true);
      co_await std::move(retiring);
    }
    if (!self) co_return;
    // The account may have changed during the wait. In that case no session is made, and the lines
    // after the try block still reset opening_.
    if (shownAndOwned()) {
      // Read at each new opening, so a host paired or cleared in the meantime takes effect here.
      const std::optional<OrvoBrowserHostProfile> profile = OrvoBrowserHostPreferences(*preferences_).load(inputs_.ownerUid);
      if (shownAndOwned()) {
        std::unique_ptr<TrinityBrowserController> made = build(profile);
        const QSize size = clampedViewport(areaSize_.width(), areaSize_.height());
        // Set before opening, so that the host can render at the right size from the start.
        made->setViewport(size.width(), size.height());
        ownedSession_ = std::move(made);
        session_ = ownedSession_.get();
        // A new session knows nothing of sizes sent to the old one; clearing this lets refresh()
        // send the size again.
        lastRequested_.reset();
        presented_.reset();
        // Connected before opening, since the changes made during the opening have to show as
        // well.
        connect(session_, &TrinityBrowserController::changed, this, [this] { changed(); });
        connect(session_, &TrinityBrowserController::frameChanged, this, [this] { refresh(); });
        refresh();
        const QPointer<TrinityBrowserController> session(session_);
        auto opening = session->open(QStringLiteral("open"), false, target);
        co_await std::move(opening);
      }
    }
  } catch (const OrvoFormatError& error) {
    if (self && !self->closing_) self->pageError_ = error.message();
  } catch (...) {
    if (self && !self->closing_) self->pageError_ = kConnectionUnavailable;
  }
  if (!self || closing_) co_return;
  // A call that failed its address check never set the flag and must leave it alone.
  if (started) opening_ = false;
  refresh();
}

void OrvoRemoteBrowserPage::send(const QString& action) { send(action, OrvoJson::object()); }

void OrvoRemoteBrowserPage::send(const QString& action, OrvoJson payload) {
  // Dropped without a message: the buttons are disabled in this state, and gestures may arrive at
  // any time.
  if (!isReady()) return;
  const bool pointer = action == QLatin1String("tap") || action == QLatin1String("scroll") ||
                       action == QLatin1String("press_start");
  // These three act on what the user sees, so they need the presented frame. "press_end" is left
  // out on purpose of the test, so a held press can still be released while frames change.
  if (pointer && !isFrameInputReady()) return;
  // Actions by which the user takes the page over from a recommendation. "scroll", "navigate" and
  // "resize" do not count.
  static const QStringList releasing{QStringLiteral("back"), QStringLiteral("forward"),     QStringLiteral("reload"),
                                     QStringLiteral("stop"), QStringLiteral("tap"),         QStringLiteral("key"),
                                     QStringLiteral("text"), QStringLiteral("press_start"), QStringLiteral("press_end")};
  if (releasing.contains(action)) releaseRadevuNavigation();
  // Scrolling gathered before a tap or key must not arrive after it. A scroll itself is exempt, as
  // cancelling would end the drag and lose the fraction kept by flushScroll().
  if (action != QLatin1String("scroll") && action != QLatin1String("press_end")) cancelScroll();
  try {
    session_->control(action, payload);
  } catch (...) {
    // Never retried: the outcome of an input the host may have applied is unknown.
    cancelScroll();
    pageError_ = kConnectionInterrupted;
    refresh();
  }
}

// Runs at each change of the session. Work that calls back into the app or shows a message is
// queued, so that it does not run inside the controller's signal.
void OrvoRemoteBrowserPage::changed() {
  if (closing_ || !session_) return;
  TrinityBrowserController* session = session_;
  if (const std::optional<OrvoBrowserOAuthCallback> callback = session->oauthCallback();
      callback && !oauthHandled_ && isOwned()) {
    // Set at once, not in the queued call, so that further changes cannot deliver the response
    // twice.
    oauthHandled_ = true;
    cancelScroll();
    const QPointer<OrvoRemoteBrowserPage> self(this);
    const OrvoBrowserOAuthCallback result = *callback;
    QMetaObject::invokeMethod(
        this,
        [self, result] {
          // Between queueing and running, the page may have closed, the account changed or the
          // session been replaced; the response is handed over only if the session still holds the
          // same one.
          if (!self || !self->shownAndOwned() || !self->session_) return;
          const std::optional<OrvoBrowserOAuthCallback> now = self->session_->oauthCallback();
          if (!now || !remoteBrowserSameCallback(*now, result)) return;
          if (self->inputs_.onOAuthCallback) self->inputs_.onOAuthCallback(result);
        },
        Qt::QueuedConnection);
  }
  // Once input is closed, gathered scrolling would apply to a page that is no longer shown.
  if (session->failureMessage() || !isFrameInputReady()) cancelScroll();
  // While the user edits the address it is never overwritten.
  if (session->url() != lastAddressShown_ && !address_->lineEdit()->hasFocus()) {
    // Updated only when the address is really shown. While the field has the focus the difference
    // remains, so the first change after that catches up.
    lastAddressShown_ = session->url();
    if (session->url()) address_->setText(session->url()->toString());
  }
  observeRadevuNavigation();
  const std::optional<QString> notice = session->serverDownloadNotice();
  const std::optional<QString> status = session->serverDownloadStatus();
  static const QStringList shown{QStringLiteral("receiving"), QStringLiteral("uploading"), QStringLiteral("saved"),
                                 QStringLiteral("failed")};
  // Only the listed statuses raise a message, and the same notice does not raise it twice in a
  // row.
  if (notice != lastDownloadNotice_ && status && shown.contains(*status)) {
    lastDownloadNotice_ = notice;
    const QPointer<OrvoRemoteBrowserPage> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, notice] {
          // A notice replaced by a newer one in the meantime is skipped; the newer one has its own
          // call.
          if (!self || !self->shownAndOwned() || !self->session_ || self->session_->serverDownloadNotice() != notice) return;
          // Removes the earlier message so that the newest is seen at once.
          if (OrvoMessenger* messenger = OrvoMessenger::maybeOf(self)) messenger->hideCurrentSnackBar();
          if (notice) orvoShowSnackBar(self, {*notice});
        },
        Qt::QueuedConnection);
  }
  refresh();
}

// Called at each change of the auth controller. For the same owner it just refreshes; otherwise it
// ends the session and removes what the former account left on screen.
void OrvoRemoteBrowserPage::identity() {
  if (closing_ || isOwned()) {
    refresh();
    return;
  }
  closeRadevu();
  cancelScroll();
  // Not waited for, so the old account's session is disposed before this method goes on.
  if (std::unique_ptr<TrinityBrowserController> old = detach()) remoteBrowserDetached(retire(std::move(old), false), "session close");
  address_->setText(QString());
  typed_->setText(QString());
  bookmarks_.clear();
  lastAddressShown_.reset();
  pageKeyboard_ = false;
  pageError_ = kAccountChangedText;
  refresh();
}

// Leaving the foreground can swallow the release of a finger or key, so a held press is ended
// here.
void OrvoRemoteBrowserPage::lifecycleChanged(bool resumed) {
  if (resumed || closing_) return;
  cancelScroll();
  if (isReady()) send(QStringLiteral("press_end"));
  if (frameArea_->hasFocus()) frameArea_->clearFocus();
}

// Full screen is a mode of the page itself: refresh() hides the bar, the header and the typing
// row, and the window is left as it is. The focus is cleared because the focused field may be
// about to disappear.
void OrvoRemoteBrowserPage::toggleFullscreen() {
  fullScreen_ = !fullScreen_;
  pageKeyboard_ = false;
  if (QWidget* focused = focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
  refresh();
  placeFloating();
}

void OrvoRemoteBrowserPage::focusAddress() {
  if (isOAuthMode() || closing_) return;
  cancelScroll();
  if (isReady()) send(QStringLiteral("press_end"));
  // The header is hidden in full screen, and a hidden field cannot take the focus.
  if (fullScreen_) {
    fullScreen_ = false;
    refresh();
  }
  const QPointer<OrvoRemoteBrowserPage> self(this);
  // Queued so that the header is visible again by the time the field is given the focus.
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (!self || self->closing_) return;
        self->address_->lineEdit()->setFocus(Qt::ShortcutFocusReason);
        self->address_->lineEdit()->selectAll();
      },
      Qt::QueuedConnection);
}

void OrvoRemoteBrowserPage::text() {
  const QString typed = typed_->text();
  // Spaces alone are sent as typed; only an empty field sends nothing.
  if (typed.isEmpty()) return;
  send(QStringLiteral("text"), {{"text", orvoJsonText(typed)}});
  typed_->setText(QString());
  typed_->lineEdit()->clearFocus();
}

void OrvoRemoteBrowserPage::goHome() {
  if (isOAuthMode()) return;
  QUrl start;
  start.setScheme(QStringLiteral("https"));
  start.setHost(options_.searchHost.value_or(OrvoNativeBrowserPolicy::configuredSearchHost()));
  start.setPath(QStringLiteral("/"));
  start.setQuery(QStringLiteral("kp=1"));
  // Goes through the address field and open(), so the start page passes the same checks as a typed
  // address and reuses a ready session.
  address_->setText(start.toString());
  remoteBrowserDetached(open(), "open");
}

// ---- Bookmarks ----

void OrvoRemoteBrowserPage::loadBookmarks() {
  bookmarks_.clear();
  const std::optional<QStringList> stored = preferences_->getStringList(bookmarkKey(inputs_.ownerUid));
  if (!stored) return;
  for (const QString& address : *stored) {
    // Counts accepted addresses, so refused or repeated entries do not use up the limit.
    if (bookmarks_.size() >= kMaxBookmarks) break;
    // Earlier builds stored addresses decoded ("a b"), which the strict parse refuses; read those
    // leniently and keep every address in its encoded form from here on.
    QUrl parsed(address, QUrl::StrictMode);
    if (!parsed.isValid()) parsed = QUrl(address, QUrl::TolerantMode);
    if (!allowsPublicBrowserUrl(parsed)) continue;
    const QString encoded = parsed.toString(QUrl::FullyEncoded);
    // Compared after encoding: entries ending in "a b" and "a%20b" become one. The stored list
    // itself is not rewritten here.
    if (!bookmarks_.contains(encoded)) bookmarks_ << encoded;
  }
}

QCoro::Task<void> OrvoRemoteBrowserPage::bookmark() {
  if (!isOwned() || !session_ || !allowsPublicBrowserUrl(session_->url())) co_return;
  const QPointer<OrvoRemoteBrowserPage> self(this);
  // Encoded, so the stored text reads back under the strict parse.
  const QString address = session_->url()->toString(QUrl::FullyEncoded);
  try {
    // Worked on as a copy; bookmarks_ takes it over only after the write has succeeded, so the
    // list on screen matches the stored one.
    QStringList next = bookmarks_;
    if (!next.contains(address)) next << address;
    next = next.mid(0, kMaxBookmarks);
    auto writing = preferences_->setStringList(bookmarkKey(inputs_.ownerUid), next);
    const bool written = co_await std::move(writing);
    if (!self || !written) co_return;
    bookmarks_ = next;
    refresh();
    if (radevuController_) {
      // Tells the recommendation controller as well, in the same encoded form.
      auto marking = radevuController_->setBookmarked(address);
      co_await std::move(marking);
    }
    co_return;
  } catch (...) {
  }
  if (self) orvoShowSnackBar(self, {QStringLiteral("Could not save this bookmark."), 4000});
}

QCoro::Task<void> OrvoRemoteBrowserPage::showBookmarks() {
  const QPointer<OrvoRemoteBrowserPage> self(this);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("orvo-remote-bookmark-list"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  if (bookmarks_.isEmpty()) {
    column->addWidget(new OrvoText(QStringLiteral("Open a page and choose Save bookmark.")));
  }
  for (const QString& address : std::as_const(bookmarks_)) {
    auto* row = new OrvoListRow(address);
    row->setObjectName(QStringLiteral("orvo-remote-bookmark"));
    // The chosen address becomes the dialog's result, while Close gives an invalid QVariant; the
    // test after the wait tells the two apart.
    connect(row, &OrvoListRow::clicked, content, [content, address] { orvoCloseModal(content, address); });
    column->addWidget(row);
  }
  auto* box = new OrvoDialogBox(QStringLiteral("Bookmarks"), content, {{QStringLiteral("Close"), QVariant()}});
  QFuture<QVariant> showing = orvoShowDialog(this, box, {QStringLiteral("orvo-remote-bookmarks")});
  const QVariant chosen = co_await std::move(showing);
  if (!self || !chosen.isValid() || closing_) co_return;
  // A bookmark is opened like a typed address, with all checks of open().
  address_->setText(chosen.toString());
  co_await open();
}

// ---- Host pairing ----

QCoro::Task<void> OrvoRemoteBrowserPage::hostSettings() {
  if (!isOwned() || opening_ || isOAuthMode()) co_return;
  const QPointer<OrvoRemoteBrowserPage> self(this);
  auto* area = new OrvoTextArea(QStringLiteral("Paste Phone Setup from Vovevi Host"));
  area->setObjectName(QStringLiteral("orvo-remote-host-setup"));
  area->setLines(4, 8);
  // The text is copied on each change because the field belongs to the dialog and may be gone when
  // the wait ends.
  const std::shared_ptr<QString> pasted = std::make_shared<QString>();
  connect(area, &OrvoTextArea::textChanged, area, [area, pasted] { *pasted = area->text(); });
  auto* box = new OrvoDialogBox(QStringLiteral("MacBook browser"), area,
                                {{QStringLiteral("Cancel"), QVariant()},
                                 {QStringLiteral("Use cloud"), QStringLiteral("cloud")},
                                 {QStringLiteral("Use MacBook"), QStringLiteral("mac"), true}});
  QFuture<QVariant> choosing = orvoShowDialog(this, box, {QStringLiteral("orvo-remote-host")});
  // Cancel gives an invalid QVariant, which turns into an empty string and ends the method with
  // nothing changed.
  const QString choice = (co_await std::move(choosing)).toString();
  if (!self || choice.isEmpty()) co_return;
  std::exception_ptr failure;
  try {
    OrvoBrowserHostPreferences hosts(*preferences_);
    if (choice == QLatin1String("mac")) {
      // Parsed before anything is stored. A failure here or in the steps below ends in the catch,
      // and its text is shown as the page's error.
      const OrvoBrowserHostProfile profile = OrvoBrowserHostProfile::parse(*pasted);
      auto* confirm = new OrvoSelectableText(profile.origin().toString() + QStringLiteral("\n\nCompare this fingerprint with your Mac:\n") +
                                             profile.fingerprint());
      confirm->setObjectName(QStringLiteral("orvo-remote-host-fingerprint"));
      auto* second = new OrvoDialogBox(QStringLiteral("Confirm your MacBook"), confirm,
                                       {{QStringLiteral("Cancel"), QVariant()}, {QStringLiteral("Connect"), true, true}});
      QFuture<QVariant> confirming = orvoShowDialog(this, second, {QStringLiteral("orvo-remote-host-confirm")});
      const QVariant connectChosen = co_await std::move(confirming);
      // The user compares the fingerprint first; without Connect the profile is not saved and the
      // running session stays.
      if (!self || !connectChosen.toBool()) co_return;
      auto saving = hosts.save(inputs_.ownerUid, profile);
      co_await std::move(saving);
    } else {
      auto clearing = hosts.clear(inputs_.ownerUid);
      co_await std::move(clearing);
    }
    if (!self || !shownAndOwned()) co_return;
    cancelScroll();
    // The running session still uses the former host, so it is closed before the address is opened
    // again.
    if (std::unique_ptr<TrinityBrowserController> old = detach()) {
      refresh();
      auto retiring = retire(std::move(old), true);
      co_await std::move(retiring);
    }
    if (!self || !shownAndOwned()) co_return;
    pageError_.reset();
    refresh();
    // The address shown is opened through the new choice; with an empty field the page waits for
    // the user.
    if (!address_->text().trimmed().isEmpty()) {
      auto opening = open();
      co_await std::move(opening);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure && self && shownAndOwned()) {
    pageError_ = remoteBrowserFailureText(failure);
    refresh();
  }
}

// ---- Application assistant ----

void OrvoRemoteBrowserPage::applicationAssistant() {
  // Checked at the click itself, since the button may have been enabled for a state that has
  // passed.
  if (!isReady() || !inputs_.applicationService || !session_) return;
  const OrvoBrowserApplicationService& service = *inputs_.applicationService;
  // A service without an isCurrent function is refused, just like one that answers false.
  if (!service.isCurrent || !service.isCurrent() || !service.makeSheet) return;
  cancelScroll();
  // The sheet acts on the page through the session's action function and does not need this
  // widget. A null sheet means there is nothing to show.
  QWidget* sheet = service.makeSheet(session_->applicationActionFunction(), inputs_.auth);
  if (!sheet) return;
  auto* frame = new QScrollArea;
  frame->setObjectName(QStringLiteral("orvo-remote-application"));
  frame->setFrameShape(QFrame::NoFrame);
  frame->setWidgetResizable(true);
  frame->setWidget(sheet);
  // Nine tenths of the window: 720 for a window 800 high.
  frame->setMinimumHeight(int(window()->height() * 0.9));
  (void)orvoShowModalBottomSheet(this, frame, {QStringLiteral("orvo-remote-application")});
}
