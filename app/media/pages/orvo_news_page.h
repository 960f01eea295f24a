// The news program: the stories of the current edition as cards in a random order that stays
// while the edition stays, a refresh, the publisher's article through the shell's opener, and each
// story read as a book in OrvoNewsReadingPage.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

#include "app/library/book/zul_book_reader.h"
#include "app/media/orvo_news_edition.h"
#include "app/media/orvo_news_store.h"

class OrvoButton;
class OrvoScrollView;
class OrvoText;
class OrvoTamberloResponsiveChrome;
class QVBoxLayout;

// Opens an address through the shell's protected-source opener for the signed-in account.
using OrvoNewsSourceOpener = std::function<void(QString address)>;

struct OrvoNewsPageOptions {
  OrvoNewsStoreOptions store;
  ZulBookReaderOptions reader;
  // A fresh random source's seed for each new order; empty: from the system's random source.
  std::function<quint64()> seed;
};

class OrvoNewsPage : public QWidget {
  Q_OBJECT
 public:
  // The owner scope (OrvoNewsReadingClient::ownerScope) is taken but none of the page's behaviour
  // depends on it.
  OrvoNewsPage(std::function<QString()> ownerScope, OrvoNewsSourceOpener openSource, OrvoNewsPageOptions options = {},
               QWidget* parent = nullptr);
  ~OrvoNewsPage() override;

  OrvoNewsStore* store() const { return store_; }
  // The ids of the stories shown, in display order.
  QStringList shownIds() const;
  // Opens the story if the edition still holds it; otherwise the list is brought up to date.
  void openStory(const QString& id);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void synchronise();
  void redraw();
  QWidget* storyCard(const OrvoNewsArticle& article);
  void followLayout();

  std::function<QString()> ownerScope_;
  OrvoNewsSourceOpener openSource_;
  OrvoNewsPageOptions options_;
  OrvoNewsStore* store_ = nullptr;
  int listener_ = 0;
  std::optional<QString> shownEditionId_;
  bool shownOnce_ = false;
  QList<OrvoNewsArticle> shown_;

  OrvoTamberloResponsiveChrome* chrome_ = nullptr;
  OrvoButton* refresh_ = nullptr;
  OrvoScrollView* scroll_ = nullptr;
  QWidget* refreshingStrip_ = nullptr;
  OrvoText* heading_ = nullptr;
  OrvoText* status_ = nullptr;
  QWidget* empty_ = nullptr;
  QVBoxLayout* cards_ = nullptr;
};

// One story as a book, with the publisher's article one tap away; "Finish article" closes it.
class OrvoNewsReadingPage : public QWidget {
  Q_OBJECT
 public:
  OrvoNewsReadingPage(OrvoNewsArticle article, OrvoNewsSourceOpener openSource, ZulBookReaderOptions reader = {},
                      QWidget* parent = nullptr);

  ZulBookReader* reader() const { return reader_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  OrvoNewsArticle article_;
  OrvoNewsSourceOpener openSource_;
  OrvoTamberloResponsiveChrome* chrome_ = nullptr;
  OrvoButton* original_ = nullptr;
  ZulBookReader* reader_ = nullptr;
};
