// Revoru Vuru's meal request and the Velmor Times reader; neither has its service, so both answer
// with what is not connected.
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QStackedLayout>

#include "app/common/orvo_text.h"
#include "app/native/native_account_personal.h"
#include "app/native/native_program_frame.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text_field.h"

// Revoru Vuru

struct OrvoNativeChefPage::State {
  OrvoTextArea* request = nullptr;
  // Stays empty until the first press of the create button, then holds the latest answer.
  std::optional<QString> status;
  StatusNotice* notice = nullptr;
};

OrvoNativeChefPage::OrvoNativeChefPage(std::function<void()> onBack, std::function<void()> onHome, QWidget* parent)
    : QWidget(parent), d_(std::make_unique<State>()) {
  State& d = *d_;
  d.notice = new StatusNotice(QString(), QStringLiteral("chef-status"));
  // There is nothing to report at first. This page has no refresh(), so createMeal() is the one
  // place that brings the notice up.
  d.notice->hide();
  d.request = personalTextArea(QStringLiteral("Describe the meal or experience you want"), QStringLiteral("chef-request"), 3, 6);
  auto* list = new ProgramList(
      QStringLiteral("chef-list"),
      {new AdapterBoundary(QStringLiteral("Original Revoru Vuru contract"),
                           QStringLiteral("The culinary corpus is retrieved first. An authenticated AI adapter may then return the "
                                          "complete structured meal JSON, and a storage adapter may save that exact meal."),
                           QStringLiteral("chef-adapter-boundary")),
       d.notice,
       new Section(QStringLiteral("Meal request"), std::nullopt,
                   personalColumn({d.request, new PersonalButton(PersonalButton::Kind::primary, QStringLiteral("Create Temple Meal"),
                                                                 QStringLiteral("menu_book"), QStringLiteral("chef-create-meal"),
                                                                 [this] { createMeal(); })}))});
  auto* frame = new NativeProgramFrame({QStringLiteral("chef"), QStringLiteral("Revoru Vuru"),
                                        QString::fromUtf8("Corpus retrieval → authenticated JSON meal → durable save"),
                                        QStringLiteral("restaurant_menu"), std::move(onBack), std::move(onHome), list});
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame);
}

// Defaulted in this file because State is only declared in the header, and unique_ptr needs the
// full type to delete it.
OrvoNativeChefPage::~OrvoNativeChefPage() = default;

// Checks only whether the trimmed request has text and picks one of two messages. The request
// field is not cleared or changed, so the user can go on editing it.
void OrvoNativeChefPage::createMeal() {
  personalUnfocus(this);
  d_->status = orvoTrim(d_->request->text()).isEmpty()
                   ? QStringLiteral("Describe the meal you want to prepare.")
                   : QStringLiteral("Revoru Vuru needs both its culinary corpus retriever and authenticated structured-JSON "
                                    "generator. No meal was invented.");
  d_->notice->show(d_->status);
}

// Velmor Times

namespace {
// The values double as positions in the stacked layout: feed is 0 and info is 1. A reordering here
// must be matched by the order in which the constructor adds the two lists.
enum class NewsView { feed, info };
}

struct OrvoNativeNewsPage::State {
  // Kept here rather than passed to the frame, because the frame's back action goes to back(),
  // which first has to decide whether to leave the page at all.
  std::function<void()> onBack;
  NewsView view = NewsView::feed;
  // Supplies the dropdown's single entry as well as the starting choice, so index 0 matches this
  // text from the beginning.
  QString category = QStringLiteral("All");
  std::optional<QString> status;
  NativeProgramFrame* frame = nullptr;
  QStackedLayout* views = nullptr;
  StatusNotice* notice = nullptr;
};

OrvoNativeNewsPage::OrvoNativeNewsPage(std::function<void()> onBack, std::function<void()> onHome, QWidget* parent)
    : QWidget(parent), d_(std::make_unique<State>()) {
  State& d = *d_;
  d.onBack = std::move(onBack);
  d.notice = new StatusNotice(QString(), QStringLiteral("news-status"));

  auto* category = new OrvoDropdown(QStringLiteral("Category"));
  category->setObjectName(QStringLiteral("news-category"));
  category->setVariant(OrvoFieldVariant::filled);
  category->setItems({d.category});
  // Selected before the handler is connected, so this initial setting does not run through it.
  category->setCurrentIndex(0);
  const auto choose = OrvoOsSoundControls::selection(category, [this, category](QVariant value) {
    // A cleared choice changes nothing.
    if (value.isValid() && value.toInt() >= 0) d_->category = category->items().value(value.toInt());
  });
  connect(category, &OrvoDropdown::currentIndexChanged, this, [choose](int index) { choose(index); });
  // The button has an icon and no label, so the accessible name and the tooltip below are what
  // tell users its purpose.
  auto* refreshButton = new OrvoButton(OrvoButtonKind::outlined, QString());
  refreshButton->setObjectName(QStringLiteral("news-refresh"));
  refreshButton->setIconName(QStringLiteral("refresh"));
  refreshButton->setFixedSize(56, 56);
  refreshButton->setAccessibleName(QStringLiteral("Refresh Velmor Times"));
  OrvoTooltip::install(refreshButton, QStringLiteral("Refresh Velmor Times"));
  nativeConnectAction(refreshButton, nativeAction([this] { loadFeed(); }));
  auto* controlsRow = new QWidget;
  auto* row = new QHBoxLayout(controlsRow);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  // The dropdown gets the stretch and takes the spare width, while the button keeps its fixed 56
  // by 56 size.
  row->addWidget(category, 1);
  row->addWidget(refreshButton, 0, Qt::AlignVCenter);

  auto* feed = new ProgramList(
      QStringLiteral("news-feed-list"),
      {new AdapterBoundary(QStringLiteral("Velmor Times data boundary"),
                           QStringLiteral("Only articles returned by the velmor_global_news Firebase feed adapter are rendered. "
                                          "Consumer refresh and public source opening remain separate typed operations."),
                           QStringLiteral("news-adapter-boundary")),
       d.notice,
       new Section(QStringLiteral("Feed controls"), std::nullopt,
                   personalColumn({controlsRow, new PersonalButton(PersonalButton::Kind::secondary, QStringLiteral("News Information"),
                                                                   QStringLiteral("info_outline"), QStringLiteral("news-open-info"),
                                                                   [this] {
                                                                     // Views are switched by changing this value and then
                                                                     // calling refresh(), which moves the stack and the
                                                                     // title together. Setting the stack directly would
                                                                     // leave the title and back() on the old view.
                                                                     d_->view = NewsView::info;
                                                                     refresh();
                                                                   })})),
       new Section(QStringLiteral("No articles"), std::nullopt,
                   new PersonalLabel(QStringLiteral("No verified Velmor Times articles are currently loaded."), PersonalLabel::Tone::muted),
                   QStringLiteral("news-empty-feed"))});
  auto* info = new ProgramList(
      QStringLiteral("news-info-list"),
      {new Section(QStringLiteral("Velmor Times"), std::nullopt,
                   new PersonalLabel(QStringLiteral("The reader loads the velmor_global_news collection in newest-first order, "
                                                    "displays the record supplied by Firebase, and keeps the original source visible "
                                                    "when one is provided."),
                                     PersonalLabel::Tone::ink)),
       new Section(QStringLiteral("Refresh boundary"), std::nullopt,
                   new PersonalLabel(QStringLiteral("The ordinary refresh requests the latest verified feed. Global replacement of "
                                                    "the news collection remains a separate administrator operation and is not "
                                                    "exposed in this reader."),
                                     PersonalLabel::Tone::ink))});
  auto* body = new QWidget;
  d.views = new QStackedLayout(body);
  // Added first to get index 0, the value of NewsView::feed; the information list follows at index
  // 1.
  d.views->addWidget(feed);
  d.views->addWidget(info);
  // The frame is stored because refresh() changes its title. Home is handed over directly, since
  // leaving for home does not depend on which view is open.
  d.frame = new NativeProgramFrame({QStringLiteral("news"), QStringLiteral("Velmor Times"),
                                    QString::fromUtf8("Firebase feed → article → information or public source"),
                                    QStringLiteral("newspaper"), [this] { back(); }, std::move(onHome), body});
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(d.frame);
  // Applies the starting state once the frame, the stack and the notice exist; refresh() uses all
  // three without checking them.
  refresh();
}

OrvoNativeNewsPage::~OrvoNativeNewsPage() = default;

// Only records a status and redraws. The list of widgets in the feed view stays the same,
// including its empty-feed section.
void OrvoNativeNewsPage::loadFeed() {
  d_->status = QStringLiteral("The Velmor Times Firebase feed adapter is not connected. No articles were substituted.");
  refresh();
}

// Works as a two-level step: from the information view it returns to the feed, and from the feed
// it calls the opener's callback, if there is one. So from the information view it takes two
// presses to leave the page.
void OrvoNativeNewsPage::back() {
  if (d_->view == NewsView::feed) {
    if (d_->onBack) d_->onBack();
    // Returns without a refresh() because the callback may have closed this page, and nothing here
    // has changed.
    return;
  }
  d_->view = NewsView::feed;
  refresh();
}

// Copies the status and the view to the widgets. Handlers that change either one call this
// afterwards.
void OrvoNativeNewsPage::refresh() {
  d_->notice->show(d_->status);
  d_->frame->setTitle(d_->view == NewsView::feed ? QStringLiteral("Velmor Times") : QStringLiteral("News Information"));
  // The cast relies on the enum values matching the order of the stack: info is 1 and shows the
  // second list.
  d_->views->setCurrentIndex(int(d_->view));
}
