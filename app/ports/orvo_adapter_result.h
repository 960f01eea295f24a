// The answer of an adapter operation the home hands to programs: a state, one user-facing message
// and, on success, a value.
#pragma once

#include <QtCore/QString>
#include <optional>

enum class OrvoCanonicalAdapterState { success, failed, unavailable };

template <typename T>
struct OrvoCanonicalAdapterResult {
  OrvoCanonicalAdapterState state = OrvoCanonicalAdapterState::unavailable;
  QString message;
  std::optional<T> value;

  static OrvoCanonicalAdapterResult success(T value, QString message = {}) {
    return {OrvoCanonicalAdapterState::success, std::move(message), std::move(value)};
  }
  static OrvoCanonicalAdapterResult failed(QString message) {
    return {OrvoCanonicalAdapterState::failed, std::move(message), std::nullopt};
  }
  static OrvoCanonicalAdapterResult unavailable(QString message) {
    return {OrvoCanonicalAdapterState::unavailable, std::move(message), std::nullopt};
  }
};
