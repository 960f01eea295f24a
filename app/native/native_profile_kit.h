// The page kit of the profile programs (Rovoda Maps, the Didido Dezi rooms and notebooks, the
// Diagnostics & Settings hub and System Sounds): the page in the phone scaffold, the action card,
// the status box, the switch row, navigation helpers, the date format and local ids.
//
// Built on the native page kit, so every piece resolves its look when shown, on a change of the
// presentation and whenever its window crosses the 760 line.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QFuture>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>
#include <functional>

#include <qcoro/qcorotask.h>

#include "app/native/kit/orvo_native_kit.h"

class OrvoClock;
class OrvoIcon;
class OrvoPhoneScaffold;
class OrvoSwitch;
class OrvoText;
class QVBoxLayout;

// The clock of local ids and the pages' "now" (the system clock unless a test set one; null resets).
OrvoClock& canonicalClock();
void setCanonicalClock(OrvoClock* clock);
QDateTime canonicalNow();

// month/day/year hour:minute, month, day and year unpadded, hour and minute two digits.
QString canonicalDate(const QDateTime& local);
// prefix + "-" + a strictly increasing microsecond stamp.
QString canonicalLocalId(const QString& prefix);

// Pushes `page` in the system's page transition on the page stack nearest to `context` (a retained
// tab's stack opens it as a new tab) and completes with the value it is popped with.
QCoro::Task<QVariant> pushCanonical(QWidget* context, QWidget* page, const QVariant& settings = {},
                                    const QString& name = {});
// Pops the nearest page stack's current page without asking it (the back action of pushed pages).
void canonicalMaybePop(QWidget* context);
// Pops the page `context` is on with a value.
void canonicalPopWith(QWidget* context, const QVariant& value);

// Adds `widget` to a column with `gap` above it.
QWidget* canonicalSpaced(QWidget* widget, int gap);
// Empties a column. Rows may be cleared from inside one of their own buttons' clicks: they leave
// the tree at once and are deleted once that click has returned.
void canonicalClearColumn(QVBoxLayout* column);

class CanonicalPage : public QWidget {
  Q_OBJECT
 public:
  struct Fields {
    QString title;
    QString subtitle;
    QList<QWidget*> children;  // taken over
    QString listKey;
    QString bodyKey;
    std::function<void()> onBack;
    std::function<void()> onHome;
  };
  explicit CanonicalPage(Fields fields, QWidget* parent = nullptr);

  NativePage* page() const { return page_; }
  OrvoPhoneScaffold* scaffold() const { return scaffold_; }
  QString title() const { return title_; }
  QString subtitle() const { return subtitle_; }
  void setHeading(const QString& title, const QString& subtitle);
  // Builds the page as the whole content of `owner`.
  static CanonicalPage* fill(QWidget* owner, Fields fields);

 private:
  QString title_;
  QString subtitle_;
  NativePage* page_;
  OrvoPhoneScaffold* scaffold_;
};

// A tappable card: icon, title over detail, chevron; a button for assistive technology only with
// an action. The key is the card's object name.
class CanonicalActionCard : public NativeKitWidget {
  Q_OBJECT
 public:
  CanonicalActionCard(QString icon, QString title, QString detail, std::function<void()> onTap, QString keyName,
                      QWidget* parent = nullptr);
  void tap();
  bool hasAction() const { return bool(onTap_); }
  QString title() const;
  QString detail() const;
  void setDetail(const QString& detail);
  void setAction(std::function<void()> onTap);

 protected:
  void restyle() override;
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* surfaceCard() const;
  std::function<void()> onTap_;
  QWidget* content_;
  OrvoIcon* icon_;
  OrvoText* title_;
  OrvoText* detail_;
  OrvoIcon* chevron_;
};

// A full-width bordered box: green when positive, amber otherwise.
class CanonicalStatus : public NativeKitWidget {
  Q_OBJECT
 public:
  CanonicalStatus(QString message, bool positive, QString keyName = {}, QWidget* parent = nullptr);
  QString message() const;
  bool positive() const { return positive_; }
  void set(const QString& message, bool positive);
  // The colours in force (text, fill, border).
  QColor textColor() const;
  QColor fillColor() const;
  QColor borderColor() const;

 protected:
  void restyle() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool positive_;
  OrvoText* text_;
};

// A title over a subtitle with a switch at the end; the key is the row's object name.
class CanonicalSwitchRow : public NativeKitWidget {
  Q_OBJECT
 public:
  CanonicalSwitchRow(QString keyName, QString title, QString subtitle, std::function<void(bool)> onChanged,
                     QWidget* parent = nullptr);
  OrvoSwitch* control() const { return switch_; }
  bool value() const;
  // Shows a value without reporting it.
  void setValue(bool value);
  void setSubtitle(const QString& subtitle);
  QString subtitle() const;

 protected:
  void restyle() override;

 private:
  OrvoText* title_;
  OrvoText* subtitle_;
  OrvoSwitch* switch_;
};

// A plain line of text in the page's ink or muted colour (or a fixed one).
class CanonicalLine : public NativeKitWidget {
  Q_OBJECT
 public:
  enum class Tone { ink, muted, action, caution };
  CanonicalLine(QString text, Tone tone = Tone::ink, double size = 14, int weight = 400, QWidget* parent = nullptr);
  QString text() const;
  void setText(const QString& text);
  // A line stands on the page itself, and its tone reads on the page's ground; one on a card
  // (false here) takes the look's colours as they are.
  void setOnPage(bool onPage);
  // For a line a person wrote: a word longer than the line breaks where it ends.
  void setBreaksLongWords(bool breaks);

 protected:
  void restyle() override;

 private:
  bool onPage_ = true;
  Tone tone_;
  double size_;
  int weight_;
  OrvoText* text_;
};

// The loading indicator the profile pages show while they load or send.
QWidget* canonicalLoader(double size, const QString& keyName = {});
