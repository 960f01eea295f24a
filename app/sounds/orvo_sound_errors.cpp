/*
 * Builds the error for a position outside a list: index 3 with length 3 reads "3 is not below 3".
 */
#include "app/sounds/orvo_sound_errors.h"

OrvoIndexError::OrvoIndexError(qsizetype index, qsizetype length)
    : OrvoError(QStringLiteral("index"),
                QStringLiteral("Index out of range: %1 is not below %2").arg(index).arg(length)),
      index_(index) {}

QString OrvoIndexError::typeName() const { return QStringLiteral("OrvoIndexError"); }
