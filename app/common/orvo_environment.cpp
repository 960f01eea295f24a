/*
 * Works out the app's data, config, state and cache folders from environment variables, and
 * derives a fixed-length key for an account. The process's variables are copied into a map, HOME
 * is filled in where needed, and OrvoFolders keeps that map and resolves each folder from it when
 * asked. Folder lookups go through xdg() and then home(), and answer nothing when neither gives an
 * absolute path.
 */
#include "app/common/orvo_environment.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QProcessEnvironment>

OrvoEnvironmentMap orvoDesktopEnvironment(const OrvoEnvironmentMap& environment) {
  const QString home = environment.value(QStringLiteral("HOME"));
  const QString profile = environment.value(QStringLiteral("USERPROFILE"));
  // USERPROFILE only stands in for a missing or empty HOME; a HOME that is set wins, even a
  // relative one, which home() later rejects.
  if (!home.isEmpty() || profile.isEmpty()) return environment;
  OrvoEnvironmentMap copy = environment;
  copy.insert(QStringLiteral("HOME"), profile);
  return copy;
}

bool orvoInAppKeyboardEnabledFromEnvironment(const OrvoEnvironmentMap& environment) {
  // Only the exact text "1" enables it; "true" or "1 " does not.
  return environment.value(QStringLiteral("ORVO_IN_APP_KEYBOARD")) == QStringLiteral("1");
}

bool orvoIsAbsoluteHomePath(const QString& home) {
  // Judged from the text alone, so "C:\Users" or "C:/Users" counts as absolute on every platform,
  // while "C:" and "C:Users" do not. The size test guards the three index reads.
  const bool windowsDrive = home.size() >= 3 && home[0].isLetter() && home[1] == QLatin1Char(':') &&
                            (home[2] == QLatin1Char('\\') || home[2] == QLatin1Char('/'));
  return home.startsWith(QLatin1Char('/')) || windowsDrive;
}

OrvoEnvironmentMap orvoProcessEnvironment() {
  const QProcessEnvironment process = QProcessEnvironment::systemEnvironment();
  OrvoEnvironmentMap map;
  for (const QString& key : process.keys()) map.insert(key, process.value(key));
  return map;
}

OrvoEnvironmentMap OrvoPlatform::environment() { return orvoDesktopEnvironment(orvoProcessEnvironment()); }

OrvoFolders::OrvoFolders(OrvoEnvironmentMap environment) : environment_(std::move(environment)) {}

OrvoFolders OrvoFolders::fromProcess() { return OrvoFolders(OrvoPlatform::environment()); }

std::optional<QString> OrvoFolders::home() const {
  const QString home = environment_.value(QStringLiteral("HOME"));
  // A relative HOME is treated as missing, since it would resolve against whatever the working
  // directory happens to be.
  if (home.isEmpty() || !QDir::isAbsolutePath(home)) return std::nullopt;
  return QDir::cleanPath(home);
}

std::optional<QString> OrvoFolders::xdg(const char* variable, const char* homeRelative) const {
  const QString value = environment_.value(QString::fromLatin1(variable));
  // A relative value is ignored, not joined to HOME: XDG_DATA_HOME="data" with HOME="/home/u"
  // gives "/home/u/.local/share". An absolute value works without any HOME.
  if (!value.isEmpty() && QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
  const auto base = home();
  if (!base) return std::nullopt;
  return QDir::cleanPath(*base + QString::fromLatin1(homeRelative));
}

std::optional<QString> OrvoFolders::dataHome() const { return xdg("XDG_DATA_HOME", "/.local/share"); }
std::optional<QString> OrvoFolders::configHome() const { return xdg("XDG_CONFIG_HOME", "/.config"); }
std::optional<QString> OrvoFolders::stateHome() const { return xdg("XDG_STATE_HOME", "/.local/state"); }
std::optional<QString> OrvoFolders::cacheHome() const { return xdg("XDG_CACHE_HOME", "/.cache"); }

namespace {
std::optional<QString> withOrvo(const std::optional<QString>& base) {
  // A missing base stays missing; appending to an empty text would point at "/orvo" in the root
  // folder.
  if (!base) return std::nullopt;
  return *base + QStringLiteral("/orvo");
}
}  // namespace

std::optional<QString> OrvoFolders::orvoData() const { return withOrvo(dataHome()); }
std::optional<QString> OrvoFolders::orvoConfig() const { return withOrvo(configHome()); }
std::optional<QString> OrvoFolders::orvoState() const { return withOrvo(stateHome()); }
std::optional<QString> OrvoFolders::orvoCache() const { return withOrvo(cacheHome()); }

QString orvoAccountKey(const std::optional<QString>& uid) {
  // The prefixes keep the two cases apart: a uid of "signed-out" hashes "account:signed-out", not
  // the signed-out device's text. A missing and an empty uid share one key. Changing either text
  // changes the resulting keys.
  const QByteArray input = uid && !uid->isEmpty() ? QByteArrayLiteral("account:") + uid->toUtf8()
                                                  : QByteArrayLiteral("device:signed-out");
  return QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex());
}
