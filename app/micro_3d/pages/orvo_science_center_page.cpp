/*
 * Lays out a scrolling landing page whose single row opens the Dovoz 3I experience. A tap
 * assembles client, session and page in that order, each taking over the one before, and pushes
 * the page as a route. The account id is read once per tap and stays fixed for that experience,
 * while the account controller is reached through a guarded pointer on later calls. The heading
 * depends on the layout in force, so its style is worked out again on show, resize and look
 * change.
 */
#include "app/micro_3d/pages/orvo_science_center_page.h"

#include <QtWidgets/QBoxLayout>

#include "app/account/orvo_auth_controller.h"
#include "app/account/pages/orvo_account_page.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_design.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/common/orvo_log.h"
#include "app/micro_3d/micro_3d_session.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"

OrvoScienceCenterPage::OrvoScienceCenterPage(OrvoScienceCenterPageInputs inputs, OrvoScienceCenterOptions options,
                                             QWidget* parent)
    : QWidget(parent), auth_(inputs.auth), options_(std::move(options)) {
  setObjectName(QStringLiteral("science-center-page"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  OrvoAppBarConfig bar;
  bar.title = new OrvoText(QStringLiteral("Science Center"));
  outer->addWidget(new OrvoAppBar(std::move(bar)));

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 20, 20, 24);
  column->setSpacing(12);
  heading_ = new OrvoText(QStringLiteral("Explore and ask questions"));
  heading_->setObjectName(QStringLiteral("science-center-heading"));
  heading_->setWordWrap(true);
  column->addWidget(heading_);
  auto* intro = new OrvoText(QStringLiteral("Interactive experiences connected to the growing Dovoz 3I Brain."));
  intro->setWordWrap(true);
  column->addWidget(intro);

  auto* card = new OrvoCard;
  card->setPadding(OrvoInsets::all(4));
  auto* entries = new QVBoxLayout(card);
  entry_ = new OrvoListRow(QStringLiteral("Dovoz 3I"),
                           QStringLiteral("Enter a microscopic environment, explore a report, and recall earlier experiences."));
  entry_->setObjectName(QStringLiteral("science-center-dovoz3i"));
  entry_->setSubtitleMaxLines(4);  // its whole sentence, on a phone at a large text size too
  entry_->setLeadingIcon(QStringLiteral("science_outlined"));
  entry_->setTrailingIcon(QStringLiteral("chevron_right"));
  entry_->setPlain(true);
  connect(entry_, &OrvoListRow::clicked, this, [this] { openDovoz3i(); });
  entries->addWidget(entry_);
  column->addWidget(card);
  column->addStretch(1);

  auto* scroll = new OrvoScrollView(content);
  scroll->setWidgetResizable(true);
  OrvoTamberloModuleFrameOptions frame;
  frame.maxWidth = 1120;
  frame.alignment = Qt::AlignTop | Qt::AlignHCenter;
  frame.clearChildBackground = false;
  outer->addWidget(new OrvoTamberloModuleFrame(scroll, frame), 1);

  // The callback checks a guarded pointer, so a look change after the page is gone does nothing.
  // The direct call below styles the heading without waiting for a change.
  const QPointer<OrvoScienceCenterPage> self(this);
  orvoWatchTamberloLook(this, [self] {
    if (self) self->restyle();
  });
  restyle();
}

Dovoz3iPage* OrvoScienceCenterPage::openDovoz3i() {
  // The getters below outlive this call, so they copy a guarded pointer; once the controller is
  // destroyed they see null instead of a dangling address.
  const QPointer<OrvoAuthController> auth = auth_;
  const QString uid = auth ? auth->uid().value_or(QString()) : QString();
  Dovoz3iClient::UidGetter currentUid = [auth]() -> std::optional<QString> {
    return auth ? auth->uid() : std::nullopt;
  };
  // Asks for a token of the account captured at the tap, not of whoever is signed in later. This
  // is a plain function returning a task, so its throw reaches the caller at the call, before
  // anything is awaited.
  Dovoz3iClient::TokenGetter token = [auth, uid]() -> QCoro::Task<QString> {
    if (!auth) throw OrvoStateError(QStringLiteral("The signed-in account changed before the request."));
    return auth->requireIdTokenForUid(uid);
  };
  std::unique_ptr<Dovoz3iClient> client;
  try {
    client = std::make_unique<Dovoz3iClient>(currentUid, uid, std::move(token), options_.connection);
  } catch (const OrvoArgumentError&) {
    // A build without the chat backend, or with one outside the origin rule.
    orvoShowSnackBar(this, {QStringLiteral("The Dovoz 3I Brain is not connected.")});
    return nullptr;
  }
  auto* session = new Dovoz3iSession(auth, std::move(client), currentUid, uid);
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
  if (!navigator) {
    // No page has taken the session yet, so this function still owns it and must delete it before
    // giving up.
    delete session;
    return nullptr;
  }
  auto* page = new Dovoz3iPage(session, options_.page);
  navigator->push(orvoSpiritRoute(page, {}, QStringLiteral("science-center/dovoz3i")));
  return page;
}

void OrvoScienceCenterPage::restyle() {
  // The large display heading belongs to the wide branded layout; elsewhere a small one.
  if (orvoAccountTabletPalette(this)) {
    OrvoTextStyle display;
    display.family = QString::fromLatin1(kOrvoDisplayFamily);
    heading_->setRole(&OrvoTextTheme::headlineMedium);
    heading_->setStyleOverride(display);
  } else {
    heading_->setRole(&OrvoTextTheme::titleLarge);
    // The empty override drops the display family set by the other branch; otherwise a page that
    // was once wide would keep it.
    heading_->setStyleOverride({});
  }
}

// The constructor may style the heading before the page stands in its final window, so showing it
// repeats the choice.
void OrvoScienceCenterPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  restyle();
}

void OrvoScienceCenterPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  restyle();
}
