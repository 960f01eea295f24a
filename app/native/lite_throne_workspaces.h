// The throne room's workspaces: the Revuv Universe (the "LIONS DEN" card), Treasury Games and the
// Developer Portal, with the frame and pieces they share. Every pathway page names the route it
// stands for and answers its launch or send in one fixed sentence: nothing here is started, sent,
// opened or stored, and what the user types lives only in its field while its page is open.
#pragma once

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

class QVBoxLayout;
class NativeSuiteField;
class OrvoText;

struct OrvoRevuvDestination {
  QString id;
  QString title;
  QString subtitle;
  QString body;
  QStringList steps;
  QStringList boundaries;
};
// The five destinations, in their order.
const QList<OrvoRevuvDestination>& orvoRevuvDestinations();

struct OrvoTreasuryGame {
  QString id;
  QString title;
  QString tagline;
  QString launchBoundary;
};
// The eight games, in their order.
const QList<OrvoTreasuryGame>& orvoTreasuryGames();

// A workspace page: a header band (icon, title of up to two lines, subtitle) over a scrolling
// list, in the branded module frame at most 1240 wide, inside the phone frame whose back pops when
// the page stack can and whose home pops to its first route. Drags on the list take the keyboard
// away; so does a tap outside the fields, unless the page keeps the focus.
class OrvoWorkspaceScaffold : public QWidget {
  Q_OBJECT
 public:
  struct Fields {
    QString key;
    QString title;
    QString subtitle;
    QString icon;
    bool keepFocusOnTap = false;
  };
  explicit OrvoWorkspaceScaffold(Fields fields, QWidget* parent = nullptr);
  // The list's column: pieces go here, top to bottom.
  QVBoxLayout* column() const { return column_; }

 private:
  QVBoxLayout* column_;
};

// A page's status sentence in a tinted box; hidden until the first sentence.
class OrvoWorkspaceStatus : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoWorkspaceStatus(const QString& key = QStringLiteral("throne-workspace-status"), QWidget* parent = nullptr);
  void setText(const QString& text);
  QString text() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  OrvoText* text_;
};

class OrvoLiteRevuv : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoLiteRevuv(QWidget* parent = nullptr);

 private:
  void holdReflection();
  NativeSuiteField* reflection_;
  OrvoWorkspaceStatus* status_;
};

class OrvoLiteTreasury : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoLiteTreasury(QWidget* parent = nullptr);
};

class OrvoLiteDeveloper : public QWidget {
  Q_OBJECT
 public:
  OrvoLiteDeveloper(QString operatingSystem, QString adapterBoundary, QWidget* parent = nullptr);

 private:
  void holdNote();
  NativeSuiteField* note_;
  OrvoWorkspaceStatus* status_;
};
