// The verse memorisation page: find a verse (a collection, a word search or Book → Chapter →
// Verse), make it active, confirm each time it was said aloud, and collect the Rings of the four
// levels through the claim the home gives. Three tabs: Discover, Active Verse, Verse Bank.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/devotion/remember_that_verse_repository.h"
#include "app/devotion/remember_that_verse_store.h"

class OrvoButton;
class OrvoChip;
class OrvoPointerListener;
class OrvoScrollView;
class OrvoSearchField;
class OrvoTabBar;
class OrvoText;
class OrvoTamberloResponsiveChrome;
class OrvoThemeScope;
class QVBoxLayout;
struct OrvoPointerEvent;

// Collects one level's reward for a verse at a number of repetitions; answers the Rings earned or
// fails. Bound by the home to the account the page was opened for.
using RememberThatVerseClaim =
    std::function<QCoro::Task<qint64>(RememberedVerse verse, VerseMemoryLevel level, qint64 repetitions)>;

// Thousands separators: 1000000 → "1,000,000"; a minus sign stays in front.
QString rememberThatVerseNumber(qint64 value);

class RememberThatVerseScreen : public QWidget {
  Q_OBJECT
 public:
  enum Tab { discover = 0, activeVerse = 1, verseBank = 2 };

  // `claim` may be empty (every claim then fails). `bibleAsset` empty: the bundled lite Bible.
  RememberThatVerseScreen(std::unique_ptr<RememberThatVerseStore> store, RememberThatVerseClaim claim,
                          QString bibleAsset = {}, QWidget* parent = nullptr);
  ~RememberThatVerseScreen() override;

  // What the page holds now, for its tests.
  bool isLoading() const { return loading_; }
  const RememberThatVerseState& state() const { return state_; }
  const std::optional<QString>& notice() const { return notice_; }
  bool isBusy() const { return busy_; }
  int currentTab() const;
  VerseDiscoveryCategory category() const { return category_; }
  const QList<RememberedVerse>& shownVerses() const { return shown_; }
  RememberThatVerseRepository& repository() { return *repository_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QCoro::Task<void> load();
  void showCategory(VerseDiscoveryCategory category);
  void search(const QString& text);
  QCoro::Task<void> chooseVerse();
  QCoro::Task<void> select(RememberedVerse verse);
  QCoro::Task<void> confirmSpoken();
  QCoro::Task<void> claimPending(RememberedVerse verse, VerseMemoryProgress record);

  void build();
  QWidget* buildDiscover();
  void showLoaded();
  void setTab(int index);
  void followLayout();
  void followSwipe(const OrvoPointerEvent& event);
  void refreshNotice();
  void refreshDiscover();
  void refreshActive();
  void refreshBank();
  QWidget* verseCard(const RememberedVerse& verse);
  void clearColumn(QVBoxLayout* column);

  std::unique_ptr<RememberThatVerseRepository> repository_;
  std::unique_ptr<RememberThatVerseStore> store_;
  RememberThatVerseClaim claim_;

  bool loading_ = true;
  RememberThatVerseState state_;
  VerseDiscoveryCategory category_ = VerseDiscoveryCategory::popular;
  QList<RememberedVerse> shown_;
  std::optional<QString> notice_;
  bool busy_ = false;

  OrvoThemeScope* ownTheme_ = nullptr;  // the page's dark theme while no palette applies
  OrvoTamberloResponsiveChrome* chrome_ = nullptr;
  QWidget* loader_ = nullptr;
  OrvoText* failure_ = nullptr;
  QWidget* tabsView_ = nullptr;
  OrvoTabBar* tabBar_ = nullptr;
  QWidget* tabPages_[3] = {};
  OrvoPointerListener* swipe_ = nullptr;
  std::optional<QPointF> swipeStart_;

  OrvoSearchField* searchField_ = nullptr;
  QList<OrvoChip*> chips_;
  OrvoText* discoverNotice_ = nullptr;
  QVBoxLayout* discoverCards_ = nullptr;

  QVBoxLayout* activeColumn_ = nullptr;
  OrvoText* activeNotice_ = nullptr;
  OrvoButton* confirm_ = nullptr;
  QVBoxLayout* bankColumn_ = nullptr;
};
