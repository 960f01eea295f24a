// The window's first frame waits for what it must show that arrives on its own (the scripture
// card's chapter): a part that is still loading when the window is built holds that frame until it
// is in. The host bounds every hold; past the bound the window shows and the part fills in on
// screen. Without a gate (tests, a second window) holds do nothing.
#pragma once

#include <functional>

struct OrvoFirstFrameGate {
  std::function<int()> hold;  // answers 0 when the first frame is already out
  std::function<void(int)> release;
};

// Set once by the run that builds the window; an empty gate turns holds off again.
void orvoSetFirstFrameGate(OrvoFirstFrameGate gate);

class OrvoFirstFrameHold {
 public:
  OrvoFirstFrameHold();
  ~OrvoFirstFrameHold();
  OrvoFirstFrameHold(const OrvoFirstFrameHold&) = delete;
  OrvoFirstFrameHold& operator=(const OrvoFirstFrameHold&) = delete;

  // Lets the first frame go as far as this hold is concerned; later calls do nothing.
  void release();

 private:
  int id_ = 0;
};
