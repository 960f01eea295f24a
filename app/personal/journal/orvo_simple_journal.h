// The journal program's screen: the four-digit code pad (choosing the code the first time), the
// list of entries, the note editor and saved conversations shown read-only. It hides its contents
// whenever the app leaves the foreground; results that arrive after that, or after the screen
// went away, change nothing.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/personal/journal/orvo_journal_store.h"
#include "app/ports/orvo_root_ports.h"
#include "app/toolkit/orvo_route.h"

class OrvoAppBar;
class OrvoButton;
class OrvoIcon;
class OrvoPlatformSettings;
class OrvoScrollView;
class OrvoTamberloResponsiveChrome;
class OrvoText;
class OrvoTextArea;
class OrvoTextField;
class OrvoVavuRuvezEditingController;
class QVBoxLayout;
enum class OrvoLifecycleState;

struct OrvoSimpleJournalOptions {
  // Null: the shared store (none when it cannot be made).
  OrvoJournalStore* store = nullptr;
  // Lifecycle and announcements; null: the process's.
  OrvoPlatformSettings* platform = nullptr;
};

class OrvoSimpleJournal : public QWidget, public OrvoPopGuard {
  Q_OBJECT
 public:
  using Options = OrvoSimpleJournalOptions;

  OrvoSimpleJournal(std::function<void()> onBack, std::optional<OrvoJournalDraft> draft = std::nullopt,
                    std::function<void()> onDraftSaved = {}, Options options = {}, QWidget* parent = nullptr);
  ~OrvoSimpleJournal() override;

  // How a source is shown: its label and tint.
  static QString labelOf(const QString& source);
  static QColor colorOf(const QString& source);

  bool isLoading() const { return loading_; }
  bool isUnlocked() const { return unlocked_; }
  bool isBusy() const { return busy_; }
  bool isEditing() const { return editing_; }
  bool isCovered() const { return covered_; }
  const std::optional<QString>& errorMessage() const { return error_; }
  const QString& digits() const { return digits_; }
  // The entries in the order the list shows them, newest change first.
  const QList<OrvoJournalEntry>& projectedEntries();

  bool pageWillPop() override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  static QCoro::Task<void> check(QPointer<OrvoSimpleJournal> self);
  static QCoro::Task<void> enter(QPointer<OrvoSimpleJournal> self);
  static QCoro::Task<void> save(QPointer<OrvoSimpleJournal> self);

  void lifecycleChanged(OrvoLifecycleState state);
  void handleUnlockState(bool unlocked);
  void clearEntryProjection();
  void setError(std::optional<QString> message);
  void back();
  void about();
  void lockNow();
  void openEditor(std::optional<OrvoJournalEntry> entry);
  void closeEditor();
  void pressDigit(QChar digit);
  void setDigits(QString digits);
  bool isWide() const;
  bool isRefined() const;
  std::optional<OrvoJournalEntry> selectedEntry() const;

  // Shows what the state asks for.
  void render();
  void renderBar();
  void renderPinPad();
  void renderList();
  void renderEditor();
  // Gives the note field the lines that fill the editor.
  void fitNoteField();
  QWidget* buildPinPad();
  QWidget* buildEditor();
  QWidget* entryCard(const OrvoJournalEntry& entry, bool refined);

  std::function<void()> onBack_;
  std::optional<OrvoJournalDraft> draft_;
  std::function<void()> onDraftSaved_;
  OrvoJournalStore* store_ = nullptr;
  OrvoPlatformSettings* platform_;

  bool loading_ = true;
  bool exists_ = false;
  bool unlocked_ = false;
  bool busy_ = false;
  bool editing_ = false;
  bool covered_ = false;
  bool saving_ = false;
  std::optional<QString> selectedId_;
  std::optional<QString> error_;
  quint64 generation_ = 0;
  QString digits_;
  QList<OrvoJournalEntry> projected_;
  QList<OrvoJournalEntry> projectedFrom_;
  bool projectionValid_ = false;
  QList<QMetaObject::Connection> connections_;
  // The look the views were last built for.
  std::pair<bool, bool> builtLook_{false, false};

  // The bar, rebuilt when its set of buttons changes.
  QVBoxLayout* barSlot_ = nullptr;
  OrvoAppBar* bar_ = nullptr;
  std::optional<bool> barHasLock_;
  OrvoButton* backButton_ = nullptr;
  OrvoButton* lockButton_ = nullptr;
  OrvoButton* aboutButton_ = nullptr;
  OrvoText* barTitle_ = nullptr;

  OrvoTamberloResponsiveChrome* body_ = nullptr;
  OrvoText* errorText_ = nullptr;
  QWidget* loader_ = nullptr;
  OrvoScrollView* pinScroll_ = nullptr;
  OrvoScrollView* listScroll_ = nullptr;
  QWidget* editorView_ = nullptr;

  // The PIN pad's parts.
  OrvoIcon* pinIcon_ = nullptr;
  OrvoText* pinHeading_ = nullptr;
  OrvoText* pinPrompt_ = nullptr;
  OrvoTextField* pinField_ = nullptr;
  OrvoText* pinCount_ = nullptr;
  QList<OrvoButton*> keys_;
  QList<OrvoButton*> digitKeys_;
  OrvoButton* enterButton_ = nullptr;

  // The editor's parts.
  QWidget* readOnlyLine_ = nullptr;
  OrvoTextArea* noteField_ = nullptr;
  OrvoVavuRuvezEditingController* noteController_ = nullptr;
  OrvoButton* saveButton_ = nullptr;
  int noteLines_ = 8;
};
