// The Didido Dezi: three persona rooms that keep the user's messages while open (no conversation
// service is connected, and the room says so), each persona's story, the counselor and guide
// notebooks and the redovariv Health Notes, all kept for the open page only.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtWidgets/QWidget>
#include <functional>

#include "app/ports/orvo_native_programs.h"

enum class OrvoTempleTeamPersona { counselor, guide, redovariv };

struct OrvoTempleTeamPersonaText {
  QString id, name, title, greeting, notebookTitle, notebookHint;
};
const OrvoTempleTeamPersonaText& orvoTempleTeamPersona(OrvoTempleTeamPersona persona);
// The story's paragraphs, separated by one empty line.
QString orvoTempleTeamStory(OrvoTempleTeamPersona persona);

enum class OrvoTempleTeamNotebook { counselor, guide };
QString orvoTempleTeamNotebookId(OrvoTempleTeamNotebook notebook);

struct OrvoTempleTeamMessage {
  QString sender;  // "user", or the persona's id
  QString text;
};

struct OrvoTempleTeamNote {
  QString id;
  QString text;
  QDateTime createdAt;
};

struct OrvoHealthNote {
  QString id;
  QString title;
  QString content;
  QDateTime updatedAt;
};

// A persona's room; it calls none of the record's operations.
QWidget* orvoTempleTeamRoom(OrvoTempleTeamPersona persona, std::function<void()> onBack, std::function<void()> onHome,
                            OrvoCanonicalProfileAdapters adapters);
