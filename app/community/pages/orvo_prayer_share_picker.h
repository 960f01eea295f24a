// Prayer Share: a searchable list of the 155 built-in prayers, each placed into the message with
// one press. The page closes with the chosen prayer's text exactly as stored (its line break
// included), or with nothing when the member leaves it.
#pragma once

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

class OrvoSearchField;
class OrvoScrollView;
class OrvoText;

inline constexpr int kOrvoSharedPrayerCount = 155;

// The prayers in table order, read once from the app's assets (tools/assets/generate_shared_prayers.py).
const QStringList& orvoSharedPrayers();

class OrvoPrayerSharePicker : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoPrayerSharePicker(QWidget* parent = nullptr);

  OrvoSearchField* searchField() const { return search_; }
  QString query() const { return query_; }
  // Table positions (from 0) of the prayers shown, in table order.
  QList<int> shownPositions() const { return shown_; }
  QString countText() const;

 Q_SIGNALS:
  // A prayer was chosen (also handed to the navigator as the page's result).
  void chosen(const QString& prayer);

 protected:
  bool event(QEvent* event) override;

 private:
  void filter();
  void choose(int position);
  void restyle();

  OrvoSearchField* search_;
  OrvoText* count_;
  OrvoText* empty_;
  OrvoScrollView* scroll_;
  QList<QWidget*> cards_;
  QList<int> shown_;
  QString query_;
};
