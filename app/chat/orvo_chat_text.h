// Text helpers the chat services share: a JSON value "converted to text" the way the backend's
// own clients print values, white-space runs, and cuts that keep surrogate pairs whole.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QStringView>

#include "app/common/orvo_json.h"

// Strings as they are; numbers as the encoder writes them; true, false, null; lists as
// "[a, b]" and objects as "{key: value}". Containers nested deeper than 64 print as "[…]"/"{…}",
// so a hostile reply cannot exhaust the stack.
QString orvoChatTextOf(const OrvoJson& value);
// The text of an optional member: empty when the key is absent or null.
QString orvoChatMemberText(const OrvoJson& object, const char* key);

// Every run of white space (Unicode White_Space and U+FEFF) becomes one space.
QString orvoCollapseWhiteSpace(QStringView text);
// The pieces between runs of white space, without empty ones.
QStringList orvoSplitWhiteSpace(QStringView text);
// A cut at `index` moved back one unit when it would split a surrogate pair.
qsizetype orvoSafeCut(QStringView text, qsizetype index);
