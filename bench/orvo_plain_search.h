// What a search screen's keystroke ends in, and the plain Qt screen that is its honest anchor.
//
// A keystroke's frame is the one the backing store paints on the next turn of the loop: the
// benches time up to that frame and read it there, instead of rendering the whole window once more
// (which nobody sees). orvoShowsItsRender() checks, outside the timing, that the frame shown is the
// window's full picture, so nothing was left to paint.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtGui/QBackingStore>
#include <QtGui/QFontMetrics>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QStyledItemDelegate>
#include <functional>

// The picture a top-level window shows now (the offscreen platform keeps it in an image).
inline const QImage* orvoShownFrame(QWidget* top) {
  QBackingStore* store = top->backingStore();
  return store ? dynamic_cast<const QImage*>(store->paintDevice()) : nullptr;
}

// True when the window shows what rendering all of it afresh gives.
inline bool orvoShowsItsRender(QWidget* top) {
  const QImage* shown = orvoShownFrame(top);
  if (!shown || shown->isNull()) return false;
  QImage rendered(shown->size(), shown->format());
  rendered.setDevicePixelRatio(shown->devicePixelRatio());
  rendered.fill(Qt::transparent);
  top->render(&rendered);
  return rendered == *shown;
}

// A plain Qt search screen: a QLineEdit above a QListWidget whose rows draw a title and a
// subtitle with the given fonts at the given height (a row without a subtitle is a heading); a
// keystroke hides the rows that do not match and Qt repaints what changed.
class OrvoPlainSearchList : public QWidget {
 public:
  struct Row {
    QString title, subtitle;
  };
  using Matches = std::function<bool(int row, const QString& query)>;

  OrvoPlainSearchList(const QList<Row>& rows, int rowHeight, const QFont& titleFont, const QFont& subtitleFont,
                      Matches matches, QWidget* parent = nullptr)
      : QWidget(parent), matches_(std::move(matches)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    field_ = new QLineEdit;
    column->addWidget(field_);
    list_ = new QListWidget;
    list_->setUniformItemSizes(true);
    list_->setItemDelegate(new Delegate(titleFont, subtitleFont, list_));
    for (const Row& row : rows) {
      auto* item = new QListWidgetItem(row.title, list_);
      item->setData(Qt::UserRole, row.subtitle);
      item->setSizeHint(QSize(0, rowHeight));
    }
    column->addWidget(list_, 1);
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
      const QString query = text.trimmed().toLower();
      for (int i = 0; i < list_->count(); ++i) list_->setRowHidden(i, !matches_(i, query));
      if (afterFilter_) afterFilter_();
      // Laid out now rather than a turn later, so the list paints once.
      list_->doItemsLayout();
    });
  }

  // Runs after each keystroke's rows are hidden or shown, before the list is laid out.
  void setAfterFilter(std::function<void()> afterFilter) { afterFilter_ = std::move(afterFilter); }
  QLineEdit* field() const { return field_; }
  QListWidget* list() const { return list_; }

 private:
  class Delegate : public QStyledItemDelegate {
   public:
    Delegate(const QFont& title, const QFont& subtitle, QObject* parent)
        : QStyledItemDelegate(parent), title_(title), subtitle_(subtitle) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
      const QRect r = option.rect;
      const int text = r.left() + 56, width = r.width() - 72, half = r.height() / 2;
      painter->save();
      painter->setRenderHint(QPainter::Antialiasing);
      painter->setPen(option.palette.color(QPalette::Text));
      const QString subtitle = index.data(Qt::UserRole).toString();
      if (subtitle.isEmpty()) {  // a heading
        painter->setFont(title_);
        painter->drawText(r.adjusted(4, 0, -4, -6), Qt::AlignLeft | Qt::AlignBottom, index.data(Qt::DisplayRole).toString());
        painter->restore();
        return;
      }
      painter->drawEllipse(QRectF(r.left() + 16, r.center().y() - 12, 24, 24));
      painter->setFont(title_);
      painter->drawText(QRect(text, r.top(), width, half), Qt::AlignLeft | Qt::AlignBottom,
                        QFontMetrics(title_).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
      painter->setFont(subtitle_);
      painter->drawText(QRect(text, r.top() + half, width, half), Qt::AlignLeft | Qt::AlignTop,
                        QFontMetrics(subtitle_).elidedText(subtitle, Qt::ElideRight, width));
      painter->restore();
    }

   private:
    QFont title_, subtitle_;
  };

  Matches matches_;
  std::function<void()> afterFilter_;
  QLineEdit* field_;
  QListWidget* list_;
};
