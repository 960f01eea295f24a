/*
 * Builds the news list and the page that reads one story from it. The list page's constructor lays
 * out its widgets first, then makes the store, registers a listener and asks the store to load.
 * Each notification runs synchronise, which merges the store's edition into shown_, and redraw
 * then rebuilds the cards from shown_. A card holds only its story's id, so a tap goes to
 * openStory, which looks that id up in the store's current edition and pushes a reading page with
 * its own copy of the article. Both pages hand source addresses to the opener they were given and
 * adjust their chrome on show and on resize.
 */
#include "app/media/pages/orvo_news_page.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QSet>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QBoxLayout>
#include <algorithm>

#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/media/pages/orvo_media_page.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/theme/tamberlo_material.h"

namespace {

constexpr QRgb kLoaderColor = 0xFFD8B560;
constexpr double kListMaxWidth = 1200;
constexpr double kReadingMaxWidth = 1040;

void styleBarAction(OrvoButton* button, bool tablet) {
  button->setStyleOverride(orvoTamberloBarActionStyle(button, tablet));
}

// Makes a new text on each call, because the bars of both pages need a title and a widget can sit
// under only one parent.
OrvoText* barTitle() {
  auto* title = new OrvoText(QStringLiteral("Velmor Times"));
  return title;
}

// A story card: taps and Enter or Space open the story.
class NewsStoryCard : public OrvoCard {
 public:
  // Strong focus lets the card be reached by Tab as well as by click; without it the key handler
  // below would get no keys.
  explicit NewsStoryCard(std::function<void()> onOpen) : onOpen_(std::move(onOpen)) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) pressed_ = true;
    // Accepted for every button, so a press on the card does not travel on to the widgets behind
    // it.
    event->accept();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A tap needs a left press that began on this card and a left release inside it. Pressing,
    // dragging off the card and letting go there opens nothing.
    const bool tapped = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (tapped) open();
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
      open();
      return;
    }
    OrvoCard::keyPressEvent(event);
  }

 private:
  void open() {
    // The press may close this card's list: run it after the event.
    auto action = onOpen_;
    // The queued call owns its copy of the action, so it does not read the member. The card is the
    // call's context: if the card is deleted before the call runs, Qt drops the call.
    QMetaObject::invokeMethod(this, [action] { action(); }, Qt::QueuedConnection);
  }
  std::function<void()> onOpen_;
  bool pressed_ = false;
};

}  // namespace

OrvoNewsPage::OrvoNewsPage(std::function<QString()> ownerScope, OrvoNewsSourceOpener openSource,
                           OrvoNewsPageOptions options, QWidget* parent)
    : QWidget(parent), ownerScope_(std::move(ownerScope)), openSource_(std::move(openSource)), options_(std::move(options)) {
  setObjectName(QStringLiteral("orvo-news-page"));
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  refresh_ = orvoIconButton(QStringLiteral("refresh"), QStringLiteral("Refresh news"), QStringLiteral("news-refresh"));
  // The store does not exist yet at this point. The press reads store_ only when it happens, which
  // is after the constructor has made the store.
  orvoConnectPress(refresh_, [this] { store_->refresh(); });
  OrvoAppBarConfig bar;
  bar.title = barTitle();
  bar.actions = {refresh_};
  // The bar lays itself out for the window's width, so it spans the window above the surface.
  outer->addWidget(new OrvoAppBar(bar));

  // The strip sits above the scroll view, not inside it, so it stays in view however far the list
  // is scrolled.
  refreshingStrip_ = new QWidget;
  refreshingStrip_->setObjectName(QStringLiteral("news-refreshing"));
  // Holds the loader and the margins above and below it: 5 + 32 + 5 = 42. Change these numbers
  // together.
  refreshingStrip_->setFixedHeight(42);
  auto* strip = new QHBoxLayout(refreshingStrip_);
  strip->setContentsMargins(0, 5, 0, 5);
  OrvoZurevLoaderOptions loader;
  loader.size = 32;
  loader.turnPeriodMs = 5000;
  loader.color = QColor::fromRgba(kLoaderColor);
  loader.label = QStringLiteral("Refreshing news");
  strip->addWidget(new OrvoZurevLoader(loader), 0, Qt::AlignCenter);
  column->addWidget(refreshingStrip_);

  auto* body = new QWidget;
  auto* list = new QVBoxLayout(body);
  list->setContentsMargins(20, 16, 20, 24);
  list->setSpacing(8);
  heading_ = new OrvoText(QStringLiteral("Positive Rovodaian news"));
  heading_->setRole(&OrvoTextTheme::titleLarge);
  heading_->setWordWrap(true);
  list->addWidget(heading_);
  auto* line = new OrvoText(QStringLiteral("Faith, service, worship, and communities doing good."));
  line->setWordWrap(true);
  list->addWidget(line);
  status_ = new OrvoText(QStringLiteral("Loading the latest edition…"));
  status_->setObjectName(QStringLiteral("news-status"));
  status_->setRole(&OrvoTextTheme::bodySmall);
  status_->setWordWrap(true);
  list->addWidget(status_);

  empty_ = new QWidget;
  empty_->setObjectName(QStringLiteral("news-empty"));
  auto* emptyColumn = new QVBoxLayout(empty_);
  emptyColumn->setContentsMargins(0, 32, 0, 16);
  emptyColumn->setSpacing(10);
  emptyColumn->addWidget(new OrvoIcon(QStringLiteral("newspaper"), 48), 0, Qt::AlignHCenter);
  auto* none = new OrvoText(QStringLiteral("No edition available yet"));
  none->setRole(&OrvoTextTheme::titleMedium);
  none->setAlignment(Qt::AlignHCenter);
  emptyColumn->addWidget(none);
  auto* later = new OrvoText(QStringLiteral("Suitable stories will appear here after the next successful collection."));
  later->setWordWrap(true);
  later->setAlignment(Qt::AlignHCenter);
  emptyColumn->addWidget(later);
  auto* retry = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Try again"));
  retry->setObjectName(QStringLiteral("news-try-again"));
  orvoConnectPress(retry, [this] { store_->refresh(); });
  emptyColumn->addWidget(retry, 0, Qt::AlignHCenter);
  list->addWidget(empty_);

  cards_ = new QVBoxLayout;
  cards_->setSpacing(4);
  list->addLayout(cards_);
  // Takes up the spare height, so a short list stays at the top instead of spreading out.
  list->addStretch(1);
  scroll_ = new OrvoScrollView(body);
  scroll_->setObjectName(QStringLiteral("news-list"));
  column->addWidget(scroll_, 1);

  // Starts in the non-tablet form; followLayout sets the real one when the page is shown or
  // resized.
  chrome_ = new OrvoTamberloResponsiveChrome(false, page, orvo::media::brandedSurface(kListMaxWidth));
  outer->addWidget(chrome_, 1);

  // Start: the store, its listener, one synchronisation, then the load.
  store_ = new OrvoNewsStore(options_.store, this);
  QPointer<OrvoNewsPage> self(this);
  listener_ = store_->addListener([self] {
    if (self) self->synchronise();
  });
  // Draws the page from what the store holds before loading starts, so the status, the strip and
  // the empty notice are already set when the load reports back.
  synchronise();
  store_->load();
}

OrvoNewsPage::~OrvoNewsPage() {
  // The listener goes first, so nothing dispose does can call synchronise on a page that is being
  // destroyed.
  store_->removeListener(listener_);
  store_->dispose();
}

QStringList OrvoNewsPage::shownIds() const {
  QStringList ids;
  for (const OrvoNewsArticle& article : shown_) ids.append(article.id);
  return ids;
}

// Chooses between keeping the reader's order and making a new one. The same edition id keeps the
// order and takes the fresh article contents; a different id, or the first run, shuffles.
void OrvoNewsPage::synchronise() {
  const std::optional<OrvoNewsEdition> edition = store_->edition();
  const std::optional<QString> id = edition ? std::optional<QString>(edition->editionId) : std::nullopt;
  const QList<OrvoNewsArticle> articles = edition ? edition->articles : QList<OrvoNewsArticle>();
  // shownOnce_ is needed because shownEditionId_ starts empty, which would equal the id of "no
  // edition" on the very first run.
  if (shownOnce_ && id == shownEditionId_) {
    // Keep the order of what is still there; newcomers go after it in the edition's order.
    QList<OrvoNewsArticle> kept;
    QSet<QString> keptIds;
    // Example: shown C, A, B and the same edition now holding A, C, D. C and A are found and kept
    // in that order, B is dropped, and the next loop adds D, giving C, A, D.
    for (const OrvoNewsArticle& was : shown_) {
      for (const OrvoNewsArticle& now : articles) {
        if (now.id == was.id) {
          kept.append(now);
          keptIds.insert(now.id);
          break;
        }
      }
    }
    for (const OrvoNewsArticle& now : articles) {
      if (!keptIds.contains(now.id)) kept.append(now);
    }
    shown_ = kept;
  } else {
    shownOnce_ = true;
    shownEditionId_ = id;
    shown_ = articles;
    // Only the low 32 bits of the seed count: 4294967301 (2^32 + 5) gives the same order as 5. A
    // fixed seed makes the order repeatable for the same list of articles.
    QRandomGenerator random(quint32(options_.seed ? options_.seed() : QRandomGenerator::system()->generate()));
    std::shuffle(shown_.begin(), shown_.end(), random);
  }
  redraw();
}

QWidget* OrvoNewsPage::storyCard(const OrvoNewsArticle& article) {
  const QString id = article.id;
  QPointer<OrvoNewsPage> self(this);
  auto* card = new NewsStoryCard([self, id] {
    if (self) self->openStory(id);
  });
  card->setObjectName(QStringLiteral("news-story-") + id);
  auto* column = new QVBoxLayout(card);
  column->setSpacing(6);
  auto* headline = new OrvoText(article.headline);
  headline->setRole(&OrvoTextTheme::titleMedium);
  headline->setWordWrap(true);
  headline->setBreaksLongWords(true);
  column->addWidget(headline);
  // Credit on the first line, mode on the second; the date joins the second line only when the
  // article has one.
  QString details = article.credit() + QLatin1Char('\n') + article.modeLabel();
  if (article.publishedAt) details += QStringLiteral(" • ") + orvoNewsDate(*article.publishedAt);
  auto* about = new OrvoText(details);
  about->setRole(&OrvoTextTheme::bodySmall);
  about->setWordWrap(true);
  about->setBreaksLongWords(true);
  column->addWidget(about);
  auto* original = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Original article"));
  original->setObjectName(QStringLiteral("news-original"));
  original->setIconName(QStringLiteral("open_in_new"));
  const QString address = article.sourceUrl;
  orvoConnectPress(original, [self, address] {
    if (self && self->openSource_) self->openSource_(address);
  });
  column->addWidget(original, 0, Qt::AlignRight);
  return card;
}

void OrvoNewsPage::redraw() {
  const bool refreshing = store_->refreshing();
  // While a refresh runs this button is disabled and, through the empty notice below, "Try again"
  // is hidden, so neither can start a second one.
  refresh_->setEnabled(!refreshing);
  refreshingStrip_->setVisible(refreshing);
  status_->setText(store_->status().value_or(QStringLiteral("Loading the latest edition…")));
  empty_->setVisible(!refreshing && shown_.isEmpty());
  // takeAt returns null once the layout is empty, which ends the loop. A layout item does not own
  // its widget, so both have to be deleted.
  while (QLayoutItem* item = cards_->takeAt(0)) {
    // Nothing on a card is running here: every press on one is handled after its own event.
    delete item->widget();
    delete item;
  }
  for (const OrvoNewsArticle& article : shown_) cards_->addWidget(storyCard(article));
}

void OrvoNewsPage::openStory(const QString& id) {
  const std::optional<OrvoNewsEdition> edition = store_->edition();
  if (edition) {
    for (const OrvoNewsArticle& article : edition->articles) {
      // Compares with the store's edition, not with shown_, so a card left from an older list
      // cannot open a story that is gone.
      if (article.id != id) continue;
      OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
      if (!navigator) return;
      navigator->push(new OrvoRoute(new OrvoNewsReadingPage(article, openSource_, options_.reader),
                                    QStringLiteral("news-story")));
      return;
    }
  }
  // Reached when there is no edition or it no longer holds the story; the redraw then removes the
  // outdated card.
  synchronise();
}

// Applies the tablet or the narrow look to the chrome, the refresh button, the list background and
// the heading together. It can run any number of times, since it sets every value for both cases.
void OrvoNewsPage::followLayout() {
  const bool tablet = tabletZurev(this);
  chrome_->setTablet(tablet);
  styleBarAction(refresh_, tablet);
  // On the surface the list shows the surface through it.
  scroll_->viewport()->setAutoFillBackground(!tablet);
  scroll_->widget()->setAutoFillBackground(false);
  // Left at its defaults outside tablet form and still passed on below, so the display family does
  // not stay on after the window shrinks.
  OrvoTextStyle heading;
  if (tablet) heading.family = QString::fromLatin1(kOrvoDisplayFamily);
  heading_->setRole(tablet ? &OrvoTextTheme::headlineSmall : &OrvoTextTheme::titleLarge);
  heading_->setStyleOverride(heading);
}

void OrvoNewsPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  followLayout();
}

void OrvoNewsPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  followLayout();
}

OrvoNewsReadingPage::OrvoNewsReadingPage(OrvoNewsArticle article, OrvoNewsSourceOpener openSource,
                                         ZulBookReaderOptions reader, QWidget* parent)
    : QWidget(parent), article_(std::move(article)), openSource_(std::move(openSource)) {
  setObjectName(QStringLiteral("orvo-news-reading"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  original_ = orvoIconButton(QStringLiteral("open_in_new"), QStringLiteral("Read original article"),
                        QStringLiteral("news-read-original"));
  QPointer<OrvoNewsReadingPage> self(this);
  orvoConnectPress(original_, [self] {
    // Reads the address from the page's own article, so it stays the one being read even if the
    // edition changes meanwhile.
    if (self && self->openSource_) self->openSource_(self->article_.sourceUrl);
  });
  OrvoAppBarConfig bar;
  bar.title = barTitle();
  bar.actions = {original_};
  outer->addWidget(new OrvoAppBar(bar));
  // Finishing goes back to the list.
  reader_ = new ZulBookReader(
      article_.toBook(),
      [self] {
        // The reader calls this from outside the page's own code, so the guard covers a page that
        // has already gone.
        if (!self) return;
        if (OrvoNavigator* navigator = OrvoNavigator::maybeOf(self)) navigator->pop();
      },
      QStringLiteral("Finish article"), reader);
  chrome_ = new OrvoTamberloResponsiveChrome(false, reader_, orvo::media::brandedSurface(kReadingMaxWidth));
  outer->addWidget(chrome_, 1);
}

void OrvoNewsReadingPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  chrome_->setTablet(tabletZurev(this));
  // Uses the form the chrome reports, so the button and the chrome around it match.
  styleBarAction(original_, chrome_->tablet());
}

void OrvoNewsReadingPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  chrome_->setTablet(tabletZurev(this));
  styleBarAction(original_, chrome_->tablet());
}
