// A tool's notebook over its page: the notes the tool saved, newest first, each opening to its
// full selectable text, each deletable at once. The list is read when the sheet opens and again
// after each delete; while a new list is on its way the previous one stays.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QVariant>
#include <memory>
#include <optional>

#include "app/native/kit/orvo_native_kit.h"
#include "app/personal/notebook/orvo_productivity_notebook.h"

class QVBoxLayout;
class OrvoZurevLoader;

// The date a note shows: month/day/year in UTC, without leading zeros ("3/5/2026").
QString orvoNotebookNoteDate(qint64 createdAtMicros);

class OrvoProductivityNotebookSheet : public NativeKitWidget {
  Q_OBJECT
 public:
  // A null store (no usable home) shows the notebook's failure sentence.
  OrvoProductivityNotebookSheet(std::shared_ptr<const OrvoProductivityNotebookStore> store, QString title,
                                QString toolId, QWidget* parent = nullptr);

  // Reads the list again (what opening and a delete do).
  void reload();
  // The ids shown, in order; none while nothing has arrived or the load failed.
  std::optional<QStringList> shownIds() const;
  // How many loads were started.
  int loads() const { return loads_; }

 Q_SIGNALS:
  void shown();

 protected:
  void restyle() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QCoro::Task<void> load(quint64 generation);
  QCoro::Task<void> remove(QString id);
  void showNotes(const QList<OrvoProductivityNote>& notes);
  void showSentence(const QString& text, bool failure);
  void clearContent();

  std::shared_ptr<const OrvoProductivityNotebookStore> store_;
  QString title_, toolId_;
  QVBoxLayout* layout_;
  QWidget* content_ = nullptr;
  OrvoZurevLoader* loader_ = nullptr;
  std::optional<QStringList> shownIds_;
  quint64 generation_ = 0;
  int loads_ = 0;
};

// The notebook on the device for a page that starts; null (logged) without an absolute HOME.
std::shared_ptr<const OrvoProductivityNotebookStore> orvoOnDeviceNotebook();

// Opens the sheet over the page of `context`; the future completes when the user dismisses it.
QFuture<QVariant> orvoShowProductivityNotebook(QWidget* context, std::shared_ptr<const OrvoProductivityNotebookStore> store,
                                               QString title, QString toolId);
