// The Living Bible's text-entry dialog: the traveller's name on the journey page and a verse's note
// in the reader. It answers the text exactly as entered, or nothing when cancelled or dismissed.
#pragma once

#include <QtCore/QString>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class OrvoInputFrame;
class OrvoText;

struct BibleTextDialogOptions {
  QString title;
  QString action;
  QString initialText;
  QString hint;
  QString fieldName;  // the field's identity key
  int lines = 1;
  int limit = 0;
  // One line: the limit counts code points (a pair is never cut); several lines: UTF-16 units.
  std::function<std::optional<QString>(const QString&)> validator;
};

class BibleTextDialog : public QWidget {
  Q_OBJECT
 public:
  explicit BibleTextDialog(BibleTextDialogOptions options, QWidget* parent = nullptr);

  // Opens the dialog over `context` in the Living Bible theme and waits for its answer.
  static QCoro::Task<std::optional<QString>> ask(QWidget* context, BibleTextDialogOptions options);

  // The traveller's name: blank, or a control character anywhere.
  static std::optional<QString> nameRule(const QString& text);
  static BibleTextDialogOptions nameOptions();

  QString text() const;
  QString errorText() const;
  OrvoInputFrame* field() const { return field_; }
  void submit();
  void cancel();

  // Wide enough for a one-line field to show its hint whole; the window may allow less.
  QSize sizeHint() const override;
  // A one-line field's hint that its box cannot show whole, wrapped above it; null for a note.
  OrvoText* hintAbove() const { return hintAbove_; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int hintAdvance() const;
  void placeHint();

  BibleTextDialogOptions options_;
  OrvoInputFrame* field_ = nullptr;
  QWidget* editor_ = nullptr;
  OrvoText* hintAbove_ = nullptr;
  int fieldChrome_ = 0;  // how much wider the field is than its editor
};
