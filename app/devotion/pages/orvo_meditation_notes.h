// The meditation page's notes: reflections written during one open meditation page, handed back
// to it after every change and gone when it closes. Nothing is stored or sent.
#pragma once

#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>
#include <functional>

class OrvoLiteNotice;
class OrvoMeditationHeader;
class OrvoText;
class OrvoTextArea;
class QVBoxLayout;

class OrvoMeditationNotesWorkspace : public QWidget {
  Q_OBJECT
 public:
  using Changed = std::function<void(QStringList notes)>;

  OrvoMeditationNotesWorkspace(QStringList notes, QColor accent, Changed onChanged, QWidget* parent = nullptr);

  const QStringList& notes() const { return notes_; }
  QString status() const;
  OrvoTextArea* field() const { return field_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // The ink comes from the presentation the page sits under: read when shown and on every change.
  void restyle();
  void saveNote();
  void removeNote(int index);
  void rebuildList();
  void back();

  QStringList notes_;
  QColor accent_;
  Changed onChanged_;
  OrvoMeditationHeader* header_ = nullptr;
  OrvoLiteNotice* notice_ = nullptr;
  OrvoText* empty_ = nullptr;
  QWidget* save_ = nullptr;
  QVBoxLayout* list_ = nullptr;
  OrvoTextArea* field_ = nullptr;
};
