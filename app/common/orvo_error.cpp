/*
 * Fills in the error types that carry a code and a user-facing sentence through exceptions, and
 * turns a caught failure into a class name for logs. Each subclass passes its fixed code to
 * OrvoError and overrides typeName(), which orvoFailureTypeName reads through the base class.
 */
#include "app/common/orvo_error.h"

#include <typeinfo>
#include <utility>

// what_ is built from message_, not from the parameter that was just moved from; this relies on
// message_ being declared before what_.
OrvoError::OrvoError(QString code, QString message)
    : code_(std::move(code)), message_(std::move(message)), what_(message_.toStdString()) {}

OrvoError::~OrvoError() = default;

QString OrvoError::typeName() const { return QStringLiteral("OrvoError"); }

const char* OrvoError::what() const noexcept { return what_.c_str(); }

OrvoFormatError::OrvoFormatError(QString message, QString field)
    : OrvoError(QStringLiteral("format"), std::move(message)), field_(std::move(field)) {}

QString OrvoFormatError::typeName() const { return QStringLiteral("OrvoFormatError"); }

OrvoStateError::OrvoStateError(QString message) : OrvoError(QStringLiteral("state"), std::move(message)) {}

QString OrvoStateError::typeName() const { return QStringLiteral("OrvoStateError"); }

OrvoArgumentError::OrvoArgumentError(QString argumentName, QString message)
    : OrvoError(QStringLiteral("argument"), std::move(message)), argumentName_(std::move(argumentName)) {}

QString OrvoArgumentError::typeName() const { return QStringLiteral("OrvoArgumentError"); }

OrvoUnsupportedError::OrvoUnsupportedError(QString message)
    : OrvoError(QStringLiteral("unsupported"), std::move(message)) {}

QString OrvoUnsupportedError::typeName() const { return QStringLiteral("OrvoUnsupportedError"); }

QString orvoFailureTypeName(const std::exception_ptr& failure) {
  try {
    // failure must hold an exception, since rethrowing a null pointer is undefined.
    std::rethrow_exception(failure);
  } catch (const OrvoError& error) {
    return error.typeName();
  } catch (const std::exception& error) {
    return QString::fromLatin1(typeid(error).name());
  } catch (...) {
    return QStringLiteral("unknown");
  }
}
