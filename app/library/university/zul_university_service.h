// What the university page asks of the university backend. The backend client implements it;
// page tests put a scripted service in its place. Every operation gives its result or fails with
// one OrvoError (format, state, network, time-out, file system), never a partial result.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <qcoro/qcorotask.h>

#include "app/library/book/zul_book.h"
#include "app/library/university/zul_university_models.h"

class ZulUniversityService {
 public:
  virtual ~ZulUniversityService();

  virtual QCoro::Task<ZulCatalog> loadCatalog() = 0;
  virtual QCoro::Task<ZulLearnerProgress> loadProgress() = 0;
  // The full degree (the catalog may list it without courses).
  virtual QCoro::Task<ZulDegree> loadDegree(QString degreeId) = 0;
  // The text of a text reading, or of a remote "pdf" or "document" material.
  virtual QCoro::Task<QString> loadReading(ZulReadingAssignment reading) = 0;
  // The book edition of a "pdf" or "document" reading, from the application's assets.
  virtual QCoro::Task<ZulBook> loadBook(ZulReadingAssignment reading) = 0;
  virtual QCoro::Task<ZulExam> loadExam(ZulCourse course) = 0;
  virtual QCoro::Task<ZulLearnerProgress> confirmReading(qint64 catalogVersion, QString readingId) = 0;
  virtual QCoro::Task<ZulLearnerProgress> joinDegree(QString degreeId) = 0;
  virtual QCoro::Task<ZulLearnerProgress> exitDegree(QString degreeId) = 0;
  // answers: the chosen answer text of every question, in question order.
  virtual QCoro::Task<ZulLearnerProgress> submitAssessment(QStringList answers, QString bankChecksum,
                                                           qint64 catalogVersion, QString courseId) = 0;
};
