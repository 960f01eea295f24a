// A text on one line that ends with an ellipsis where its room is shorter than it (a bar's title,
// a header's line at a large text size); given the room, it shows whole.
#pragma once

#include "app/toolkit/orvo_text.h"

class OrvoElidedText : public OrvoText {
  Q_OBJECT
 public:
  explicit OrvoElidedText(const QString& text = QString(), QWidget* parent = nullptr);
  // The whole text, also its accessible name; what is shown follows the room.
  void setFullText(const QString& text);
  const QString& fullText() const { return full_; }
  // Asks for the whole text's width, and needs only the ellipsis's.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void elide();
  QString full_;
};
