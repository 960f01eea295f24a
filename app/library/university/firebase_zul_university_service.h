// The university's backend client: the catalog, degrees, text readings, exam banks and the
// learner's progress from the document store's REST interface; book editions from the packaged
// assets; remote PDF and Word materials cached on disk and turned into text; the three
// progress-changing cloud functions.
//
// Every backend request carries "Bearer " + the ID token asked for at its start, and has 20 s and
// an 8 MiB reply cap. Concurrent identical document reads (same path, same token) share one
// request; the progress read and the cloud calls are never shared. Catalog, degree and exam bank
// texts are used only when their lower-case SHA-256 hex matches the stored digest exactly.
//
// Ids become one percent-encoded path segment each (":" kept); empty, "." and ".." are refused.
// Materials come over https only, without the token, into the cache folder by the SHA-256 of
// their address; a copy counts only once its whole body has arrived.
#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "app/common/orvo_network.h"
#include "app/library/university/zul_university_service.h"

struct FirebaseZulUniversityOptions {
  // "<base>/v1/projects/<id>/databases/(default)/documents"; empty: the build's document store and project.
  QUrl documentsRoot;
  // The cloud functions' host of the project's "us-central1" region; empty: the build's.
  QUrl functionsBase;
  OrvoNetworkOptions network;  // tests: trust of the loopback servers
  // Where the edition assets lie: "index.json" and "<edition id>.json".
  QString booksFolder = QStringLiteral(":/assets/zul_books");
  // The material cache; empty: "university-materials" in the per-user data folder.
  QString materialsFolder;
  QString pdfToTextProgram = QStringLiteral("/usr/bin/pdftotext");
  QString pythonProgram = QStringLiteral("/usr/bin/python3");
  qint64 materialCapBytes = 262144000;  // 250 MiB
  qint64 materialHeadTimeoutMs = 45000;
  qint64 materialIdleTimeoutMs = 30000;
  qint64 pdfTimeoutMs = 90000;
  qint64 documentTimeoutMs = 45000;
};

class FirebaseZulUniversityService : public ZulUniversityService {
 public:
  // The account's ID token (the account controller's requireIdToken).
  using TokenSource = std::function<QCoro::Task<QString>()>;
  // The signed-in uid, or a failure ("Sign in to use ZUL University.").
  using UidSource = std::function<QCoro::Task<QString>()>;

  FirebaseZulUniversityService(TokenSource tokenSource, UidSource uidSource, FirebaseZulUniversityOptions options = {});
  ~FirebaseZulUniversityService() override;

  QCoro::Task<ZulCatalog> loadCatalog() override;
  QCoro::Task<ZulLearnerProgress> loadProgress() override;
  QCoro::Task<ZulDegree> loadDegree(QString degreeId) override;
  QCoro::Task<QString> loadReading(ZulReadingAssignment reading) override;
  QCoro::Task<ZulBook> loadBook(ZulReadingAssignment reading) override;
  QCoro::Task<ZulExam> loadExam(ZulCourse course) override;
  QCoro::Task<ZulLearnerProgress> confirmReading(qint64 catalogVersion, QString readingId) override;
  QCoro::Task<ZulLearnerProgress> joinDegree(QString degreeId) override;
  QCoro::Task<ZulLearnerProgress> exitDegree(QString degreeId) override;
  QCoro::Task<ZulLearnerProgress> submitAssessment(QStringList answers, QString bankChecksum, qint64 catalogVersion,
                                                   QString courseId) override;

 private:
  struct Impl;
  // Shared with running operations: a page may drop the client while a request is out.
  std::shared_ptr<Impl> impl_;
};
