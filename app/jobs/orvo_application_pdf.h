// The resume PDF of an application profile: one column on US Letter pages (612 x 792 points,
// margins 42), Noto Sans embedded, a page number at the bottom right of every page, the document
// Title "Resume" and the Author "<first> <last>". It prints only ordinary career information;
// legal answers, preferences, pay, references, supervisors and screening answers never appear.
#pragma once

#include <QtCore/QByteArray>
#include <qcoro/qcorotask.h>

#include "app/jobs/orvo_application_profile.h"

// Fails with the format failure "Add your first name, last name and an email or phone before
// creating a resume." (before any font is loaded) or "Resume is too large to attach. Shorten the
// profile and try again."; a missing font asset fails with the loader's error. A profile holding
// characters the fonts cannot draw fails with a format failure that names them: the PDF would
// show boxes or nothing in their place.
QCoro::Task<QByteArray> orvoApplicationPdf(OrvoApplicationProfile profile);

// Appends an incremental update to a PDF whose Info dictionary lacks /Author: a new Info object
// holding the old entries and the author, its cross-reference section and a trailer with /Prev
// and the same /Root. Fails with OrvoFormatError when the PDF's trailer cannot be read.
QByteArray orvoPdfWithAuthor(const QByteArray& pdf, const QString& author);
