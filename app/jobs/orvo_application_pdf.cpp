/*
 * Turns an application profile into a PDF resume held in memory. The profile is flattened into a
 * list of text blocks, the blocks are checked against the glyphs of the bundled fonts, and a
 * writer then draws them down the page, starting new pages as needed. The author is added
 * afterwards as an appended update, since it works on the finished bytes. The size limit is tested
 * last, on exactly what is returned.
 */
#include "app/jobs/orvo_application_pdf.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtGui/QFontDatabase>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <QtGui/QRawFont>
#include <QtGui/QTextLayout>
#include <cerrno>

#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_text.h"
#include "app/jobs/orvo_application_store.h"

namespace {

// Lengths are in points. A Letter page is 612 by 792, so the margins leave an area of 528 by 708.
// Drawing coordinates start at the top left of that area, not of the sheet.
constexpr double kResumeMargin = 42;
constexpr double kResumeWidth = 612 - 2 * kResumeMargin;
constexpr double kResumeHeight = 792 - 2 * kResumeMargin;
constexpr double kResumeFooterSize = 8;
constexpr double kResumeFooterGap = 10;

const QColor kResumeInk(0x17, 0x2D, 0x3C);
const QColor kResumeMuted(0x40, 0x56, 0x64);

struct ResumeFonts {
  QString regular;
  QString bold;
};

struct ResumeFontAsset {
  QString family;
  QRawFont raw;  // what the font itself can draw
};

// Registers one asset once; answers its family and its glyphs.
const ResumeFontAsset& resumeFontAsset(const QString& asset) {
  static QHash<QString, ResumeFontAsset> loaded;
  if (const auto it = loaded.constFind(asset); it != loaded.constEnd()) return *it;
  QFile file(asset);
  if (!file.open(QIODevice::ReadOnly)) throw OrvoIoError(QStringLiteral("The resume font is missing."), ENOENT);
  const QByteArray data = file.readAll();
  const int id = QFontDatabase::addApplicationFontFromData(data);
  // A failed registration gives a negative id, which becomes an empty list and is caught by the
  // test below.
  const QStringList names = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
  // The size is immaterial, since this object is only asked which characters it supports.
  QRawFont raw(data, 12);
  // Thrown before anything is cached, so a later call tries the asset again.
  if (names.isEmpty() || !raw.isValid()) throw OrvoIoError(QStringLiteral("The resume font could not be loaded."), EINVAL);
  return *loaded.insert(asset, ResumeFontAsset{names.first(), raw});
}


struct ResumeBlock {
  enum class Kind { paragraph, heading };
  Kind kind = Kind::paragraph;
  QString text;
  double size = 10.5;
  bool bold = false;
};

// Empty parts are skipped so that no separator is left hanging: "Oslo", "" and "Norway" give
// "Oslo, Norway". If all are empty the result is empty too.
QString resumeJoin(const QStringList& parts, const QString& separator) {
  QStringList kept;
  for (const QString& part : parts) {
    if (!part.isEmpty()) kept << part;
  }
  return kept.join(separator);
}

// The flow of the resume, in reading order.
QList<ResumeBlock> resumeFlow(const OrvoApplicationProfile& profile) {
  const auto f = [&profile](const char* key) { return profile.field(QString::fromLatin1(key)); };
  QList<ResumeBlock> flow;
  const auto paragraph = [&flow](const QString& text, double size = 10.5, bool bold = false) {
    flow << ResumeBlock{ResumeBlock::Kind::paragraph, text, size, bold};
  };
  const auto heading = [&flow](const QString& text) { flow << ResumeBlock{ResumeBlock::Kind::heading, text, 11, true}; };
  const QString bar = QStringLiteral("  |  ");
  const QString bullet = QStringLiteral(" \u2022 ");
  const QString dash = QStringLiteral(" \u2013 ");

  // Paragraphs are added without checking for content, because the filter at the end removes the
  // blank ones.
  paragraph(resumeJoin({f("firstName"), f("middleName"), f("lastName")}, QStringLiteral(" ")), 25, true);
  paragraph(resumeJoin({f("city"), f("region"), f("country")}, QStringLiteral(", ")));
  paragraph(resumeJoin({f("email"), f("phone")}, bar));
  paragraph(resumeJoin({f("linkedin"), f("portfolio")}, QStringLiteral("\n")));
  // Headings need a check of their own: their text is never blank, so the final filter would keep
  // one with nothing under it.
  if (!f("summary").isEmpty()) {
    heading(orvoApplicationFieldLabel(QStringLiteral("summary")));
    paragraph(f("summary"));
  }
  if (!profile.work().isEmpty()) {
    heading(QStringLiteral("Experience"));
    for (const OrvoApplicationRecord& row : profile.work()) {
      paragraph(resumeJoin({row.value(QStringLiteral("title")), row.value(QStringLiteral("employer"))}, bullet), 12, true);
      const QString period = resumeJoin({row.value(QStringLiteral("start")), row.value(QStringLiteral("end"))}, dash);
      paragraph(resumeJoin({row.value(QStringLiteral("location")), period}, bar), 9.5);
      // Each line becomes its own paragraph with paragraph spacing. Blank lines in the description
      // disappear in the final filter.
      for (const QString& line : row.value(QStringLiteral("description")).split(QLatin1Char('\n'))) paragraph(line);
    }
  }
  if (!profile.education().isEmpty()) {
    heading(QStringLiteral("Education"));
    for (const OrvoApplicationRecord& row : profile.education()) {
      paragraph(row.value(QStringLiteral("school")), 12, true);
      paragraph(resumeJoin({row.value(QStringLiteral("degree")), row.value(QStringLiteral("field"))}, bullet));
      paragraph(resumeJoin({row.value(QStringLiteral("start")), row.value(QStringLiteral("end"))}, dash));
      if (const QString grade = row.value(QStringLiteral("grade")); !grade.isEmpty()) {
        paragraph(QStringLiteral("Grade / GPA: ") + grade);
      }
    }
  }
  for (const char* key : {"skills", "certifications", "languages"}) {
    if (f(key).isEmpty()) continue;
    heading(orvoApplicationFieldLabel(QString::fromLatin1(key)));
    paragraph(f(key));
  }
  // A paragraph that is blank after trimming takes no room at all.
  QList<ResumeBlock> kept;
  for (const ResumeBlock& block : flow) {
    if (!orvoIsBlank(block.text)) kept << block;
  }
  return kept;
}

// The characters of the flow that its fonts have no glyph for, each once in reading order. Qt
// would draw them as empty boxes or from whatever other font it finds, and the PDF would not show
// what the profile says. Marks that draw nothing themselves are left out.
QString resumeUndrawable(const QList<ResumeBlock>& flow, const QRawFont& regular, const QRawFont& bold) {
  QList<char32_t> missing;
  for (const ResumeBlock& block : flow) {
    // Each block is tested against the weight it will be drawn in, since the two fonts may cover
    // different characters.
    const QRawFont& font = block.bold ? bold : regular;
    // Going through UCS-4 makes a surrogate pair one character, so it is looked up and reported
    // whole.
    for (const char32_t c : block.text.toUcs4()) {
      const auto category = QChar::category(c);
      // The two ranges are Unicode's variation selectors. They are classed as marks, not as format
      // characters, so the category tests alone would report them.
      if (QChar::isSpace(c) || category == QChar::Other_Control || category == QChar::Other_Format ||
          (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF)) {
        continue;
      }
      if (!font.supportsCharacter(c) && !missing.contains(c)) missing << c;
    }
  }
  QStringList shown;
  for (const char32_t c : std::as_const(missing)) shown << QString::fromUcs4(&c, 1);
  return shown.join(QLatin1Char(' '));
}

// Lays the flow out page after page; a paragraph that does not fit continues on the next page.
class ResumeWriter {
 public:
  ResumeWriter(QPdfWriter& writer, QPainter& painter, ResumeFonts fonts)
      : writer_(writer), painter_(painter), fonts_(std::move(fonts)) {
    // The lowest point body text may reach: 708 - 8 * 1.4 - 10 = 686.8, which keeps it clear of
    // the page number.
    bottom_ = kResumeHeight - footerFont().pointSizeF() * 1.4 - kResumeFooterGap;
  }

  void write(const QList<ResumeBlock>& flow) {
    for (const ResumeBlock& block : flow) {
      if (block.kind == ResumeBlock::Kind::heading) {
        heading(block.text);
      } else {
        paragraph(block);
      }
    }
    // newPage() numbers only the pages it leaves, so the last page gets its footer here. One
    // writer is therefore good for a single call.
    footer();
  }

 private:
  QFont font(double size, bool bold) const {
    QFont font(bold ? fonts_.bold : fonts_.regular);
    font.setPointSizeF(size);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setKerning(true);
    return font;
  }
  QFont footerFont() const { return font(kResumeFooterSize, false); }

  // The lines of a text at the content width, each line's position left at (0, 0).
  std::unique_ptr<QTextLayout> layout(const QString& text, const QFont& font) const {
    QString shown = text;
    // QTextLayout breaks at a line separator but not at a newline, so without this the two links
    // would run together on one line.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    // Passing the PDF writer as the device measures the text at its resolution instead of the
    // screen's, so the wrapping fits what is drawn.
    auto layout = std::make_unique<QTextLayout>(shown, font, &writer_);
    QTextOption option;
    // A long address without spaces is broken anywhere rather than running past the right edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->beginLayout();
    while (true) {
      QTextLine line = layout->createLine();
      if (!line.isValid()) break;
      line.setLineWidth(kResumeWidth);
      line.setPosition(QPointF(0, 0));
    }
    layout->endLayout();
    return layout;
  }

  void newPage() {
    // The footer goes first: after the page change the old page can no longer be drawn on, and
    // page_ must still hold its number.
    footer();
    writer_.newPage();
    ++page_;
    y_ = 0;
  }

  void footer() {
    // Pen and font are restored afterwards because a footer can be drawn in the middle of a
    // paragraph.
    painter_.save();
    painter_.setPen(kResumeMuted);
    painter_.setFont(footerFont());
    const QFontMetricsF metrics(footerFont(), &writer_);
    const QString number = QString::number(page_);
    // The number ends at the right edge, and its baseline is raised by the descent so that nothing
    // falls below the content area.
    painter_.drawText(QPointF(kResumeWidth - metrics.horizontalAdvance(number), kResumeHeight - metrics.descent()), number);
    painter_.restore();
  }

  void drawLines(QTextLayout& layout, const QColor& color, double lineGap) {
    painter_.setPen(color);
    for (int i = 0; i < layout.lineCount(); ++i) {
      QTextLine line = layout.lineAt(i);
      if (y_ > 0 && y_ + line.height() > bottom_) newPage();
      painter_.setPen(color);
      line.draw(&painter_, QPointF(0, y_));
      y_ += line.height() + lineGap;
    }
  }

  void paragraph(const ResumeBlock& block) {
    const std::unique_ptr<QTextLayout> lines = layout(block.text, font(block.size, block.bold));
    drawLines(*lines, kResumeInk, 2);
    // drawLines() already added a gap of 2 after the last line, so this brings the space between
    // paragraphs to 5.
    y_ += 5 - 2;
  }

  void heading(const QString& text) {
    QFont bold = font(11, true);
    bold.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    const std::unique_ptr<QTextLayout> lines = layout(text.toUpper(), bold);
    double height = 0;
    for (int i = 0; i < lines->lineCount(); ++i) height += lines->lineAt(i).height();
    // Space above, text, and the 4 + 0.5 for gap and rule are reserved together, so a heading is
    // not parted from its rule. At y_ = 660 with text 15 high the sum is 693.5, which starts a new
    // page.
    if (y_ > 0 && y_ + 14 + height + 4.5 > bottom_) newPage();
    y_ += 14;
    drawLines(*lines, kResumeInk, 0);
    y_ += 4;
    painter_.save();
    QPen rule(kResumeMuted);
    rule.setWidthF(0.5);
    painter_.setPen(rule);
    // The pen is centred on its path, so an offset of 0.25 makes the 0.5 wide rule fill exactly y_
    // to y_ + 0.5.
    painter_.drawLine(QPointF(0, y_ + 0.25), QPointF(kResumeWidth, y_ + 0.25));
    painter_.restore();
    y_ += 0.5 + 7;
  }

  QPdfWriter& writer_;
  QPainter& painter_;
  ResumeFonts fonts_;
  // The top of the next line within the content area; 0 means that nothing has been placed on the
  // page yet.
  double y_ = 0;
  double bottom_ = 0;
  int page_ = 1;
};

// A PDF hex string in big-endian UTF-16 with its byte order mark: "A" becomes <FEFF0041>. Hex
// needs no escaping of brackets or backslashes in a name.
QByteArray resumeHex(const QString& text) {
  QByteArray utf16("\xFE\xFF", 2);
  for (const QChar unit : text) utf16.append(char(unit.unicode() >> 8)).append(char(unit.unicode() & 0xFF));
  return '<' + utf16.toHex().toUpper() + '>';
}

}  // namespace

// Works as a PDF incremental update: the given bytes stay as they are, and a new Info object, a
// cross-reference section and a trailer are appended. It needs a file with a plain trailer; one
// without the keyword throws.
QByteArray orvoPdfWithAuthor(const QByteArray& pdf, const QString& author) {
  const auto unreadable = [] { throw OrvoFormatError(QStringLiteral("The resume PDF could not be completed.")); };
  // The last occurrences are used because in a PDF updated before, the newest trailer is the valid
  // one.
  const qsizetype trailerAt = pdf.lastIndexOf("trailer");
  const qsizetype startAt = pdf.lastIndexOf("startxref");
  if (trailerAt < 0 || startAt < trailerAt) unreadable();
  const QString trailer = QString::fromLatin1(pdf.mid(trailerAt, startAt - trailerAt));
  static const QRegularExpression sizePattern(QStringLiteral("/Size\\s+(\\d+)"));
  static const QRegularExpression rootPattern(QStringLiteral("/Root\\s+(\\d+\\s+\\d+\\s+R)"));
  static const QRegularExpression infoPattern(QStringLiteral("/Info\\s+(\\d+)\\s+(\\d+)\\s+R"));
  static const QRegularExpression startPattern(QStringLiteral("startxref\\s+(\\d+)"));
  const QRegularExpressionMatch size = sizePattern.match(trailer);
  const QRegularExpressionMatch root = rootPattern.match(trailer);
  const QRegularExpressionMatch info = infoPattern.match(trailer);
  const QRegularExpressionMatch start = startPattern.match(QString::fromLatin1(pdf.mid(startAt, 64)));
  if (!size.hasMatch() || !root.hasMatch() || !start.hasMatch()) unreadable();

  // The old Info entries carry over; without an Info object the new one holds the author alone.
  QByteArray entries;
  if (info.hasMatch()) {
    // The leading newline anchors the number: a search for "2 0 obj" alone would also match inside
    // "12 0 obj".
    const QByteArray head = '\n' + info.captured(1).toLatin1() + ' ' + info.captured(2).toLatin1() + " obj";
    const qsizetype objectAt = pdf.lastIndexOf(head);
    const qsizetype open = objectAt < 0 ? -1 : pdf.indexOf("<<", objectAt);
    const qsizetype end = open < 0 ? -1 : pdf.indexOf("endobj", open);
    const qsizetype close = end < 0 ? -1 : pdf.lastIndexOf(">>", end);
    // A failed search passes -1 along the chain, so this one comparison catches a missing object,
    // dictionary start, end or closing bracket.
    if (close <= open) unreadable();
    entries = pdf.mid(open + 2, close - open - 2).trimmed();
  }
  // /Size is one above the highest object number and so the first free one: with /Size 20 the new
  // object is 20 and the new size 21.
  const int number = size.captured(1).toInt();
  QByteArray update = pdf;
  if (!update.endsWith('\n')) update.append('\n');
  // Cross-reference offsets count bytes from the start of the file, so each is taken right before
  // its part is appended and after the newline above.
  const qsizetype objectOffset = update.size();
  update.append(QByteArray::number(number) + " 0 obj\n<<\n" + entries + "\n/Author " + resumeHex(author) + "\n>>\nendobj\n");
  const qsizetype xrefOffset = update.size();
  // An entry must be exactly 20 bytes, including the space before the newline: offset 48213 is
  // written as 0000048213.
  update.append("xref\n" + QByteArray::number(number) + " 1\n" +
                QByteArray::number(objectOffset).rightJustified(10, '0') + " 00000 n \n");
  // /Prev points to the earlier cross-reference table, through which readers find all the
  // unchanged objects.
  update.append("trailer\n<<\n/Size " + QByteArray::number(number + 1) + "\n/Info " + QByteArray::number(number) +
                " 0 R\n/Root " + root.captured(1).toLatin1() + "\n/Prev " + start.captured(1).toLatin1() + "\n>>\n");
  update.append("startxref\n" + QByteArray::number(xrefOffset) + "\n%%EOF\n");
  return update;
}

QCoro::Task<QByteArray> orvoApplicationPdf(OrvoApplicationProfile profile) {
  const QString first = profile.field(QStringLiteral("firstName"));
  const QString last = profile.field(QStringLiteral("lastName"));
  if (first.isEmpty() || last.isEmpty() ||
      (profile.field(QStringLiteral("email")).isEmpty() && profile.field(QStringLiteral("phone")).isEmpty())) {
    throw OrvoFormatError(QStringLiteral("Add your first name, last name and an email or phone before creating a resume."));
  }
  const ResumeFontAsset& regular = resumeFontAsset(QStringLiteral(":/assets/fonts/NotoSans-Regular.ttf"));
  const ResumeFontAsset& bold = resumeFontAsset(QStringLiteral(":/assets/fonts/NotoSans-Bold.ttf"));
  ResumeFonts fonts{regular.family, bold.family};
  const QList<ResumeBlock> flow = resumeFlow(profile);
  // A resume that would not show what the profile says is not made at all.
  if (const QString missing = resumeUndrawable(flow, regular.raw, bold.raw); !missing.isEmpty()) {
    throw OrvoFormatError(QStringLiteral("The resume font cannot show these characters: ") + missing +
                          QStringLiteral(". Change them in your profile and try again."));
  }
  QByteArray bytes;
  {
    // The block ends the painter, writer and buffer before `bytes` is used again below.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dots per inch one drawing unit is one point, which the layout constants rely on. It
    // has to be set before the painter begins.
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                     QMarginsF(kResumeMargin, kResumeMargin, kResumeMargin, kResumeMargin),
                                     QPageLayout::Point));
    writer.setTitle(QStringLiteral("Resume"));
    QPainter painter;
    if (!painter.begin(&writer)) throw OrvoStateError(QStringLiteral("The resume PDF could not be written."));
    ResumeWriter(writer, painter, fonts).write(flow);
    // Ending the painter completes the document, including the trailer that orvoPdfWithAuthor
    // searches for.
    if (!painter.end()) throw OrvoStateError(QStringLiteral("The resume PDF could not be written."));
  }
  QByteArray pdf = orvoPdfWithAuthor(bytes, first + QLatin1Char(' ') + last);
  // Measured after the author was added, so the limit applies to the bytes the caller receives.
  if (pdf.size() > kOrvoResumeMaxBytes) {
    throw OrvoFormatError(QStringLiteral("Resume is too large to attach. Shorten the profile and try again."));
  }
  co_return pdf;
}
