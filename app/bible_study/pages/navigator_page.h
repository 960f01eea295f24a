// The study navigator's screen: Reader (the edition chapter by chapter, every verse a card),
// Study (a search that opens a study of any word, name, subject or reference, and the loaded
// resources) and Saved (the current account's saved passages and studies), under the progress
// header and an app bar with the navigator's logo. Every pointer event on the page counts as a
// study interaction.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "app/bible_study/pages/navigator_study_sheet.h"
#include "app/common/orvo_completion.h"

class NavigatorSaved;
class NavigatorVerseCard;
class OrvoAuthController;
class OrvoButton;
class OrvoCircularProgress;
class OrvoPreferences;
class OrvoSearchField;
class OrvoTabBar;
class OrvoTextField;
class QVBoxLayout;
class QWindow;

// Paints the navigator's compass: ring, north and south needles, hub.
void navigatorPaintCompass(QPainter& painter, const QRectF& box, const QColor& needle, const QColor& ink);

// The word NAVIGATOR with a compass in place of the O, scaled down to fit, read as "Didedevad".
class NavigatorLogo : public QWidget {
  Q_OBJECT
 public:
  explicit NavigatorLogo(QWidget* parent = nullptr);
  // Needle and ink colours; unset: the theme's primary and onSurface.
  void setColors(std::optional<QColor> needle, std::optional<QColor> ink);
  // Needle and letters in the app bar's text colour of the theme in force when painted.
  void setBarInk(bool barInk);
  QColor needleColor() const;
  QColor inkColor() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<QColor> needle_, ink_;
  bool barInk_ = false;
};

// Counts every pointer press, move of a pressed pointer or touch, and wheel turn inside `area` as
// an interaction, watched at the area's window; the events still reach the controls. One event
// is counted once, however many surfaces it lies in.
class NavigatorActivitySurface : public QObject {
  Q_OBJECT
 public:
  NavigatorActivitySurface(QWidget* area, std::function<void()> onInteraction);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void attach();
  QPointer<QWidget> area_;
  QPointer<QWindow> window_;
  std::function<void()> onInteraction_;
};

struct NavigatorPageInputs {
  std::function<QString()> owner;
  std::function<QCoro::Task<QString>()> idToken;
  std::function<QCoro::Task<nlohmann::ordered_json>(QString)> ulProvider;
  OrvoAuthController* auth = nullptr;
  std::function<QCoro::Task<StudyRepository::Shared>()> repository;
  std::function<QCoro::Task<QList<StudyModule>>()> chooseResource;
  NavigatorDefaultResources defaultResources;
  NavigatorCommentaryResources commentaryResources;
  NavigatorChatOpener openZurideVuru;
  std::function<void()> onInteraction;
  OrvoPreferences* preferences = nullptr;  // null: the process's store
};

class NavigatorPage : public QWidget {
  Q_OBJECT
 public:
  explicit NavigatorPage(NavigatorPageInputs inputs, QWidget* parent = nullptr);
  ~NavigatorPage() override;

  // Shown above every tab; the page takes ownership (null removes the header).
  void setProgressHeader(QWidget* header);
  QWidget* progressHeader() const { return header_; }

  int tab() const { return tab_; }
  void setTab(int tab);
  int book() const { return book_; }
  int chapter() const { return chapter_; }
  void showChapter(int book, int chapter);
  bool isLoading() const { return loading_; }
  bool hasFailed() const { return failed_; }
  bool isTablet() const { return tablet_; }
  bool isRefreshing() const { return refreshing_; }
  QString commentary() const { return commentary_; }
  const std::shared_ptr<NavigatorSaved>& saved() const { return saved_; }
  const StudyRepository::Shared& repository() const { return repository_; }
  NavigatorStudySheet* openSheet() const { return sheet_; }
  NavigatorLogo* logo() const { return logo_; }
  // The cards made so far: a long chapter's cards after the first screenful follow on later turns.
  QList<NavigatorVerseCard*> verseCards() const;
  // The commentary preference as read at start (for tests that wait for it).
  const OrvoCompletion<void>& commentaryReady() const { return commentaryReady_; }

  // Opens the study sheet for the trimmed query (nothing for a blank one or before the library).
  QCoro::Task<void> openStudy(QString query, std::optional<OrxVerse> verse = std::nullopt, bool automatic = false);
  QCoro::Task<void> savePassage(OrxVerse verse);
  void refresh();
  void load();

  static constexpr const char kCommentaryKey[] = "navigator.commentary.v1";

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  OrvoPreferences& preferences() const;
  QCoro::Task<void> runLoad();
  QCoro::Task<void> runRefresh();
  QCoro::Task<void> loadSaved();
  QCoro::Task<void> readCommentary();
  QCoro::Task<void> removeSaved(bool study, QString id);
  void accountChanged();
  void rememberCommentary(const QString& id);
  void message(const QString& text);
  void followLayout();
  void arrange();
  void rebuildBar();
  void rebuildBody();
  void rebuildReader();
  void rebuildStudy();
  void rebuildSaved();
  void refreshMarks();
  void addVerseCards(QVBoxLayout* cards, int from, int count, int chapterGeneration);
  static constexpr int kFirstCards = 12;
  static constexpr int kMoreCards = 24;
  QWidget* readerTab();
  QWidget* studyTab();
  QWidget* savedTab();
  QWidget* buildSavedList();
  QWidget* buildCitation(const nlohmann::ordered_json& citation);
  void revisit(const QString& reference, const QString& label);

  NavigatorPageInputs inputs_;
  StudyRepository::Shared repository_;
  std::shared_ptr<NavigatorSaved> saved_;
  int tab_ = 0;
  int book_ = 1;
  int chapter_ = 1;
  int generation_ = 0;
  int readerGeneration_ = 0;
  bool loading_ = true;
  bool failed_ = false;
  bool refreshing_ = false;
  std::optional<QString> savedError_;
  QString savedText_;
  int savedFilter_ = 0;
  QString lastOwner_;
  QString commentary_ = QStringLiteral("john-gill");
  OrvoCompletion<void> commentaryReady_;
  OrvoCompletion<void> commentaryWrites_ = OrvoCompletion<void>::completed();
  bool tablet_ = false;
  bool branded_ = false;

  QVBoxLayout* barSlot_ = nullptr;
  QWidget* bar_ = nullptr;
  NavigatorLogo* logo_ = nullptr;
  OrvoButton* refreshButton_ = nullptr;
  OrvoCircularProgress* refreshSpinner_ = nullptr;
  QWidget* main_ = nullptr;     // header and body
  QWidget* arrangement_ = nullptr;
  QVBoxLayout* arrangementSlot_ = nullptr;
  QVBoxLayout* headerSlot_ = nullptr;
  QWidget* header_ = nullptr;
  QVBoxLayout* bodySlot_ = nullptr;
  QWidget* body_ = nullptr;
  OrvoTabBar* tabs_ = nullptr;
  QPointer<QWidget> reader_, study_, savedTab_;
  QVBoxLayout* readerList_ = nullptr;
  QWidget* readerListWidget_ = nullptr;
  OrvoTextField* studyField_ = nullptr;
  OrvoSearchField* savedSearch_ = nullptr;
  QVBoxLayout* savedSlot_ = nullptr;
  QPointer<NavigatorStudySheet> sheet_;
};
