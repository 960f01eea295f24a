// The branded face of the Rodoze Dizor: the Temple hub, an endless ring of four category covers
// (or the faces of a turning cube), and the category page with its shelves and cards.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtGui/QTransform>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

#include "app/toolkit/orvo_route.h"
#include "app/workspace/tamberlo_suite_records.h"
#include "app/theme/tamberlo_material.h"

class OrvoEndlessPageView;
class OrvoPointerListener;
class OrvoTamberloPalette;
class OrvoText;
class QVBoxLayout;
struct OrvoPointerEvent;

// The four hub categories, numbered 0..3 in this order.
struct OrvoTamberloTempleCategory {
  QString name;
  QString description;
  QString keyword;  // of the cover's key
  QString icon;
};
const QList<OrvoTamberloTempleCategory>& orvoTamberloTempleCategories();

// The hint under a destination's title.
QString orvoTamberloDestinationHint(const QString& title);

// Where a category page is read: its offset, and the section heading at the top of the view with
// how far the view stands past it. A page rebuilt with grown or shrunk shelves above goes back to
// the same words, not the same number.
struct OrvoTamberloScrollPlace {
  int offset = 0;
  QString section;
  int past = 0;
};

// One category's page: its sections as headings and cards. It owns nothing of what it shows.
class OrvoTamberloSuitePage : public QWidget {
  Q_OBJECT
 public:
  struct Fields {
    QString title;
    QList<OrvoTamberloSuiteSection> sections;
    std::function<void()> onBack;
    std::optional<bool> favesEnabled;  // no switch when absent
    std::function<void(bool)> onFavesChanged;
    std::function<void()> onScrollActivity;
    OrvoTamberloScrollPlace initialScrollPlace;
    std::function<void(const OrvoTamberloScrollPlace&)> onScrollPlaceChanged;
  };
  explicit OrvoTamberloSuitePage(Fields fields, QWidget* parent = nullptr);
  ~OrvoTamberloSuitePage() override;

  // The title is a category name and the window is at least 760 wide.
  bool isWide() const { return wide_; }
  int scrollOffset() const { return place_.offset; }
  // The tall-card height of `actions` at tile width `w` (at least 200).
  double cardHeight(const QList<OrvoTamberloSuiteAction>& actions, double w) const;
  // The compact-card height (at least 80).
  double compactHeight(const QList<OrvoTamberloSuiteAction>& actions, bool describe, double w) const;
  // The text factor: s16 / 16 within 1..1.6.
  double textFactor() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  class Content;
  void rebuild();

  Fields fields_;
  bool wide_ = false;
  OrvoTamberloScrollPlace place_;
  // Until a rebuilt page stands at its old place again: its range grows as its cards are measured
  // (a hidden page is measured only when shown), and a shorter range only clamps the offset.
  bool restoring_ = false;
  std::optional<OrvoTamberloLook> look_;
  QVBoxLayout* column_ = nullptr;
  bool rebuildPending_ = false;
};

class OrvoTamberloTempleHub : public QWidget, public OrvoPopGuard {
  Q_OBJECT
 public:
  struct Fields {
    QList<OrvoTamberloSuiteSection> sections;
    std::function<void()> onBack;
    std::optional<QString> initialCategory;
    bool favesEnabled = false;
    std::function<void(bool)> onFavesChanged;
    std::function<void()> onScrollActivity;
  };

  static constexpr int kFirstPage = 4000;
  static constexpr int kMoveMs = 280;

  explicit OrvoTamberloTempleHub(Fields fields, QWidget* parent = nullptr);
  ~OrvoTamberloTempleHub() override;

  // New sections and switch value; the category and the covers-or-pages state stay.
  void setFields(Fields fields);

  // Where one destination belongs: (category, section).
  static std::pair<int, QString> purposeFor(const QString& sourceSection, const QString& title);
  static int groupFor(const QString& name);
  static QList<OrvoTamberloSuiteSection> sectionsFor(const QList<OrvoTamberloSuiteSection>& sections, int category);
  // The scale of the cube's faces at turn fraction t.
  static double cubeScale(double t);
  // The stage side for a stage area of w × h.
  static double stageSide(double w, double h);
  // The projection of a face of side s at `diff` pages from the current position (before the
  // cube scale), about the face's centre; none when the face is not drawn.
  static std::optional<QTransform> cubeFaceTransform(double diff, double s);
  // The fan's opacity at page position v (0 when absent).
  static double fanOpacity(double v);

  int index() const { return index_; }
  bool inCategory() const { return inCategory_; }
  bool cubeMode() const;
  bool reducedMode() const;
  OrvoEndlessPageView* pages() const { return pages_; }
  double position() const;
  // Steps one category back (−1) or on (+1) from the nearest page.
  void move(int delta);
  // From category pages back to the covers; from the covers out of the hub.
  void back();
  // The system back (Escape, the tab host's back) on a category page is its Back: to the covers.
  bool pageWillPop() override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  class Stage;
  class Fan;
  class CubeFace;
  friend class Stage;
  QWidget* buildPage(int page);
  void rebuild();
  void rebuildBar();
  void updateCategoryBar();
  void layoutStage();
  void enter();
  void reducedDrag(const OrvoPointerEvent& event);
  void scheduleRebuild();

  Fields fields_;
  int index_ = 0;
  bool inCategory_ = false;
  double dragDx_ = 0;
  double dragLastX_ = 0;
  bool dragActive_ = false;
  bool lastCube_ = false;
  bool lastReduced_ = false;
  std::optional<OrvoTamberloLook> lastLook_;
  QHash<int, OrvoTamberloScrollPlace> scrollPlaces_;  // per category
  bool rebuildPending_ = false;
  bool built_ = false;
  QMargins stageBleed_;  // how far the stage reaches past its slot
  QVBoxLayout* column_ = nullptr;
  QWidget* topBar_ = nullptr;
  Stage* stage_ = nullptr;
  QWidget* stageBox_ = nullptr;
  OrvoEndlessPageView* pages_ = nullptr;
  Fan* fan_ = nullptr;
  OrvoText* categoryName_ = nullptr;
  QWidget* dots_ = nullptr;
  OrvoPointerListener* dragListener_ = nullptr;
};
