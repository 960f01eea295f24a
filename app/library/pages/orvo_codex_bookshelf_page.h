// The Zovud bookshelf page: the works kept on the signed-in account's shelf (or the device's when
// nobody is signed in), newest first, filtered by title and authors as the user types, opened in
// the chapter reader and taken off the shelf. A different account starts from a fresh, loading
// page; a reload for the same account keeps the list in view until the new one arrives.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/library/orvo_codex_records.h"

class OrvoAuthController;
class OrvoCodexBookshelf;
class OrvoCodexLibrary;
class OrvoText;
class OrvoTextField;
class QVBoxLayout;

class CodexBookshelfPage : public QWidget {
  Q_OBJECT
 public:
  CodexBookshelfPage(std::shared_ptr<OrvoCodexLibrary> library, std::function<QString()> currentUid,
                     OrvoAuthController* auth, QWidget* parent = nullptr);
  ~CodexBookshelfPage() override;

  // Reopens the shelf of the owner of this moment.
  void reload();
  void openWork(const OrvoCodexEntry& entry);
  QCoro::Task<void> remove(OrvoCodexEntry entry);

  // What the page holds, for its tests.
  enum class State { pending, failed, open };
  State state() const { return state_; }
  const QString& owner() const { return owner_; }
  QList<OrvoCodexEntry> listed() const;
  bool isWide() const { return wide_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QCoro::Task<void> load();
  bool wantsWide() const;
  void buildBody();
  void showListed();
  // The wide heading's inks come from the look, so they are set again whenever it changes.
  void styleHeading();

  std::shared_ptr<OrvoCodexLibrary> library_;
  std::function<QString()> currentUid_;
  QPointer<OrvoAuthController> auth_;

  State state_ = State::pending;
  QString owner_;
  int generation_ = 0;
  std::shared_ptr<OrvoCodexBookshelf> shelf_;
  QString query_;
  bool wide_ = false;

  QVBoxLayout* pageColumn_ = nullptr;
  QWidget* body_ = nullptr;
  QPointer<OrvoTextField> field_;
  QPointer<QWidget> listHost_;
  QPointer<OrvoText> heading_;
  QPointer<OrvoText> subtitle_;
};
