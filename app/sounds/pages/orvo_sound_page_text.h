// Plain text on the sound pages, in one of the theme's text styles, restyled when the theme or the
// text scale changes.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>
#include <functional>

// Connects `onChange` to the media scope now above `owner` (text scale, disable-animations),
// leaving the one `watched` held before. Call it again when the owner's parent changes.
void orvoFollowMediaScope(QWidget* owner, QPointer<QObject>& watched, std::function<void()> onChange);

class OrvoSoundPageText : public QLabel {
  Q_OBJECT
 public:
  enum class Role { body, muted, heading, title, error };

  OrvoSoundPageText(const QString& text, Role role, QWidget* parent = nullptr);
  Role role() const { return role_; }

 protected:
  bool event(QEvent* event) override;

 private:
  void restyle();
  Role role_;
  QPointer<QObject> mediaScope_;
};
