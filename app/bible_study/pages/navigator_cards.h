// Passage-level controls of the study navigator: the reader's verse card (one painted paragraph
// whose words can be tapped) and the private note dialog.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtGui/QFont>
#include <QtGui/QTextLayout>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/bible/orx_bible.h"

class OrvoAuthController;
class OrvoButton;
class OrvoText;
class OrvoTextArea;
class QPainter;

struct NavigatorVerseSegment {
  bool word = false;
  QString text;
};

// The verse text cut into words and the runs between them, in order, together the whole text.
QList<NavigatorVerseSegment> navigatorVerseSegments(const QString& text);

// The highlight colour of saved, highlighted passages: the secondary container colour, or the
// secondary colour when the theme has none.
QColor navigatorHighlightColor(const QWidget* context);

// The reader card's ground: `rect` filled as a rounded box (12 px corners, 4.5 px in from its
// edges) and outlined with a 1 px line. Exactly the pixels of filling and stroking that rounded
// path; drawn in pieces where the painter maps whole pixels, since stroking a card-long outline
// pixel by pixel was most of a card's paint.
void navigatorPaintCardFrame(QPainter& painter, const QRect& rect, const QColor& fill, const QColor& line);

// The verse text as one paragraph in the large body style at a line height of 1.65. Word spans
// show a click cursor and report a tap with their word; the paragraph is laid out again only when
// its width, text or style changes.
class NavigatorVerseText : public QWidget {
  Q_OBJECT
 public:
  explicit NavigatorVerseText(const QString& text, QWidget* parent = nullptr);
  void setText(const QString& text);
  // Cut when first asked (a tap, a pointer over the text), not for every card made.
  const QList<NavigatorVerseSegment>& segments() const;
  // The word under a point, or none.
  std::optional<QString> wordAt(const QPointF& point) const;
  // Where a segment's first character is drawn (tests tap there).
  QPointF segmentPosition(int index) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 Q_SIGNALS:
  void wordTapped(const QString& word);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  struct Laid;
  Laid& prepared() const;
  const Laid& laid(int width) const;
  int segmentAt(const QPointF& point) const;

  const QList<int>& starts() const;

  QString text_;
  bool hasText_ = false;
  mutable std::optional<QList<NavigatorVerseSegment>> segments_;
  mutable QList<int> starts_;  // the first character of each segment
  struct Style {
    QFont font;
    QColor color;
  };
  mutable std::optional<Style> style_;
  mutable std::shared_ptr<Laid> laid_;
  mutable QHash<int, int> heights_;
  std::optional<int> pressed_;
};

// The reader's card of one verse: its label as a flat button (studies the verse), the save mark,
// and the verse text whose words study themselves.
class NavigatorVerseCard : public QWidget {
  Q_OBJECT
 public:
  NavigatorVerseCard(OrxVerse verse, QString label, bool saved, bool highlighted,
                     std::function<void(std::optional<QString> word)> study, std::function<void()> save,
                     QWidget* parent = nullptr);
  const OrxVerse& verse() const { return verse_; }
  void setMarks(bool saved, bool highlighted);
  bool isSaved() const { return saved_; }
  bool isHighlighted() const { return highlighted_; }
  NavigatorVerseText* text() const { return text_; }
  // The width the card will be laid out at, told before anything asks its size: the text takes
  // its share of it at once (each width the text is measured at shapes it again).
  void setExpectedWidth(int width);
  OrvoButton* labelButton() const { return labelButton_; }
  OrvoButton* saveButton() const { return saveButton_; }
  // Once the card has a width, the height of its hint is the one at that width.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The card places its three children itself, as a column of the label row (the label at the
  // left, the save button at the right, both centred in the row) over the text would: three box
  // layouts per card were a large part of making a long chapter.
  // The buttons' sizes, asked on every layout pass: kept until a child asks for a new layout or
  // the theme, font, style or screen changes.
  struct Row {
    QSize label, save, labelMinimum, saveMinimum;
    int height = 0;
  };
  const Row& row() const;
  void placeChildren();
  mutable std::optional<Row> row_;

  OrxVerse verse_;
  bool saved_;
  bool highlighted_;
  OrvoButton* labelButton_;
  OrvoButton* saveButton_;
  NavigatorVerseText* text_;
};

// The private note dialog's content: a note field, Cancel and Save; once the account it was
// opened for is no longer signed in, only "Account changed" and Close. Shown with
// orvoShowDialog, it closes with the note text, or an empty QVariant without one.
class NavigatorPrivateNoteDialog : public QWidget {
  Q_OBJECT
 public:
  NavigatorPrivateNoteDialog(QString initialNote, QString ownerUid, std::function<QString()> owner,
                             OrvoAuthController* auth, std::function<void()> onInteraction,
                             QWidget* parent = nullptr);
  bool accountChanged() const;
  OrvoTextArea* field() const { return field_; }

 private:
  void build();
  void changed();

  QString ownerUid_;
  std::function<QString()> owner_;
  std::function<void()> onInteraction_;
  bool accountChanged_ = false;
  QString initialNote_;
  OrvoTextArea* field_ = nullptr;
};
