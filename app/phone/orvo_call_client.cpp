/*
 * Implements the client for devices without telephony: connecting reports an error through the
 * socket callback, while making or accepting a call throws the same text.
 */
#include "app/phone/orvo_call_client.h"

#include <QtCore/QMetaObject>

#include "app/common/orvo_error.h"

namespace {
const char kNoTelephony[] = "Telephone calls are not available on this device.";
}

OrvoCallPeerConnection::~OrvoCallPeerConnection() = default;
OrvoProviderCall::~OrvoProviderCall() = default;
OrvoCallClient::~OrvoCallClient() = default;

OrvoUnavailableCallClient::OrvoUnavailableCallClient() = default;
OrvoUnavailableCallClient::~OrvoUnavailableCallClient() = default;

void OrvoUnavailableCallClient::connectWith(const OrvoCallLogin&) {
  // Queued so that the error callback runs after connectWith() has returned, not inside it. With
  // this object as context, Qt drops the pending call if the client is destroyed first.
  QMetaObject::invokeMethod(
      this, [this] { deliverError(QString::fromUtf8(kNoTelephony)); }, Qt::QueuedConnection);
}

std::shared_ptr<OrvoProviderCall> OrvoUnavailableCallClient::newInvite(const OrvoCallInvite&) {
  throw OrvoUnsupportedError(QString::fromUtf8(kNoTelephony));
}

std::shared_ptr<OrvoProviderCall> OrvoUnavailableCallClient::acceptCall(const OrvoCallInvitation&,
                                                                         const OrvoCallAnswer&) {
  throw OrvoUnsupportedError(QString::fromUtf8(kNoTelephony));
}
