#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include "app/bible/bible_story.h"
#include "app/bible/orx_bible.h"

namespace bibletest {

// The real edition and story, built once for the whole test program.
OrxBible::Shared edition();
BibleStory::Shared story();
QByteArray resource(const QString& name);
// The message of the OrvoError fn throws, or "no error".
QString errorOf(const std::function<void()>& fn);
// A seal that accepts exactly these bytes with these totals.
OrxSeal sealFor(const QByteArray& bytes, int books, int chapters, int verses);

}  // namespace bibletest
