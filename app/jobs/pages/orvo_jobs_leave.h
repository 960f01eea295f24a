// How a jobs page closes itself: back to the first route (Home), or off its own route only.
#pragma once

class QWidget;

// Pops to the navigator's first route when `home`, else pops the top route only when it shows
// `page` (a page already covered or closed leaves the stack alone).
void orvoLeaveJobsPage(QWidget* page, bool home);
