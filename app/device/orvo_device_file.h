// Writing a short value to a device attribute file (sysfs LEDs): opened write-only and truncated,
// a regular file only and never waited on, written whole and closed whatever happened.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

// Throws OrvoIoError with `failure` and the errno when the file cannot be opened, written or
// closed (sysfs reports some failures only at close).
void orvoWriteDeviceFile(const QString& path, const QByteArray& bytes, const QString& failure);
