// A Gaussian-like blur (three box passes) for frosted backgrounds.
#pragma once

class QImage;

// Blurs a copy of `image` with standard deviation `sigma` pixels; edges repeat the border pixels.
// An image handed over (moved in) that nothing else shares is blurred in place, without a copy.
QImage orvoBlurred(QImage image, double sigma);
