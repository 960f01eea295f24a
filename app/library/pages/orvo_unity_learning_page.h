// The Zuror Izezadiz page: what the personal corpus of the user's own words is, which documents it
// takes and that they are added on the phone. Informational here: its upload control is shown
// disabled and nothing fills its upload slots or messages. On screens of 760 or wider it takes the
// branded palette when there is one, otherwise its own fixed colours.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>
#include <array>
#include <functional>
#include <optional>

class OrvoAuthController;
class QVBoxLayout;

class OrvoUnityLearningPage : public QWidget {
  Q_OBJECT
 public:
  // The information dialog's seven paragraphs.
  static const QStringList& aboutParagraphs();

  explicit OrvoUnityLearningPage(OrvoAuthController* auth = nullptr, std::function<QString()> uid = {},
                                 QWidget* parent = nullptr);

  void showInformation();
  // What the page holds, for its tests.
  const std::optional<QString>& uidAtOpening() const { return uidAtOpening_; }
  const QStringList& messages() const { return messages_; }
  bool usesPalette() const { return branded_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void accountChanged();
  void followLook();
  void build();

  QPointer<OrvoAuthController> auth_;
  std::function<QString()> uid_;
  std::optional<QString> uidAtOpening_;
  std::array<std::optional<QString>, 2> uploads_;
  QStringList messages_;
  bool branded_ = false;
  bool presented_ = false;
  QVBoxLayout* column_ = nullptr;
  QWidget* content_ = nullptr;
};
