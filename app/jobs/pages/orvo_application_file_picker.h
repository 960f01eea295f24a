// The page on which the user chooses a resume file to import: it browses the device's folders
// one at a time (listed on a worker, links never followed), shows only sub-folders and files
// ending in ".pdf" or ".txt", pages long folders by 100 entries, and closes with the tapped file's
// path (or nothing on a back request). It closes by itself when the signed-in account changes.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/jobs/orvo_jobs_service.h"

class OrvoAuthController;
class OrvoButton;
class OrvoText;
class QVBoxLayout;

struct OrvoApplicationFileEntry {
  QString path;
  bool folder = false;
};

// Entries of one folder from page × 100 on, at most 101 (the 101st only says a next page
// exists), in the order the file system gives them; hidden names, links and other kinds are
// skipped. A folder that cannot be read fails with OrvoIoError. Blocking: run it on a worker.
QList<OrvoApplicationFileEntry> orvoListApplicationFiles(const QString& folder, int page);

class OrvoApplicationFilePicker : public QWidget {
  Q_OBJECT
 public:
  // start: the folder shown first; empty takes HOME, or "/" without one.
  OrvoApplicationFilePicker(OrvoJobsService service, OrvoAuthController* auth, QString start = {}, QWidget* parent = nullptr);
  ~OrvoApplicationFilePicker() override;

  const QString& path() const { return path_; }
  int page() const { return page_; }
  // True while a listing runs.
  bool isListing() const { return listing_; }
  void open(const QString& folder, int page = 0);

 private:
  QCoro::Task<void> list();
  void showListing(const std::optional<QList<OrvoApplicationFileEntry>>& entries);
  void close(const QVariant& file);
  void identity();

  OrvoJobsService service_;
  QPointer<OrvoAuthController> auth_;
  QString path_;
  int page_ = 0;
  int generation_ = 0;
  bool listing_ = false;
  bool closed_ = false;
  OrvoButton* up_ = nullptr;
  QWidget* body_ = nullptr;
  OrvoText* pathText_ = nullptr;
  QVBoxLayout* listing_layout_ = nullptr;
};
