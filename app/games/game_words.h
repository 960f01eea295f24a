// The game word list: the application asset "assets/common/game_dictionary.txt", loaded once per
// run and kept, lower case, each word once.
#pragma once

#include <QtCore/QSet>
#include <QtCore/QString>
#include <qcoro/qcorotask.h>

using GameWords = QSet<QString>;

// The words of `text`: split at every run of white space, lower-cased, empty parts dropped. An
// empty result fails with the format error "Empty game dictionary".
GameWords gameWordsFromText(const QString& text);

// The kept load of the word list; `retry` drops a kept result first. A failed load stays kept,
// so later calls without retry fail the same way.
QCoro::Task<GameWords> originalDictionary(bool retry = false);

// The words of `words` with a length in minLength .. maxLength.
GameWords gameWordsOfLength(const GameWords& words, int minLength, int maxLength);
