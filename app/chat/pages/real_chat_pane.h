// The persona chat pane: the screen in which the user talks with one persona (the home's jesus,
// word and god, Revoru Vuru, a study handed over by the study navigator). Every message is settled
// by the writing correction, answered by the chat backend or Revoru Vuru as the signed-in account,
// kept in the account's cloud conversation through the pane's write pipeline, and can be saved to
// the journal.
//
// Turns: every asynchronous step captures (signed-in uid, turn number) when it starts and goes on
// after each wait only while the pane still exists, that uid is still signed in and the turn is
// unchanged (ownsChatTurn); otherwise its result is dropped without effect. A history load, a
// reset, the signed-out reset and an owner change raise the turn, so an answer that arrives after
// one of them lands nowhere. Failures end with "Your draft is still here." and give the sent text
// back to an empty composer.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/chat/firebase_temple_chef_service.h"
#include "app/chat/orvo_chat_pipeline.h"
#include "app/chat/orvo_firebase_conversation_adapter.h"
#include "app/chat/orvo_render_chat_client.h"
#include "app/ports/orvo_home_pages.h"
#include "app/writing/orvo_vavu_ruvez_context.h"

class OrvoButton;
class OrvoChatTitle;
class OrvoJournalSavePort;
class OrvoMessageBubble;
class OrvoPageRegistry;
class OrvoScrollView;
class OrvoSpeechRecognizer;
class OrvoTamberloChatHeader;
class OrvoTamberloComposer;
class OrvoTamberloEmptyConversation;
class OrvoTrinityVoiceInput;
class OrvoVavuRuvezAdaptiveTextEngine;
class OrvoVavuRuvezEditingController;
class OrvoVavuRuvezSubmitFinalizer;
class OrvoZurevLoader;
class QStackedLayout;
class QVBoxLayout;

// What the pane is made over besides its inputs; the registration fills it from the registry.
struct RealChatPaneServices {
  OrvoVavuRuvezAdaptiveTextEngine* correctionEngine = nullptr;  // null: the shared engine
  OrvoJournalSavePort* journal = nullptr;                         // null: saving fails
  const OrvoPageRegistry* pages = nullptr;                        // the journal page, for a locked journal
  OrvoRenderChatOptions chat;                                     // the chat backend (tests: the loopback server)
  FirebaseTempleChefService::CorpusLoader chefCorpus;             // empty: the shipped culinary library
  OrvoClock* clock = nullptr;                                     // null: the system clock
  OrvoNavigatorLivingTurn navigatorLivingTurn;                    // the study navigator's turn builder
  std::shared_ptr<OrvoSpeechRecognizer> recognizer;               // null: the unavailable recognizer
};

class RealChatPane : public QWidget {
  Q_OBJECT
 public:
  struct LocalMessage {
    QString text;
    bool fromUser = false;
    bool operator==(const LocalMessage&) const = default;
  };

  RealChatPane(OrvoRealChatPaneInputs inputs, RealChatPaneServices services = {}, QWidget* parent = nullptr);
  ~RealChatPane() override;

  const OrvoDestination& destination() const { return inputs_.destination; }
  const QList<LocalMessage>& messages() const { return messages_; }
  const std::optional<QString>& statusText() const { return statusText_; }
  bool connectionRequired() const { return connectionRequired_; }
  bool historyReady() const { return historyReady_; }
  bool historyFailed() const { return historyFailed_; }
  bool loadingHistory() const { return loadingHistory_; }
  bool refreshing() const { return refreshing_; }
  bool awaitingReply() const { return awaitingReply_; }
  bool finalizing() const { return finalizing_; }
  bool savingJournal() const { return savingJournal_; }
  bool freshConversation() const { return freshConversation_; }
  qint64 turn() const { return turn_; }
  const OrvoFirebaseConversationAdapter& conversation() const { return conversation_; }

  // The screen's parts, for automation and tests (null where this persona has none).
  OrvoTamberloComposer* composer() const { return composer_; }
  OrvoTamberloChatHeader* brandedHeader() const { return brandedHeader_; }
  QWidget* ownHeader() const { return ownHeader_; }
  OrvoButton* aboutButton() const { return about_; }
  OrvoScrollView* messageList() const { return list_; }
  OrvoTamberloEmptyConversation* emptyState() const { return empty_; }
  OrvoZurevLoader* loadingIndicator() const { return loader_; }
  QList<OrvoMessageBubble*> bubbles() const;
  // The trailing item of the list: the small loader, or the status with its controls.
  QWidget* trailingItem() const { return trailing_; }
  OrvoButton* connectButton() const { return connect_; }
  OrvoButton* tryAgainButton() const { return tryAgain_; }
  // The conversation area on show: the large loader, the list or the empty state.
  QWidget* shownArea() const;
  QString composerText() const;
  void setComposerText(const QString& text);

  // Operations (each returns at once when its own checks say no).
  QCoro::Task<void> send();
  QCoro::Task<void> refreshConversation();
  QCoro::Task<void> loadFirebaseConversation(QString uid);
  QCoro::Task<void> saveToJournal();
  void prepareConversation();
  void toggleVoiceInput();
  bool ownsChatTurn(const QString& uid, qint64 turn) const;
  OrvoVavuRuvezContext vavuRuvezContext() const;
  // The name on the user's bubbles: the identity's display name, else the username, else "You".
  QString userLabel() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::optional<QString> currentUid() const;
  bool signedIn() const;
  void accountCheck();
  void keepFailedChatDraft(const QString& text, const QString& message);
  void showChatConnectionRequired();
  void focusComposer();
  void unfocusComposer();
  void composerTextChanged();
  void setStatus(std::optional<QString> text);
  void tryAgain();
  // Builds the request text of a study hand-off turn; fails with the study's own sentence.
  QCoro::Task<QString> studyTurn(QString message, QString uid, qint64 turn);
  void showAbout();
  // The pipeline's writers and background work: static, since they may outlive the pane.
  static QCoro::Task<void> persistAnswerMessage(QPointer<RealChatPane> self, OrvoFirebaseConversationAdapter history,
                                                QString channel, QString uid, qint64 turn, QString answer);
  static QCoro::Task<void> recordAnswer(QPointer<RealChatPane> self, QPointer<OrvoAuthController> auth, QString channel,
                                        QString uid, qint64 turn, QString requestId, QString answer);

  // The screen.
  void build();
  void rebuild();
  void syncBubbles();
  void rebuildTrailing();

  OrvoRealChatPaneInputs inputs_;
  RealChatPaneServices services_;
  QPointer<OrvoAuthController> auth_;

  // Conversation.
  QList<LocalMessage> messages_;
  OrvoChatPipeline pipeline_;
  OrvoFirebaseConversationAdapter conversation_;
  OrvoTrinityVoiceInput* voiceInput_ = nullptr;
  std::unique_ptr<OrvoVavuRuvezSubmitFinalizer> finalizer_;
  OrvoVavuRuvezEditingController* draft_ = nullptr;
  std::optional<QString> statusText_;
  bool connectionRequired_ = false;
  std::optional<QString> ownerUid_;
  std::optional<QString> loadedUid_;
  qint64 turn_ = 0;
  bool historyReady_ = false;
  bool loadingHistory_ = false;
  bool refreshing_ = false;
  bool historyFailed_ = false;
  bool freshConversation_ = false;
  bool awaitingReply_ = false;
  bool finalizing_ = false;
  bool savingJournal_ = false;
  QString lastDraftText_;
  bool disposed_ = false;
  std::pair<int, quint64> lastInteraction_{0, 0};

  // Screen parts.
  OrvoTamberloChatHeader* brandedHeader_ = nullptr;
  QWidget* ownHeader_ = nullptr;
  OrvoButton* about_ = nullptr;
  QStackedLayout* area_ = nullptr;
  OrvoZurevLoader* loader_ = nullptr;
  OrvoScrollView* list_ = nullptr;
  QVBoxLayout* listLayout_ = nullptr;
  OrvoTamberloEmptyConversation* empty_ = nullptr;
  OrvoTamberloComposer* composer_ = nullptr;
  QList<OrvoMessageBubble*> bubbles_;
  QString bubblesLabel_;
  QWidget* trailing_ = nullptr;
  OrvoButton* connect_ = nullptr;
  OrvoButton* tryAgain_ = nullptr;
};
