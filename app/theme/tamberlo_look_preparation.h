// Painting the other looks ahead: once a window stands still, the layers its backdrops and surfaces
// would need in each other look are painted on a worker, so a switch of night or style finds them.
#pragma once

class QWidget;

// Paints on a worker the backdrop, surface, frost, shadow and edge layers that the window's visible
// backdrops and surfaces would need in each look other than their own, and keeps them in the layer
// caches. Layers already kept are not painted again; a call while one is under way does nothing.
void orvoTamberloPrepareOtherLooks(QWidget* window);

// Whether layers of other looks are being painted on a worker now.
bool orvoTamberloLooksBeingPrepared();
// How many backdrop, surface, shadow, frost and edge layers have been painted on the UI thread.
int orvoTamberloLayersPaintedHereForTests();
// The bytes of picture held in the shared layer caches (backdrops, surfaces, shadows, edges, frosts).
qint64 orvoTamberloCachedLayerBytes();
// Forgets the surfaces' shared edge strokes, so a test can paint one as if first.
void orvoTamberloForgetEdgesForTests();
