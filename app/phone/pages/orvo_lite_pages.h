// The lite desktop's plain pages: the messages page (one memory-only draft; both channels'
// adapters are offline), the apps page (the launcher) and the settings and diagnostics page. They
// keep nothing of their own: each shows the desktop's state and calls its operations.
#pragma once

#include <QtWidgets/QWidget>

#include "app/phone/pages/orvo_lite_components.h"
#include "app/toolkit/orvo_control.h"

class OrvoIcon;
class OrvoLiteDesktop;
class OrvoSwitch;
class OrvoText;
class OrvoTextArea;
enum class OrvoLiteDestination;

namespace orvo_lite {

class MessagesLitePage : public LiteLooked {
  Q_OBJECT
 public:
  explicit MessagesLitePage(OrvoLiteDesktop* desktop, QWidget* parent = nullptr);
  void sync();
  OrvoTextArea* draftField() const { return draft_; }

 protected:
  void restyle() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  OrvoLiteDesktop* desktop_;
  LitePageShell* shell_;
  SegmentedBar* channels_;
  OrvoIcon* channelIcon_;
  OrvoText* offline_;
  OrvoText* explanation_;
  OrvoText* draftCaption_;
  OrvoTextArea* draft_;
  InlineNotice* notice_;
  bool syncing_ = false;
};

// A launcher card: one tap target with a badge, a title and a subtitle; no press sound.
class AppLauncherCard : public OrvoControl {
  Q_OBJECT
 public:
  AppLauncherCard(QString title, QString subtitle, QString icon, QColor accent, std::function<void()> onTap,
                  QWidget* parent = nullptr);
  void activate() override {
    if (onTap_) onTap_();
  }
  QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
  QString accessibleLabel() const override { return title_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return int(width / 1.45); }
  QSize sizeHint() const override { return {203, 140}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_, subtitle_, icon_;
  QColor accent_;
  std::function<void()> onTap_;
};

class AppsLitePage : public LiteLooked {
  Q_OBJECT
 public:
  explicit AppsLitePage(OrvoLiteDesktop* desktop, QWidget* parent = nullptr);
};

class SettingsLitePage : public LiteLooked {
  Q_OBJECT
 public:
  explicit SettingsLitePage(OrvoLiteDesktop* desktop, QWidget* parent = nullptr);
  void sync();

 private:
  OrvoLiteDesktop* desktop_;
  OrvoSwitch* chill_;
  OrvoText* chillSubtitle_;
};

}  // namespace orvo_lite
