/*
 * Defines the file layer's two error types and the function that turns an errno value into a short
 * sentence and throws it with the path.
 */
#include "app/files/system/orvo_file_system_error.h"

#include <cerrno>

OrvoFileSystemError::OrvoFileSystemError(QString message, QString path, int errorNumber)
    : OrvoIoError(std::move(message), errorNumber), path_(std::move(path)) {}

QString OrvoFileSystemError::typeName() const { return QStringLiteral("OrvoFileSystemError"); }

OrvoFileTimeoutError::OrvoFileTimeoutError()
    : OrvoError(QStringLiteral("timeout"), QStringLiteral("The storage did not answer in time.")) {}

QString OrvoFileTimeoutError::typeName() const { return QStringLiteral("OrvoFileTimeoutError"); }

// Never returns, and callers depend on that: orvoVisitDirectory would otherwise go on with a null
// folder.
void orvoThrowFileSystemError(int error, const QString& path) {
  const char* sentence;
  switch (error) {
    case ENOENT: sentence = "No such file or folder."; break;
    case EACCES:
    case EPERM: sentence = "Permission denied."; break;
    case ENOTDIR: sentence = "Not a folder."; break;
    case EISDIR: sentence = "Is a folder."; break;
    case ELOOP: sentence = "Too many levels of symbolic links."; break;
    case ENAMETOOLONG: sentence = "The name is too long."; break;
    case ENXIO: sentence = "Not a regular file."; break;
    // Any other number, EIO for example, gets this general sentence, but the error still carries
    // the number itself.
    default: sentence = "The file system refused the request."; break;
  }
  throw OrvoFileSystemError(QString::fromUtf8(sentence), path, error);
}
