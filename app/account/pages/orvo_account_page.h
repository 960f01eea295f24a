// The one screen through which a person signs in, creates an account or recovers a forgotten
// password, and which shows who is signed in. Also the palette helpers many screens share.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/toolkit/orvo_theme_data.h"

class OrvoAuthController;
class OrvoAppBar;
class OrvoButton;
class OrvoIcon;
class OrvoTamberloPalette;
class OrvoText;
class OrvoThemeScope;
class OrvoTextField;
class QVBoxLayout;

// The presentation scope's palette, or null without a scope.
const OrvoTamberloPalette* orvoAccountTamberloPalette(const QWidget* context);
// Null on windows narrower than 760; otherwise the scope's palette, else the palette the theme
// carries, else null.
const OrvoTamberloPalette* orvoAccountTabletPalette(const QWidget* context);
// The icon-button style of the branded look (soft accent fill, border outline, radius 18), or none.
std::optional<OrvoButtonStyle> orvoAccountTamberloIconStyle(const QWidget* context);

class OrvoAccountPage : public QWidget {
  Q_OBJECT
 public:
  enum class Mode { signIn, create, recover };

  explicit OrvoAccountPage(OrvoAuthController* controller, QWidget* parent = nullptr);
  ~OrvoAccountPage() override;

  Mode mode() const { return mode_; }
  void setMode(Mode mode);
  bool passwordHidden() const { return hidePassword_; }
  // Runs the mode's checks and action; completes when the outcome is shown.
  QCoro::Task<void> submit();

  OrvoTextField* nameField() const { return name_; }
  OrvoTextField* usernameField() const { return username_; }
  OrvoTextField* passwordField() const { return password_; }
  OrvoTextField* confirmField() const { return confirm_; }
  OrvoTextField* firstPetField() const { return firstPet_; }
  OrvoTextField* firstJobField() const { return firstJob_; }
  OrvoButton* submitButton() const { return submit_; }
  // What the submit button shows while busy: the loader and the busy sentence under it.
  QWidget* busyContent() const { return busyContent_; }
  QString busySentence() const;
  // The title the app bar shows now.
  QString title() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  void restyle();
  void layoutForm();
  void showSentence(const QString& sentence);
  bool busy() const;

  QPointer<OrvoAuthController> controller_;
  Mode mode_ = Mode::signIn;
  bool hidePassword_ = true;
  bool submitting_ = false;

  OrvoAppBar* appBar_ = nullptr;
  OrvoText* title_ = nullptr;
  QWidget* form_ = nullptr;
  QWidget* formScroll_ = nullptr;
  OrvoThemeScope* fieldTheme_ = nullptr;
  QWidget* signedInView_ = nullptr;
  QVBoxLayout* formLayout_ = nullptr;
  OrvoIcon* formIcon_ = nullptr;
  OrvoText* heading_ = nullptr;
  OrvoText* localBackend_ = nullptr;
  OrvoText* subtitle_ = nullptr;
  OrvoTextField* name_ = nullptr;
  OrvoTextField* username_ = nullptr;
  OrvoTextField* password_ = nullptr;
  OrvoTextField* confirm_ = nullptr;
  OrvoText* recoveryHeading_ = nullptr;
  OrvoTextField* firstPet_ = nullptr;
  OrvoTextField* firstJob_ = nullptr;
  OrvoButton* eye_ = nullptr;
  OrvoButton* submit_ = nullptr;
  QWidget* busyContent_ = nullptr;
  OrvoText* busyText_ = nullptr;
  OrvoButton* switchMode_ = nullptr;
  OrvoButton* recoverMode_ = nullptr;
  OrvoIcon* signedInIcon_ = nullptr;
  OrvoIcon* signedInCheck_ = nullptr;
  OrvoText* signedInName_ = nullptr;
  OrvoText* signedInUsername_ = nullptr;
  QList<OrvoText*> signedInNotes_;
  QList<OrvoText*> mutedTexts_;
};
