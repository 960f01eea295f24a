// The community's composer bar at the foot of a conversation or room page: the chat tools strip
// (when the page offers prayers), one status sentence, and the input row of prayer toggle, text
// field and send button. It keeps no state of its own: the page hands it everything and calls
// setInputs again whenever any of it changes. The field's text is the page's draft; the composer
// changes it itself only for the line-break key.
#pragma once

#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

#include "app/writing/orvo_vavu_ruvez_text_editing_adapter.h"

class QPlainTextEdit;
class OrvoButton;
class OrvoChatToolsTab;
class OrvoText;
class OrvoTextArea;
class OrvoThemeScope;
class OrvoVavuRuvezEditingController;

struct QnmComposerInputs {
  QString fieldId;
  QString sendId;
  QString hint;
  std::optional<QString> status;
  bool busy = false;  // the page's one exclusive action runs (a send, a merge, a gift)
  std::function<void()> send;
  bool prayerMode = false;
  std::function<void()> togglePrayer;         // none: no prayer toggle
  std::function<void()> choosePrayer;         // none: no tools strip
  std::function<void()> chooseAnimatedEmoji;
  std::function<void()> duvuruziz;
  std::function<void()> airDrop;
};

class QnmComposer : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxLines = 4;

  explicit QnmComposer(QnmComposerInputs inputs, QWidget* parent = nullptr);
  ~QnmComposer() override;

  void setInputs(QnmComposerInputs inputs);
  const QnmComposerInputs& inputs() const { return inputs_; }

  // The page's text controller: the field's editor, with the writing correction's controller on it
  // (hand editor() to OrvoVavuRuvezHost::finishWriting before reading the text).
  QPlainTextEdit* editor() const;
  OrvoVavuRuvezEditingController* controller() const { return controller_; }
  OrvoTextArea* field() const { return field_; }
  QString text() const;
  // Replaces the text (one undoable edit) and puts the caret at its end.
  void setText(const QString& text);
  OrvoVavuRuvezEditingValue value() const;
  void setValue(const OrvoVavuRuvezEditingValue& value);
  // Keyboard focus on the field (the page's focus handle).
  void focusField();
  void unfocusField();

  OrvoChatToolsTab* tools() const { return tools_; }
  OrvoButton* prayerToggle() const { return prayerToggle_; }
  OrvoButton* sendButton() const { return send_; }
  OrvoText* statusLine() const { return status_; }

 Q_SIGNALS:
  // The member changed the text (typed, pasted, a line break, a correction).
  void textEdited(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void apply();
  void restyle();
  void runSend();
  void insertLineBreak();
  void watchOutsideTaps(bool watch);

  QnmComposerInputs inputs_;
  OrvoChatToolsTab* tools_;
  OrvoText* status_;
  OrvoButton* prayerToggle_;
  OrvoThemeScope* fieldScope_;
  OrvoTextArea* field_;
  OrvoVavuRuvezEditingController* controller_;
  OrvoButton* send_;
  bool watchingTaps_ = false;
};
