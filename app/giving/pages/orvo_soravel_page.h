// World Giving, the entry page of Soravel giving: the world map and a searchable list of the
// country directory, the selected country's researched organisation with its published contact,
// and the way on to the giving account page. The page buys nothing: purchasing stays disabled.
//
// The page serves one owner, the account signed in when it was built; browsing works for anyone,
// only the provider's card browsing needs the owner still signed in. UI thread only.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/giving/pages/soravel_account_page.h"
#include "app/giving/pages/soravel_map.h"
#include "app/ports/orvo_giving_pages.h"

class OrvoButton;
class OrvoChip;
class OrvoScrollView;
class OrvoText;
class OrvoTextField;
class QVBoxLayout;

class OrvoSoravelPage : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoSoravelPage(OrvoSoravelPageInputs inputs, SoravelAccountPageOptions accountOptions = {}, QWidget* parent = nullptr);
  ~OrvoSoravelPage() override;

  // The countries the list shows now.
  QList<SoravelCountry> listed() const;
  const std::optional<SoravelCountry>& selected() const { return selected_; }
  // A load of the two documents is under way (the first, or a retry behind the failure panel).
  bool loading() const { return loading_; }

 private:
  enum class Data { pending, failed, loaded };

  bool owned() const;
  bool stillShown() const;
  void load();
  QCoro::Task<void> loadBoth(int attempt);
  void select(const SoravelCountry& country);
  void openAccount(std::optional<SoravelCountry> country);
  void about();
  void copyContact();
  void setTab(int tab);
  void queryChanged(const QString& text);
  void build();
  void render();
  void buildWorld();
  void renderRows();
  void renderRecipient();
  QWidget* recipient(const SoravelCountry& country);

  OrvoSoravelPageInputs inputs_;
  SoravelAccountPageOptions accountOptions_;
  Data data_ = Data::pending;
  int attempt_ = 0;
  bool loading_ = false;
  std::shared_ptr<const SoravelDirectory> directory_;
  SoravelShapes shapes_;
  int tab_ = 0;
  QString query_;
  std::optional<SoravelCountry> selected_;
  bool clearing_ = false;

  OrvoChip* worldChip_ = nullptr;
  OrvoChip* giftsChip_ = nullptr;
  OrvoScrollView* scroll_ = nullptr;
  QWidget* failure_ = nullptr;
  QWidget* progress_ = nullptr;
  QWidget* history_ = nullptr;
  OrvoText* historyTitle_ = nullptr;
  // The world section exists only while "World Giving" shows the loaded documents.
  QPointer<QWidget> world_;
  SoravelMap* map_ = nullptr;
  OrvoTextField* search_ = nullptr;
  OrvoText* noMatch_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  QStringList rowCodes_;
  QVBoxLayout* recipientBox_ = nullptr;
  std::optional<QString> recipientCode_;
  bool recipientShown_ = false;
  QPointer<QWidget> recipient_;
  QPointer<OrvoButton> browse_;
};
