// Which saved value answers which field of a scanned employer form: captions match aliases,
// saved questions match labels and answers match drop-down options only exactly after
// normalisation; anything ambiguous proposes nothing. Sensitive, legal and consent questions,
// fields the page already holds an answer for, controls that take no typed text and fields inside
// repeated work, education or reference sections are never proposed anything.
//
// A field without a label ("Unlabeled field") never takes a saved answer: every unlabeled field
// of every form would share one question, so an answer given once would be offered everywhere.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>

#include <nlohmann/json.hpp>

#include "app/jobs/orvo_application_profile.h"

inline const QString kOrvoUnlabeledField = QStringLiteral("Unlabeled field");

struct OrvoApplicationOption {
  QString value;
  QString label;
  bool operator==(const OrvoApplicationOption& other) const = default;
};

// Field id -> proposed text, in field order. Fields are scan records (objects); a select field
// with a candidate whose options are not objects with text labels, or a context that is neither
// text nor absent, fails with the format error "Unreadable application fields.".
QList<QPair<QString, QString>> orvoApplicationSuggestions(const OrvoApplicationProfile& profile,
                                                          const nlohmann::ordered_json& fields,
                                                          bool includeSavedAnswers = true);
// Caption -> profile value, for picking by hand: the non-empty profile fields (without work
// authorisation and sponsorship), then each non-empty work, education and reference cell
// ("work 1 • Employer"), without supervisor-contact answers.
QList<QPair<QString, QString>> orvoApplicationValueChoices(const OrvoApplicationProfile& profile);
// The field's usable options in order: not disabled, value and label text, first of each value.
QList<OrvoApplicationOption> orvoApplicationEnabledOptions(const nlohmann::ordered_json& field);

// Lower case with everything but a-z and 0-9 removed.
QString orvoApplicationNormal(const QString& text);
// Trimmed, lower case, runs of white space as one space.
QString orvoApplicationAnswerMeaning(const QString& text);
// True when the kind of control takes typed text.
bool orvoApplicationTypable(const QString& type);
