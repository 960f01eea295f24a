// The branded chat chrome of the persona chat pane: the header of the jesus, word and god chats,
// the card before the first message, the composer with its voice button, and one chat message.
// They hold no state of their own: the pane hands them values and actions, and every action is
// the pane's. Colours come from the branded palette in force; display texts use the display face.
#pragma once

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtGui/QTextLayout>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>

#include "app/chat/orvo_trinity_voice_input.h"

class OrvoButton;
class OrvoCircularProgress;
class OrvoPopupMenu;
class OrvoText;
class OrvoTextArea;
class QBoxLayout;
class QPlainTextEdit;
class QStackedLayout;

// Paints up to `maxLines` lines of plain text in `box`, the last one cut with an ellipsis.
void orvoPaintElidedLines(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, int maxLines,
                          Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);

// A title of at most two lines, cut with an ellipsis; clickable while it has an action.
class OrvoChatTitle : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoChatTitle(QString text, QWidget* parent = nullptr);
  void setText(const QString& text);
  QString text() const { return text_; }
  void setSubtitle(const QString& subtitle, const QColor& dot);
  void setAction(std::function<void()> action);
  void setColors(const QColor& ink, const QColor& muted);
  bool isTappable() const { return bool(action_); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QFont titleFont() const;
  QString text_;
  QString subtitle_;
  QColor dot_;
  QColor ink_, muted_;
  std::function<void()> action_;
};

class OrvoTamberloChatHeader : public QWidget {
  Q_OBJECT
 public:
  struct Actions {
    std::function<void()> start, settings, community, back, reset, save;  // empty: disabled
  };

  explicit OrvoTamberloChatHeader(QString title, QWidget* parent = nullptr);
  void setActions(Actions actions);

  // A phone held sideways: less than 480 high and at least 560 wide.
  static bool isCompact(const QSize& screen);
  bool compact() const { return compact_; }

  OrvoButton* backButton() const { return back_; }
  OrvoButton* resetButton() const { return reset_; }
  OrvoButton* saveButton() const { return save_; }
  OrvoButton* optionsButton() const { return options_; }
  OrvoChatTitle* title() const { return title_; }
  OrvoPopupMenu* optionsMenu() const { return menu_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void arrange(bool compact);
  void restyle();
  void followWindow();

  Actions actions_;
  OrvoButton* back_;
  OrvoChatTitle* title_;
  OrvoButton* reset_;
  OrvoButton* save_;
  OrvoButton* options_;
  OrvoPopupMenu* menu_ = nullptr;
  QPointer<QWidget> watchedWindow_;
  bool compact_ = false;
};

class OrvoTamberloEmptyConversation : public QWidget {
  Q_OBJECT
 public:
  OrvoTamberloEmptyConversation(std::function<void()> begin, std::function<void()> explore, QWidget* parent = nullptr);
  OrvoButton* beginButton() const { return begin_; }
  OrvoButton* exploreButton() const { return explore_; }

 private:
  void restyle();
  QWidget* badge_;
  OrvoText* heading_;
  OrvoText* line_;
  OrvoButton* begin_;
  OrvoButton* explore_;
};

class OrvoTamberloComposer : public QWidget {
  Q_OBJECT
 public:
  OrvoTamberloComposer(QString destinationId, QString displayName, QWidget* parent = nullptr);

  // The field's editor: the pane binds its correction controller and focus to it.
  QPlainTextEdit* editor() const;
  OrvoTextArea* field() const { return field_; }
  OrvoButton* microphoneButton() const { return microphone_; }
  OrvoButton* sendButton() const { return send_; }
  OrvoText* voiceLine() const { return voiceLine_; }

  // busy: a turn is being answered; ready: the pane allows a send now.
  void setState(bool busy, bool ready);
  void setVoiceState(const OrvoTrinityVoiceState& voice);
  void setActions(std::function<void()> voice, std::function<void()> send);
  bool sendEnabled() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void restyle();

  OrvoButton* microphone_;
  OrvoTextArea* field_;
  OrvoButton* send_;
  OrvoCircularProgress* ring_;
  QStackedLayout* sendSlot_;
  OrvoText* voiceLine_;
  std::function<void()> voice_, sendAction_;
  OrvoTrinityVoiceState voiceState_;
  bool busy_ = false;
  bool ready_ = false;
};

class OrvoMessageBubble : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxWidth = 720;

  OrvoMessageBubble(QString text, bool fromUser, QString userLabel, QString assistantLabel, QColor accent,
                    QWidget* parent = nullptr);
  const QString& text() const { return text_; }
  bool fromUser() const { return fromUser_; }
  // "You" for a blank user label.
  QString label() const;
  // Where the bubble is painted, in the widget's coordinates.
  QRectF bubbleRect() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, 0}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Geometry {
    int width = -1;
    double bubbleWidth = 0;
    double textHeight = 0;
  };
  const Geometry& geometryFor(int width) const;
  QFont textFont() const;
  QFont labelFont() const;

  QString text_;
  bool fromUser_;
  QString userLabel_, assistantLabel_;
  QColor accent_;
  mutable Geometry geometry_;
  mutable std::unique_ptr<QTextLayout> layout_;
};
