// The Duvuruziz: three banks of twelve ready-made tiles (words, phrases, sentences) that build a
// message by tapping instead of typing. A long press edits a tile; an edited bank is kept whole in
// the preference store under its own key. Tapped tiles go in at the composer's caret under fixed
// spacing rules (OrvoDuvuruzizText::insert).
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>
#include <array>
#include <functional>
#include <qcoro/qcorotask.h>

#include "app/writing/orvo_vavu_ruvez_text_editing_adapter.h"

class OrvoButton;
class OrvoPreferences;
class OrvoScrollView;
class OrvoTextArea;
class OrvoThemeScope;
class DuvuruzizTile;

inline constexpr int kOrvoDuvuruzizBanks = 3;
inline constexpr int kOrvoDuvuruzizTiles = 12;
inline constexpr int kOrvoDuvuruzizTileMaxLength = 160;

using OrvoDuvuruzizBanks = std::array<QStringList, kOrvoDuvuruzizBanks>;

// The default tiles of the Words, Phrases and Sentences banks.
const OrvoDuvuruzizBanks& orvoDuvuruzizDefaultBanks();

class OrvoDuvuruzizText {
 public:
  // The composer's value with the tile put in at its selection: a full stop added unless the tile
  // ends a sentence, one space before it when it follows a word, one space after it.
  static OrvoVavuRuvezEditingValue insert(const OrvoVavuRuvezEditingValue& value, const QString& tile);
};

struct OrvoDuvuruzizActions {
  std::function<void(const QString&)> onTile;  // a tile's text, as stored
  std::function<void()> onKeyboard;
  std::function<void()> onSend;  // none: "Send" is disabled
};

class OrvoDuvuruziz : public QWidget {
  Q_OBJECT
 public:
  // preferences: the store the banks are kept in (the process-wide one unless given).
  explicit OrvoDuvuruziz(OrvoDuvuruzizActions actions, OrvoPreferences* preferences = nullptr,
                         QWidget* parent = nullptr);
  ~OrvoDuvuruziz() override;

  // "orvo.duvuruziz.bank.<n>.v1"
  static QString bankKey(int bank);
  static QString bankLabel(int bank);
  // "word", "phrase", "sentence": the editor's wording.
  static QString bankKind(int bank);
  // The grid for the space it gets: 4 columns from 620 wide, else 3; tile height clamped to
  // 48..120 times the text scale.
  static int columnsFor(double width);
  static double tileHeightFor(double height, int columns, double textScale);

  void setActions(OrvoDuvuruzizActions actions);
  int bank() const { return bank_; }
  void selectBank(int bank);
  bool isLoaded() const { return loaded_; }
  QStringList tiles(int bank) const { return banks_.at(bank); }
  // The tile widget of the shown bank at `position`.
  QWidget* tile(int position) const;
  int columns() const { return columns_; }
  double tileHeight() const { return tileHeight_; }
  OrvoScrollView* grid() const { return scroll_; }

  // What a long press on a tile does: edits it, once loading has finished.
  void longPressTile(int position);
  // Runs once the board opens; finished when isLoaded().
  QCoro::Task<void> load();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  friend class DuvuruzizTile;
  void showBank();
  void layoutTiles();
  void restyle();
  void tapped(int position);
  QCoro::Task<void> edit(int position);
  QCoro::Task<void> save(int bank, int position, QString text);

  OrvoDuvuruzizActions actions_;
  OrvoPreferences* preferences_;
  OrvoDuvuruzizBanks banks_;
  int bank_ = 0;
  bool loaded_ = false;
  bool editing_ = false;
  int columns_ = 3;
  double tileHeight_ = 48;
  QList<OrvoButton*> bankButtons_;
  OrvoScrollView* scroll_;
  QWidget* tileArea_;
  QList<DuvuruzizTile*> tiles_;
  OrvoButton* keyboard_;
  OrvoButton* send_;
};

// The page that edits one tile: "Edit word" with Save, one field of at most 160 characters.
class DuvuruzizTileEditor : public QWidget {
  Q_OBJECT
 public:
  using Save = std::function<QCoro::Task<void>(QString)>;
  DuvuruzizTileEditor(const QString& text, const QString& kind, Save onSave, QWidget* parent = nullptr);

  OrvoTextArea* field() const { return field_; }
  OrvoButton* saveButton() const { return save_; }
  bool isSaving() const { return saving_; }
  QCoro::Task<void> saveNow();

 protected:
  bool event(QEvent* event) override;

 private:
  Save onSave_;
  OrvoThemeScope* scope_;
  OrvoTextArea* field_;
  OrvoButton* save_;
  bool saving_ = false;
};
