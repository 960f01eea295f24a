// The animated-emoji picker page: one of the 37 presets, or an animation composed from up to five
// faces, sent through the caller's send operation. It closes itself with true once a send is
// accepted; otherwise it shows the caller's sentence and keeps the choice for a retry.
#pragma once

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class OrvoAnimatedEmoji;
class OrvoButton;
class OrvoScrollView;
class OrvoTabBar;
class OrvoText;
class EmojiPickTile;

struct OrvoEmojiSendResult {
  bool accepted = false;
  QString message;
};

class OrvoAnimatedEmojiPicker : public QWidget {
  Q_OBJECT
 public:
  using Send = std::function<QCoro::Task<OrvoEmojiSendResult>(QString wireText)>;
  static constexpr double kPreviewSize = 96;
  static constexpr int kPreviewIntervalMs = 380;
  static constexpr int kPreviewSwitchMs = 180;

  explicit OrvoAnimatedEmojiPicker(Send onSend, QWidget* parent = nullptr);

  // 0: Animated, 1: Create.
  int tab() const { return tab_; }
  void setTab(int tab);
  bool creating() const { return tab_ == 1; }
  int selectedPreset() const { return selected_; }
  QStringList customFrames() const { return frames_; }
  bool isSending() const { return sending_; }
  std::optional<QString> status() const { return status_; }

  void selectPreset(int index);
  void addFrame(const QString& face);
  void undo();
  void clearFrames();
  QCoro::Task<void> send();

  OrvoButton* sendButton() const { return send_; }
  OrvoTabBar* tabBar() const { return tabs_; }
  OrvoAnimatedEmoji* presetPreview() const { return presetPreview_; }
  OrvoAnimatedEmoji* customPreview() const { return customPreview_; }

 Q_SIGNALS:
  // The page closed itself after an accepted send (also its navigator result, true).
  void accepted();

 protected:
  bool event(QEvent* event) override;

 private:
  void refresh();
  void restyle();

  Send onSend_;
  int tab_ = 0;
  int selected_ = 0;
  QStringList frames_;
  bool sending_ = false;
  std::optional<QString> status_;

  OrvoTabBar* tabs_;
  OrvoScrollView* presetsScroll_;
  OrvoScrollView* createScroll_;
  OrvoAnimatedEmoji* presetPreview_;
  OrvoText* presetTitle_;
  OrvoAnimatedEmoji* customPreview_;
  QWidget* customStrip_;
  OrvoText* customHint_;
  OrvoButton* clear_;
  OrvoButton* undo_;
  QList<EmojiPickTile*> presetTiles_;
  QList<EmojiPickTile*> faceTiles_;
  OrvoText* counter_;
  OrvoText* statusLine_;
  OrvoButton* send_;
};
