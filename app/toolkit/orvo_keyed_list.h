// The lazily built list in its keyed form: rows of their own heights, each named by a key,
// between a header and a footer that scroll with them (a page whose middle is a long list).
// Rows are made as they come within one view's height of the visible area and dropped once they
// are more than two views away. Replacing the rows keeps the widget of every key that stays (so
// a row keeps its state when it moves), rebinding it to its new place; rows of keys that left go.
// A row may ask to be kept while it is far away (it holds the user's selection); it is dropped by
// the next fill after the last such request ends.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtWidgets/QAbstractScrollArea>
#include <functional>

class OrvoKeyedLazyList : public QAbstractScrollArea {
  Q_OBJECT
 public:
  using Builder = std::function<QWidget*(int index)>;
  using Rebinder = std::function<void(QWidget* row, int index)>;

  explicit OrvoKeyedLazyList(QWidget* parent = nullptr);
  ~OrvoKeyedLazyList() override;

  // Take ownership; the previous one is deleted.
  void setHeader(QWidget* header);
  void setFooter(QWidget* footer);
  QWidget* header() const { return header_; }
  QWidget* footer() const { return footer_; }
  // Space between rows, and between the rows and the header and footer.
  void setSpacing(int spacing);
  // Space left and right of every row (the header and footer span the whole width).
  void setRowInsets(int left, int right);

  // The rows, in order; keys must be distinct (a repeated key keeps its first place only).
  void setRows(const QStringList& keys, Builder build, Rebinder rebind = {});
  int count() const { return int(keys_.size()); }
  const QStringList& keys() const { return keys_; }
  int indexOf(const QString& key) const { return position_.value(key, -1); }
  // The row's widget, or null while it is not made.
  QWidget* rowWidget(int index) const;
  QWidget* rowWidget(const QString& key) const { return made_.value(key); }
  int builtRowCount() const { return int(made_.size()); }
  // `holder` (a row or a widget inside one) raises or drops a request to keep its row made while
  // it is out of view; a row stays while any holder keeps it, and a holder that goes drops its
  // request. Answers the list the row is in, or null when `holder` is in no row of a list.
  static OrvoKeyedLazyList* keepAlive(QObject* holder, bool keep);
  bool isKeptAlive(const QString& key) const { return kept_.contains(key); }
  // The top of a row in content coordinates (estimated for rows not made yet).
  int rowTop(int index) const;
  // Scrolls so the row's top is at the top of the view, making it first.
  void scrollToIndex(int index);
  int contentHeight() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  int heightOf(QWidget* widget, bool row = false) const;
  int estimate() const;
  void adopt(QWidget* widget);
  // Makes and drops rows around the view, then places everything.
  void fill();
  void place();
  void scheduleFill();
  void release(QObject* holder);

  QPointer<QWidget> header_, footer_;
  QStringList keys_;
  QHash<QString, int> position_;
  QHash<QString, QWidget*> made_;
  QHash<QString, int> heights_;  // measured heights, kept for rows that were dropped
  QHash<QString, QList<QObject*>> kept_;  // rows held out of view, by their holders
  QHash<QObject*, QMetaObject::Connection> holders_;
  Builder build_;
  Rebinder rebind_;
  int spacing_ = 0;
  int rowLeft_ = 0, rowRight_ = 0;
  bool filling_ = false;
  bool fillQueued_ = false;
};
