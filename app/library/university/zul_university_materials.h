// Remote university materials: a PDF or Word file at an https address, kept in a cache folder
// under the SHA-256 of its address and turned into text by poppler's pdftotext (PDF) or a small
// Python reader of the Word XML (every other kind).
//
// A cached copy is a regular, non-empty file; a download lands there only once it is whole (see
// OrvoNetwork::download), so a broken or stalled transfer never passes for a copy. Failures:
//   "University material must use HTTPS." (format, before anything is requested);
//   "University material returned <status>" (OrvoNetworkError, HttpStatus);
//   "University material is too large" (OrvoIoError) past the cap;
//   "PDF could not be read", "Document could not be read", "Document has no readable text"
//   (OrvoIoError); "... timed out" and "... could not be started" for the programs.
// Network failures and time-outs pass on as OrvoNetworkError.
#pragma once

#include <QtCore/QString>
#include <qcoro/qcorotask.h>

class OrvoNetwork;

struct ZulMaterialSettings {
  QString folder;  // empty: "university-materials" in the per-user data folder
  QString pdfToTextProgram;
  QString pythonProgram;
  qint64 capBytes = 0;
  qint64 headTimeoutMs = 0;
  qint64 idleTimeoutMs = 0;
  qint64 pdfTimeoutMs = 0;
  qint64 documentTimeoutMs = 0;
};

// The cache file's name for an address and a kind: sha256(address) + ".pdf" or ".docx".
QString zulMaterialFileName(const QString& sourceUrl, const QString& kind);

// The text of the material at sourceUrl ("pdf", or any other kind read as a Word file).
QCoro::Task<QString> zulMaterialText(OrvoNetwork& network, ZulMaterialSettings settings, QString sourceUrl, QString kind);
