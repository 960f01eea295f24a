/*
 * A hold takes a number from the gate when built and gives it back once, through release() or the
 * destructor, whichever comes first.
 */
#include "app/toolkit/orvo_first_frame.h"

namespace {

OrvoFirstFrameGate& firstFrameGate() {
  static OrvoFirstFrameGate gate;
  return gate;
}

}  // namespace

void orvoSetFirstFrameGate(OrvoFirstFrameGate gate) { firstFrameGate() = std::move(gate); }

OrvoFirstFrameHold::OrvoFirstFrameHold() {
  const OrvoFirstFrameGate& gate = firstFrameGate();
  if (gate.hold && gate.release) id_ = gate.hold();
}

OrvoFirstFrameHold::~OrvoFirstFrameHold() { release(); }

void OrvoFirstFrameHold::release() {
  if (id_ == 0) return;
  const int id = id_;
  // Cleared before the call, so a release() reached from inside the gate returns at once.
  id_ = 0;
  const OrvoFirstFrameGate& gate = firstFrameGate();
  if (gate.release) gate.release(id);
}
