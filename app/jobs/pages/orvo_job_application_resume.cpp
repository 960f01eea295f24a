// The resume actions of the application profile page: create and save a PDF, polish the profile
// with the backend's assistant, and import a PDF or text resume through it.
#include <QtCore/QStringDecoder>
#include <QtWidgets/QBoxLayout>

#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_worker.h"
#include "app/jobs/orvo_application_drafts.h"
#include "app/jobs/orvo_application_pdf.h"
#include "app/jobs/pages/orvo_application_file_picker.h"
#include "app/jobs/pages/orvo_job_application_page.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"

namespace {

using Json = nlohmann::ordered_json;

// The limit is compared with QString::size(), which counts UTF-16 units: 25,001 characters that
// need a surrogate pair make 50,002 and are refused.
constexpr int kResumeTextMaxChars = 50000;

[[noreturn]] void resumeFormat(const QString& sentence) { throw OrvoFormatError(sentence); }

// What a chosen file holds: the request's kind and content, and the PDF bytes to attach.
struct ResumeImport {
  Json request;
  std::optional<QByteArray> pdf;
};

// Reads at most 4 MiB (a file over it, also one that grew after the check, is refused) and
// checks the content.
ResumeImport resumeImportOf(const QString& path) {
  const QString tooLarge = QStringLiteral("Choose a PDF or text resume up to 4 MiB.");
  OrvoFileRead read = orvoReadFile(path, kOrvoResumeMaxBytes);
  if (read.status == OrvoFileRead::Status::TooLarge) resumeFormat(tooLarge);
  if (!read.ok()) throw OrvoIoError(QStringLiteral("The resume file could not be read."), 0);
  ResumeImport out;
  out.request = Json::object();
  out.request["mode"] = "import";
  if (path.toLower().endsWith(QLatin1String(".pdf"))) {
    // The name alone does not decide: the content has to open with the five bytes %PDF-. Nothing
    // after that header is looked at here.
    if (read.bytes.size() < 5 || !read.bytes.startsWith("%PDF-")) resumeFormat(QStringLiteral("This file is not a readable PDF."));
    out.request["kind"] = "pdf";
    // Base64 carries the bytes as JSON text, four characters for every three bytes, so a file at
    // the 4 MiB limit (4,194,304 bytes) becomes 5,592,408 characters. This has to happen before
    // the bytes are moved into out.pdf.
    out.request["content"] = read.bytes.toBase64().toStdString();
    out.pdf = std::move(read.bytes);
    return out;
  }
  // Stateless makes a sequence cut off at the end of the file an error; a stateful decoder would
  // hold it back and wait for more input.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // decode() only returns a proxy, and the conversion to QString runs the decoding. With auto
  // here, hasError() would be asked before any byte was decoded.
  const QString text = decoder.decode(read.bytes);
  if (decoder.hasError()) resumeFormat(QStringLiteral("This text file is not valid UTF-8."));
  if (text.size() > kResumeTextMaxChars) resumeFormat(QStringLiteral("Text resumes must be at most 50,000 characters."));
  out.request["kind"] = "txt";
  out.request["content"] = orvoJsonText(text);
  return out;
}

// The draft of a reply: reviewRequired exactly true and a profile object.
OrvoApplicationProfile resumeDraftOf(const Json& reply) {
  const auto unreadable = [] { resumeFormat(QStringLiteral("Unreadable resume draft. Your profile has not changed.")); };
  if (!reply.is_object()) unreadable();
  const auto review = reply.find("reviewRequired");
  const auto profile = reply.find("profile");
  // The order matters: the iterators are compared with end() before use, and get<bool>() runs only
  // once the value is known to be a boolean, since it throws a JSON type error on anything else.
  if (review == reply.end() || !review->is_boolean() || !review->get<bool>() || profile == reply.end() || !profile->is_object()) {
    unreadable();
  }
  return OrvoApplicationProfile::fromMap(*profile);
}

}  // namespace

// Builds the PDF, writes the exported file, then saves profile and PDF together as one bundle. The
// page can be destroyed or current() can turn false during a wait, so every co_await is followed
// by a check before the page is touched.
QCoro::Task<void> OrvoJobApplicationPage::exportResume() {
  QPointer<OrvoJobApplicationPage> self(this);
  const OrvoApplicationStore store = store_;
  auto building = orvoApplicationPdf(profile());
  const QByteArray pdf = co_await std::move(building);
  if (!self || !self->current()) co_return;
  auto exporting = store.exportPdf(pdf);
  const QString file = co_await std::move(exporting);
  if (!self || !self->current()) co_return;
  auto saving = store.save(OrvoApplicationBundle(self->profile(), pdf));
  co_await std::move(saving);
  if (!self || !self->current()) co_return;
  // Reached only after both writes ended without an exception; a failed one leaves dirty_ and the
  // previous PDF as they were.
  self->resumePdf_ = pdf;
  self->dirty_ = false;
  self->notice_ = QStringLiteral("Resume PDF saved to ") + file + QStringLiteral(". It is ready to select in an application.");
}

QCoro::Task<void> OrvoJobApplicationPage::chooseResume() {
  if (busy_ || !current()) co_return;
  QPointer<OrvoJobApplicationPage> self(this);
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
  if (!navigator) co_return;
  auto* picker = new OrvoApplicationFilePicker(service_, auth_);
  QFuture<QVariant> chosen = navigator->push(new OrvoRoute(picker, QStringLiteral("jobs/application-files")));
  const QVariant file = co_await chosen;
  if (!self || !self->current() || file.typeId() != QMetaType::QString) co_return;
  const QString path = file.toString();
  auto running = self->run([self, path]() -> QCoro::Task<void> {
    if (!self) co_return;
    auto drafting = self->draft(path);
    co_await std::move(drafting);
  });
  co_await std::move(running);
}

// With no file the current profile is sent to be polished; with a path that file is read and sent
// to be imported. Either way the reply goes through resumeDraftOf(), is combined with the profile
// taken at the start, and reaches the page only if the user keeps it in the dialog.
QCoro::Task<void> OrvoJobApplicationPage::draft(std::optional<QString> file) {
  QPointer<OrvoJobApplicationPage> self(this);
  const OrvoApplicationProfile base = profile();
  if (loadFailed_) co_return;
  const OrvoJobsService service = service_;
  Json request;
  std::optional<QByteArray> importedPdf;
  if (!file) {
    request = Json::object();
    request["mode"] = "polish";
    request["profile"] = orvoApplicationPolishRequest(base);
  } else {
    const QString path = *file;
    auto reading = orvoInBackground([path] { return resumeImportOf(path); });
    ResumeImport import = co_await std::move(reading);
    if (!self || !self->current()) co_return;
    request = std::move(import.request);
    importedPdf = std::move(import.pdf);
  }
  auto calling = service.call(QStringLiteral("prepareOrvoResume"), std::move(request));
  const Json reply = co_await std::move(calling);
  if (!self || !self->current()) co_return;
  // An unreadable reply throws here, before a dialog is built or a field of the page changes,
  // which is what its message promises.
  const OrvoApplicationProfile returned = resumeDraftOf(reply);
  const OrvoApplicationProfile draft =
      OrvoApplicationProfile::fromMap(file ? orvoApplicationMergeImport(base, returned)
                                           : orvoApplicationKeepPolished(returned.toMap(), base));

  auto* content = new QWidget;
  content->setMinimumWidth(320);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  auto* note = new OrvoText(QStringLiteral("Check every fact, date and achievement. AI can make mistakes. Keeping this draft "
                                           "replaces the displayed resume fields; you can edit before saving."));
  note->setWordWrap(true);
  column->addWidget(note);
  auto* preview = new OrvoText(orvoApplicationPreviewText(draft));
  preview->setObjectName(QStringLiteral("application-draft-preview"));
  preview->setWordWrap(true);
  preview->setBreaksLongWords(true);
  auto* scroll = new OrvoScrollView(preview);
  scroll->setWidgetResizable(true);
  scroll->setMinimumHeight(200);
  column->addWidget(scroll);
  auto* box = new OrvoDialogBox(QStringLiteral("Review resume draft"), content,
                                {{QStringLiteral("Discard draft"), false}, {QStringLiteral("Keep draft for editing"), true, true}});
  auto asking = showDialog(box, QStringLiteral("application-draft-dialog"));
  const QVariant choice = co_await std::move(asking);
  // Discard yields false and Keep yields true. A dialog closed without a value gives an empty
  // QVariant, whose toBool() is also false, so that counts as discarding.
  if (!self || !self->current() || !choice.toBool()) co_return;
  self->replace(draft);
  // A polished or text draft brings no PDF, so the one held before stays.
  if (importedPdf) self->resumePdf_ = importedPdf;
  self->dirty_ = true;
  self->notice_ = QStringLiteral("Draft kept. Check your profile, then Save. Create a new PDF to include edits.");
}
