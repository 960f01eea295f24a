// Hands a public web address to the computer's own browser through the system's standard opener;
// the system never renders such pages itself. No shell ever sees the address.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

// Starts a program with an argument list, waits for it to end and answers its exit code; fails
// when the program cannot be started.
using OrvoBrowserRunner = std::function<QCoro::Task<int>(QString program, QStringList arguments)>;

// "windows", "macos" or "linux" for the system the program runs on (another name elsewhere).
QString orvoCurrentOperatingSystem();

// The runner used when none is given: the program by absolute path (found on PATH when it has
// none), without a shell, with the cleaned environment.
QCoro::Task<int> orvoRunBrowserOpener(QString program, QStringList arguments);

// Fails with the argument error "Choose a public web address." for an address that is not public
// (orvoPublicWebAddress), the unsupported-operation error "No computer browser is configured." for
// an unknown system, and the state error "Your computer browser could not open this address." when
// the opener exits with another code than 0. Absent options mean this system and the default runner.
QCoro::Task<void> openTamberloCustomerWebsite(QString address, std::optional<QString> operatingSystem = std::nullopt,
                                              OrvoBrowserRunner run = {});
QCoro::Task<void> openTamberloSourceWebsite(QString address);
