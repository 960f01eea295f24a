// The error types every subsystem throws. Each carries a short machine code and exactly one
// user-facing sentence (what screens show); typeName() is the class's own name for logs and
// "runtime type" checks. Service errors derive from OrvoError in their own subsystem.
#pragma once

#include <QtCore/QString>
#include <exception>
#include <string>

class OrvoError : public std::exception {
 public:
  OrvoError(QString code, QString message);
  ~OrvoError() override;

  // Machine-readable code ("format", "state", or a service's own code).
  const QString& code() const noexcept { return code_; }
  // The one sentence shown to the user.
  const QString& message() const noexcept { return message_; }
  // The class's own name ("OrvoFormatError", ...); subclasses override it.
  virtual QString typeName() const;
  // UTF-8 of message(), for std::exception users.
  const char* what() const noexcept override;

 private:
  QString code_;
  QString message_;
  std::string what_;
};

// Input (a record, a reply, a field) is not of the expected form. field() names the offending
// field when one is known (empty otherwise); it is for logs, the sentence is for users.
class OrvoFormatError : public OrvoError {
 public:
  explicit OrvoFormatError(QString message, QString field = {});
  const QString& field() const noexcept { return field_; }
  QString typeName() const override;

 private:
  QString field_;
};

// The operation is not allowed in the current state (signed out, not loaded, closed, ...).
class OrvoStateError : public OrvoError {
 public:
  explicit OrvoStateError(QString message);
  QString typeName() const override;
};

// A caller passed a bad argument; argumentName() names it.
class OrvoArgumentError : public OrvoError {
 public:
  OrvoArgumentError(QString argumentName, QString message);
  const QString& argumentName() const noexcept { return argumentName_; }
  QString typeName() const override;

 private:
  QString argumentName_;
};

// The operation is not available on this platform or build.
class OrvoUnsupportedError : public OrvoError {
 public:
  explicit OrvoUnsupportedError(QString message);
  QString typeName() const override;
};

// The class name of a failure, for logs where an exception stops at a Qt boundary; never its text,
// which may hold what the user typed or a secret.
QString orvoFailureTypeName(const std::exception_ptr& failure);
