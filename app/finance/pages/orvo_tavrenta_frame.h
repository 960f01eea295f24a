// What the Tavrenta pages share: the phone frame whose back control closes the page, a row of
// buttons that stacks on a narrow screen, and the reading of stored records' members.
#pragma once

#include <QtCore/QList>
#include <QtWidgets/QWidget>

class OrvoButton;
class QBoxLayout;

#include "app/common/orvo_json.h"

class OrvoPhoneScaffold;

// A member of a stored record, or null when the record is no object or lacks it.
const OrvoJson& tavrentaMember(const OrvoJson& map, const char* key);
// A text member as it is; empty for any other value.
QString tavrentaStr(const OrvoJson& map, const char* key);

// The phone frame around `child`: back closes `owner`'s page (the frame asks on a back request
// and refuses it itself), home returns to the first page of its stack.
OrvoPhoneScaffold* tavrentaScaffold(QWidget* owner, QWidget* child);

// Buttons side by side, as a row squeezes them, while each one's text still fits the share it is
// given; one under another, at their own widths, once a text would be cut.
class TavrentaButtonRow : public QWidget {
 public:
  explicit TavrentaButtonRow(const QList<OrvoButton*>& buttons);
  bool stacked() const { return stacked_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool stacksAt(int width) const;
  void setStacked(bool stacked);
  QList<OrvoButton*> buttons_;
  QBoxLayout* box_;
  bool stacked_ = false;
};
