// The Science Center: a landing page with one experience, Dovoz 3I. Choosing it makes a new
// client and session bound to the account signed in at that moment and pushes the Dovoz 3I page
// onto the navigator that holds the Science Center. No control here gives a press sound.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "app/micro_3d/micro_3d_client.h"
#include "app/micro_3d/pages/micro_3d_page.h"
#include "app/ports/orvo_program_pages.h"

class OrvoAuthController;
class OrvoListRow;
class OrvoText;

// Where the Brain is and what the Dovoz 3I page runs on; the defaults are the build's and the app's.
struct OrvoScienceCenterOptions {
  Dovoz3iConnection connection;
  Dovoz3iPageOptions page;
};

class OrvoScienceCenterPage : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoScienceCenterPage(OrvoScienceCenterPageInputs inputs, OrvoScienceCenterOptions options = {},
                                 QWidget* parent = nullptr);

  // What choosing "Dovoz 3I" does: a new page over a new session, pushed; null without a navigator
  // or when the build has no Brain to reach (the user is told so).
  Dovoz3iPage* openDovoz3i();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void restyle();

  QPointer<OrvoAuthController> auth_;
  OrvoScienceCenterOptions options_;
  OrvoText* heading_ = nullptr;
  OrvoListRow* entry_ = nullptr;
};
