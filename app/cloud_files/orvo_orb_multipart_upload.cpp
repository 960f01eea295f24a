/*
 * Sends a file inside a multipart POST without loading it into memory. orvoOrbSendMultipart wraps
 * the descriptor and the two texts in an UploadBody, which the network layer reads in pieces and
 * which lives as long as the reply. An HTTP error status comes back as a normal response, so the
 * caller judges it. The last two functions pick values out of JSON replies and give empty text
 * when the type does not fit.
 */
#include "app/cloud_files/orvo_orb_multipart_upload.h"

#include <QtCore/QIODevice>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace {

// The multipart body: the head text, the file's first `fileLength` bytes read as the request is
// sent, and the tail text. Random access, so the network layer may rewind it to send again.
class UploadBody final : public QIODevice {
 public:
  // Takes over the descriptor, which the destructor closes. Unbuffered mode keeps QIODevice from
  // reading ahead into a buffer of its own.
  UploadBody(QByteArray head, int fd, qint64 fileLength, QByteArray tail)
      : head_(std::move(head)), fd_(fd), fileLength_(fileLength), tail_(std::move(tail)) {
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }
  ~UploadBody() override {
    if (fd_ >= 0) ::close(fd_);
  }
  bool isSequential() const override { return false; }
  qint64 size() const override { return head_.size() + fileLength_ + tail_.size(); }
  // offset_ is what readData goes by, so it must move together with the base class position.
  bool seek(qint64 position) override {
    if (position < 0 || position > size()) return false;
    offset_ = position;
    return QIODevice::seek(position);
  }
  bool atEnd() const override { return offset_ >= size(); }

 protected:
  // One offset runs across all three parts. With a head of 100 bytes, a file of 1000 and a tail of
  // 20, offset 100 is the file's first byte, 1100 is the tail's first, and 1120 is the end.
  qint64 readData(char* data, qint64 maxSize) override {
    qint64 done = 0;
    while (done < maxSize && offset_ < size()) {
      const qint64 want = maxSize - done;
      if (offset_ < head_.size()) {
        const qint64 n = std::min<qint64>(want, head_.size() - offset_);
        memcpy(data + done, head_.constData() + offset_, static_cast<size_t>(n));
        offset_ += n;
        done += n;
      } else if (offset_ < head_.size() + fileLength_) {
        const qint64 fileOffset = offset_ - head_.size();
        const qint64 n = std::min<qint64>({want, fileLength_ - fileOffset, 256 * 1024});
        // pread takes the position as an argument, so a rewind needs no seek on the descriptor. A
        // call reads at most 262,144 bytes of the file.
        const ssize_t got = ::pread(fd_, data + done, static_cast<size_t>(n), static_cast<off_t>(fileOffset));
        if (got <= 0) return done > 0 ? done : -1;  // the file shrank or cannot be read
        offset_ += got;
        done += got;
        break;  // one file read per call keeps the pieces small
      } else {
        const qint64 tailOffset = offset_ - head_.size() - fileLength_;
        const qint64 n = std::min<qint64>(want, tail_.size() - tailOffset);
        memcpy(data + done, tail_.constData() + tailOffset, static_cast<size_t>(n));
        offset_ += n;
        done += n;
      }
    }
    return done;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray head_;
  int fd_;
  qint64 fileLength_;
  QByteArray tail_;
  qint64 offset_ = 0;
};

}  // namespace

QCoro::Task<OrvoHttpResponse> orvoOrbSendMultipart(OrvoNetwork& client, OrvoOrbMultipart upload,
                                                   OrvoRequestLimits limits) {
  auto* device = new UploadBody(std::move(upload.head), upload.fd, upload.fileLength, std::move(upload.tail));
  QNetworkRequest request;
  try {
    request = client.request(upload.url, limits.timeoutMs);
  } catch (...) {
    // Nothing else owns the body yet; deleting it also closes the descriptor.
    delete device;
    throw;
  }
  for (const auto& [name, value] : upload.headers) request.setRawHeader(name, value);
  request.setHeader(QNetworkRequest::ContentLengthHeader, device->size());
  QNetworkReply* reply = client.manager()->sendCustomRequest(request, "POST", device);
  // The reply now owns the body and deletes it with itself, so the body stays valid while the
  // request is being sent.
  device->setParent(reply);
  OrvoHttpResponse response;
  try {
    QCoro::Task<OrvoHttpResponse> finishing = orvoFinishReply(reply, limits);
    response = co_await std::move(finishing);
  } catch (const OrvoNetworkError& error) {
    // Only an HTTP status error becomes a response, with its status and body. Timeouts and
    // connection failures go on to the caller.
    if (error.kind() != OrvoNetworkError::Kind::HttpStatus) throw;
    response.status = error.status();
    response.body = error.body();
  }
  co_return response;
}

// The field may hold several tokens separated by commas; "a,b" gives "a".
QString orvoOrbFirstDownloadToken(const OrvoJson& reply) {
  if (!reply.is_object() || !reply.contains("downloadTokens") || !reply["downloadTokens"].is_string()) return {};
  return orvoJsonToQString(reply["downloadTokens"].get<std::string>()).section(u',', 0, 0);
}

// Makes 1024 and "1024" compare equal. Fractions, booleans and null give empty text.
QString orvoOrbTextForm(const OrvoJson& value) {
  if (value.is_string()) return orvoJsonToQString(value.get<std::string>());
  if (value.is_number_integer()) return QString::number(value.get<qint64>());
  return {};
}
