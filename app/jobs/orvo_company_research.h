// A company report: titled sections with their sources, published business contacts with the page
// each was found on, and the limits of the research, as the backend's researchOrvoCompany gives
// it. Reading rebuilds every map with exactly its own keys, so nothing else of a reply is kept.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "app/jobs/orvo_jobs_service.h"

struct OrvoCompanyResearch {
  QString companyName;
  qint64 researchedAtMicros = 0;  // UTC
  // Normalised maps: section {heading, body, sources: [{title, url}]}, contact {name, role, phone,
  // email, sourceUrl}.
  nlohmann::ordered_json sections = nlohmann::ordered_json::array();
  nlohmann::ordered_json contacts = nlohmann::ordered_json::array();
  QStringList limitations;

  // Format errors "Unreadable company report.", "Unreadable report sources.", "Invalid report
  // source.", "Invalid contact source."; a date that does not parse, "Invalid research date.".
  static OrvoCompanyResearch fromMap(const nlohmann::ordered_json& map);
  nlohmann::ordered_json toMap() const;
};

// Calls researchOrvoCompany for the listing's employer, location and website and reads the reply.
QCoro::Task<OrvoCompanyResearch> orvoResearchCompany(OrvoJobsService service, OrvoJob job);
