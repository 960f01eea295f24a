// The page frame of the suite pages (Zazud, its pathways, the throne room) and its cards. Colours
// come from the branded palette in force (linen by day where none applies).
//
//   auto* body = new QWidget;  // a column of IntroCard, WorkspaceCard, ...
//   auto* page = new SuiteScaffold({"peaks-screen", "Zazud", "Choose a pathway", "landscape", body});
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "app/toolkit/orvo_theme_data.h"

class OrvoAppBar;
class OrvoColoredBox;
class OrvoIcon;
class OrvoText;
class OrvoTamberloPalette;

struct SuiteScaffoldInputs {
  QString pageKey;   // the page's object name; its scroll body is pageKey + "-scroll"
  QString title;
  QString subtitle;  // shown in capitals
  QString icon;      // an icon font name, in the seal before the title
  QWidget* body = nullptr;  // taken over
};

class SuiteScaffold : public QWidget {
  Q_OBJECT
 public:
  explicit SuiteScaffold(SuiteScaffoldInputs inputs, QWidget* parent = nullptr);

  OrvoAppBar* appBar() const { return bar_; }
  QWidget* body() const { return body_; }
  // Tablet form: a branded palette applies and the window is at least 760 wide.
  bool isTablet() const { return tablet_; }
  // The space kept below the content: 32 plus the on-screen keyboard's height.
  int bottomInset() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void rebuildBar();
  void followLayout();

  SuiteScaffoldInputs inputs_;
  OrvoAppBar* bar_ = nullptr;
  QWidget* body_ = nullptr;
  QWidget* column_ = nullptr;
  OrvoColoredBox* backing_ = nullptr;
  bool tablet_ = false;
  bool implyLeading_ = true;
  bool built_ = false;
};

// A full-width card: the palette's panel fill (else `color`), a thin border, corner radius 18.
class WorkspaceCard : public QWidget {
  Q_OBJECT
 public:
  WorkspaceCard(QWidget* content, QColor color, OrvoInsets padding, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
};

// Eyebrow, headline and text on a raised panel card.
class IntroCard : public QWidget {
  Q_OBJECT
 public:
  IntroCard(const QString& eyebrow, const QString& headline, const QString& text, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void restyle();
  OrvoText* eyebrow_;
  OrvoText* headline_;
  OrvoText* text_;
};

// A notice: an icon and a message side by side in the action colour.
class BoundaryCard : public QWidget {
  Q_OBJECT
 public:
  BoundaryCard(const QString& icon, const QString& message, QWidget* parent = nullptr);
  QString message() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void restyle();
  OrvoIcon* icon_;
  OrvoText* message_;
};

// A panel-filled circle with the icon at 48 per cent of its diameter, in the action colour.
class IconSeal : public QWidget {
  Q_OBJECT
 public:
  IconSeal(QString icon, double diameter, QWidget* parent = nullptr);
  QString icon() const { return icon_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString icon_;
  double diameter_;
};

// The palette of the suite pages at `context`.
const OrvoTamberloPalette& suitePalette(const QWidget* context);
// The theme of a reflection field at `context`: labelled "Reflection" by its owner, filled with the
// palette's surface, outlined (radius 14) in its border colour, 1.6 wide in the action colour while
// focused, the label at the first line.
OrvoTheme fieldDecoration(const QWidget* context);
