// "Ask Zider": the bottom sheet in which the user searches one Orbit by name and picks a result.
//
//   orvo::files::showFileIntelligenceSheet(this, orbitRoot, [self = QPointer(this)](const OrvoFileSearchResult& hit) {
//     if (self) self->open(hit);
//   });
//
// The choice arrives after the sheet has closed; nothing arrives when it is dismissed.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>

#include "app/files/system/orvo_local_file_intelligence.h"

class OrvoButton;
class OrvoText;
class OrvoTextField;
class QVBoxLayout;

namespace orvo::files {

using FileSearchSelected = std::function<void(const OrvoFileSearchResult&)>;
// Runs a search; tests give their own. The default is OrvoLocalFileIntelligence().search.
using FileSearchRunner = std::function<QCoro::Task<QList<OrvoFileSearchResult>>(QString root, QString query)>;

class FileIntelligenceSheet : public QWidget {
  Q_OBJECT
 public:
  enum class State { idle, searching, failed, empty, results };

  FileIntelligenceSheet(QString rootPath, FileSearchSelected onSelected, FileSearchRunner search = {},
                        QWidget* parent = nullptr);
  ~FileIntelligenceSheet() override;

  OrvoTextField* field() const { return field_; }
  OrvoButton* searchButton() const { return searchButton_; }
  State state() const { return state_; }
  // The rows shown for the latest results, in order.
  QList<QWidget*> resultRows() const { return rows_; }
  // Starts a search of the field's text; an earlier one still running is no longer shown.
  void startSearch();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  static QCoro::Task<void> run(QPointer<FileIntelligenceSheet> self, FileSearchRunner search, QString root,
                               QString query, int generation);
  void show(State state, const QList<OrvoFileSearchResult>& results = {});
  void choose(const OrvoFileSearchResult& result);

  QString root_;
  FileSearchSelected onSelected_;
  FileSearchRunner search_;
  OrvoTextField* field_;
  OrvoButton* searchButton_;
  QVBoxLayout* area_;
  QWidget* current_ = nullptr;
  QList<QWidget*> rows_;
  State state_ = State::idle;
  int generation_ = 0;
};

// Shows the sheet over the outermost navigator above context.
void showFileIntelligenceSheet(QWidget* context, const QString& rootPath, FileSearchSelected onSelected,
                               FileSearchRunner search = {});

}  // namespace orvo::files
