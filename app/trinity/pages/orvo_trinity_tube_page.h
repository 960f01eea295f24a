// The DarirarOdad screen: search a topic for videos with ready transcripts, choose a short or long
// reading of one, read it as a card whose text can be selected and copied, ask Zizerod follow-up
// questions about it, and keep readings as private text notes on the device.
//
// Every request raises the page's generation; a result is applied only while the generation is
// unchanged and the client's account is still the signed-in one, so a late answer after back, a
// new search or an account change does nothing. Another account signing in ends the page: the
// client and the store close and only About still works. The page owns its client and its note
// store and closes both when it goes.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <exception>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/ports/orvo_program_pages.h"
#include "app/trinity/orvo_trinity_tube.h"
#include "app/trinity/orvo_trinity_tube_store.h"

class OrvoAuthController;
class OrvoButton;
class OrvoClock;
class OrvoKeyedLazyList;
class OrvoTamberloResponsiveChrome;
class OrvoText;
class OrvoTextArea;
class OrvoTextField;
class QVBoxLayout;

namespace tube {
class SelectionOwner;
}

class OrvoDarirarOdadPage : public QWidget {
  Q_OBJECT
 public:
  struct Inputs {
    OrvoDarirarOdadClient client;  // bound to the account the page was opened for
    std::optional<QString> initialQuery;
    OrvoAddressOpener sourceOpener;                   // empty: none
    std::optional<OrvoDarirarOdadNoteStore> noteStore;  // none while signed out
    OrvoAuthController* auth = nullptr;
  };

  // One shown turn of the conversation.
  struct ChatEntry {
    OrvoDarirarOdadTurn turn;
    bool usesOutsideKnowledge = false;
  };

  static constexpr int kKeptEntries = 20;
  static constexpr int kSavedPage = 25;

  // The clock runs the scroll to a new answer; the system's when null.
  explicit OrvoDarirarOdadPage(Inputs inputs, OrvoClock* clock = nullptr, QWidget* parent = nullptr);
  ~OrvoDarirarOdadPage() override;

  // New inputs while shown: a new controller is listened to, a new store or client resets what
  // belonged to the old one (which is closed).
  void setInputs(Inputs inputs);

  // The state, as tests and the layout read it.
  quint64 generation() const { return generation_; }
  bool ready() const;
  bool ended() const { return ended_; }
  bool choosing() const { return choosing_; }
  const std::optional<QString>& busy() const { return busy_; }
  const std::optional<QString>& error() const { return error_; }
  const std::optional<QList<OrvoYoutubeVideo>>& videos() const { return videos_; }
  const std::optional<OrvoDarirarOdadLesson>& lesson() const { return lesson_; }
  const std::optional<OrvoDarirarOdadTurn>& continuity() const { return continuity_; }
  const QList<ChatEntry>& entries() const { return entries_; }
  const QString& topic() const { return topic_; }
  const QString& version() const { return version_; }
  const std::optional<QString>& noteId() const { return noteId_; }
  bool saved() const { return saved_; }
  bool showingSaved() const { return showingSaved_; }
  const QList<OrvoProductivityNote>& savedNotes() const { return savedNotes_; }
  int savedShown() const { return savedShown_; }
  const std::optional<OrvoProductivityNote>& openNote() const { return openNote_; }
  const Inputs& inputs() const { return inputs_; }

  // The layout in force: tablet (a presentation scope and a window at least 760 wide), and the
  // space left and right of the body's content.
  bool tabletLayout() const { return tablet_; }
  int contentInset() const { return inset_; }
  OrvoKeyedLazyList* body() const { return list_; }

  // The study pages the About dialog opens.
  static const char kRetrievalStudy[];
  static const char kSpacingStudy[];

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend struct OrvoDarirarOdadRows;

  // What the controls run; each checks the page after every wait.
  QCoro::Task<void> search();
  QCoro::Task<void> chooseLesson(OrvoYoutubeVideo video);
  void results();
  QCoro::Task<void> openSource(QString address);
  QCoro::Task<void> saveTube();
  QCoro::Task<void> showSavedTubes();
  QCoro::Task<void> openSavedTube(QString id);
  QCoro::Task<void> ask();
  QCoro::Task<void> info();
  void loadMore();

  bool accept(quint64 g) const;
  void fail(const std::exception_ptr& error, quint64 g);
  void finish(quint64 g);
  void scrollTop();
  void scrollToEnd();
  void accountChanged();
  void listen(OrvoAuthController* auth);
  // Clears the reading and its conversation (the question field too).
  void dropReading();
  void clearFieldFocus();

  // Builds what the state shows.
  void render();
  void renderAppBar();
  void renderHeader();
  void renderRows();
  void renderConversation();
  void syncControls(QWidget* root);
  void relayout();
  QWidget* buildSearchPanel();
  QWidget* buildConversation();
  QWidget* panel(QWidget* content, bool major);

  Inputs inputs_;
  OrvoClock* clock_;
  QPointer<OrvoAuthController> listened_;

  std::optional<QList<OrvoYoutubeVideo>> videos_;
  std::optional<OrvoDarirarOdadLesson> lesson_;
  std::optional<OrvoDarirarOdadTurn> continuity_;
  QList<ChatEntry> entries_;
  std::optional<QString> busy_;
  std::optional<QString> error_;
  QString topic_;
  quint64 generation_ = 0;
  bool choosing_ = false;
  QList<OrvoProductivityNote> savedNotes_;
  std::optional<OrvoProductivityNote> openNote_;
  bool showingSaved_ = false;
  bool saved_ = false;
  bool ended_ = false;
  int savedShown_ = kSavedPage;
  std::optional<QString> noteId_;
  QString version_ = QStringLiteral("short");

  // The open reading's card: its rows' key prefix and its selection owner.
  quint64 lessonSerial_ = 0;
  std::shared_ptr<tube::SelectionOwner> owner_;
  bool shownOnce_ = false;
  bool tablet_ = false;
  int inset_ = 20;
  QString appBarShape_;
  quint64 entriesRevision_ = 0, entriesShown_ = ~quint64(0);
  QString announced_;
  quint64 scrollTimer_ = 0;

  QVBoxLayout* column_ = nullptr;
  QWidget* appBar_ = nullptr;
  OrvoTamberloResponsiveChrome* bodyChrome_ = nullptr;
  OrvoKeyedLazyList* list_ = nullptr;
  QWidget* header_ = nullptr;
  QWidget* waiting_ = nullptr;
  OrvoText* waitingText_ = nullptr;
  QWidget* searchPanel_ = nullptr;
  OrvoText* searchHeading_ = nullptr;
  OrvoText* accountLine_ = nullptr;
  OrvoTextField* queryField_ = nullptr;
  QWidget* errorBox_ = nullptr;
  OrvoText* errorText_ = nullptr;
  QWidget* footer_ = nullptr;
  QWidget* conversation_ = nullptr;
  QVBoxLayout* bubbles_ = nullptr;
  QWidget* askBusy_ = nullptr;
  OrvoText* askBusyText_ = nullptr;
  OrvoText* askError_ = nullptr;
  OrvoTextArea* questionField_ = nullptr;
};
