/*
 * Turns the current account id into a short fixed-length scope, asking the callback anew on each
 * call so an account switch shows at once.
 */
#include "app/media/orvo_news_reading_client.h"

#include <QtCore/QCryptographicHash>

OrvoNewsReadingClient::OrvoNewsReadingClient(std::function<QString()> owner) : owner_(std::move(owner)) {}

QString OrvoNewsReadingClient::ownerScope() const {
  const QString owner = owner_ ? owner_() : QString();
  const QByteArray digest = QCryptographicHash::hash(owner.toUtf8(), QCryptographicHash::Sha256).toHex();
  return QString::fromLatin1(digest.left(16));
}
