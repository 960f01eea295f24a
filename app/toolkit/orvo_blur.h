// A Gaussian-like blur (three box passes) for frosted backgrounds.
#pragma once

class QImage;

// Blurs a copy of `image` with standard deviation `sigma` pixels; edges repeat the border pixels.
QImage orvoBlurred(const QImage& image, double sigma);
