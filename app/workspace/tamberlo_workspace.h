// The home's branded workspace (header with wordmark, Temple button and look controls; scripture
// panel beside the chats panel; favourites bar along the bottom) and the route frame the home puts
// around every page it opens.
#pragma once

#include <QtWidgets/QWidget>
#include <functional>

class OrvoButton;
struct OrvoMenuItem;
class OrvoPopupMenu;
class OrvoTamberloStackedButton;
class OrvoTamberloSurface;
class OrvoText;

class OrvoTamberloWorkspace : public QWidget {
  Q_OBJECT
 public:
  struct Inputs {
    QWidget* panes = nullptr;
    QWidget* scriptureCard = nullptr;
    QWidget* favoritesBar = nullptr;
    std::function<void()> onTempleSuite;
    std::function<void()> onAccount;
    QWidget* personaBar = nullptr;
  };

  // The layout decided from a size and the text scale.
  struct Layout {
    bool wide = false, isShort = false, narrow = false;
    double margin = 16;
    double headerHeight = 64;
    double gap = 16;
    double scriptureWidth = 0;
  };
  static Layout layoutFor(QSizeF size, double textScale);

  // Takes the widgets of `inputs`.
  explicit OrvoTamberloWorkspace(Inputs inputs, QWidget* parent = nullptr);

  Layout currentLayout() const { return layout_; }
  QWidget* header() const;
  OrvoTamberloSurface* scripturePanel() const { return scripturePanel_; }
  OrvoTamberloSurface* chatsPanel() const { return chatsPanel_; }
  OrvoText* wordmark() const { return wordmark_; }
  OrvoText* chatsTitle() const { return chatsTitle_; }
  OrvoTamberloStackedButton* templeButton() const { return temple_; }
  OrvoButton* nightButton() const { return night_; }
  OrvoButton* styleButton() const { return style_; }
  OrvoButton* accountButton() const { return account_; }
  OrvoButton* optionsButton() const { return options_; }
  OrvoPopupMenu* styleMenu() const { return styleMenu_; }
  OrvoPopupMenu* optionsMenu() const { return optionsMenu_; }
  // The options menu's entries and values, as they are now.
  QList<QPair<QString, QString>> optionsEntries() const;
  void chooseOption(const QString& value);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  class Header;
  void relayout();
  void restyle();
  // The two menus' items for the look in force; an open menu takes them again when it changes.
  QList<OrvoMenuItem> styleItems() const;
  QList<OrvoMenuItem> optionsItems() const;

  Inputs inputs_;
  Layout layout_;
  Header* header_;
  OrvoText* wordmark_;
  OrvoTamberloStackedButton* temple_;
  OrvoButton* night_;
  OrvoButton* style_;
  OrvoButton* account_;
  OrvoButton* options_;
  OrvoPopupMenu* styleMenu_;
  OrvoPopupMenu* optionsMenu_;
  OrvoTamberloSurface* scripturePanel_;
  OrvoTamberloSurface* chatsPanel_;
  OrvoText* chatsTitle_;
  QWidget* chatsDivider_;
};

class OrvoTamberloRouteFrame : public QWidget {
  Q_OBJECT
 public:
  OrvoTamberloRouteFrame(QWidget* page, std::function<void()> onHome, std::function<void()> onTemple,
                         std::function<void()> onSignIn, QWidget* parent = nullptr);
  QWidget* page() const { return page_; }
  OrvoButton* homeButton() const { return home_; }
  OrvoButton* templeButton() const { return temple_; }
  OrvoButton* signInButton() const { return signIn_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* page_;
  OrvoButton* home_;
  OrvoButton* temple_;
  OrvoButton* signIn_;
};
