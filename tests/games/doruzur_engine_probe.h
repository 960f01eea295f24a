// Seeds the Doruzur engine state the switches and the screen act on, and counts its ticks.
#pragma once

#include <memory>

#include "app/games/doruzur_engine.h"

// Reaches into a DoruzurEngine so that tests can set up states which play would take long to
// reach, and replaces its tick callback. Some setters drop the cached snapshot themselves;
// addDroplets, setSprayCooldown and writes through combo() do not, so an earlier snapshot stays
// current until something else invalidates it. countTicks and finishOnTick set the same callback,
// so the later call wins.
struct DoruzurEngineProbe {
  static void addDroplets(DoruzurEngine& engine, int count) {
    for (int i = 0; i < count; ++i) engine.droplets_.append({double(i), 0, 200, 0});
  }
  // The counter is captured by reference and must outlive the stepping.
  static void countTicks(DoruzurEngine& engine, int& ticks) {
    engine.onTick_ = [&ticks] { ++ticks; };
  }
  // The shared count lets the callback be copied without starting again.
  static void finishOnTick(DoruzurEngine& engine, int tick, DoruzurOutcome outcome) {
    auto seen = std::make_shared<int>(0);
    engine.onTick_ = [&engine, seen, tick, outcome] {
      if (++*seen == tick) engine._finish(outcome);
    };
  }
  static void finish(DoruzurEngine& engine, DoruzurOutcome outcome) { engine._finish(outcome); }
  static double accumulator(const DoruzurEngine& engine) { return engine.accumulator_; }
  static double sprayCooldown(const DoruzurEngine& engine) { return engine.sprayCooldown_; }
  static void setSprayCooldown(DoruzurEngine& engine, double value) { engine.sprayCooldown_ = value; }
  static void addDroplet(DoruzurEngine& engine, DoruzurDroplet droplet) {
    engine.droplets_.append(droplet);
    engine._invalidateSnapshot();
  }
  static void setFlame(DoruzurEngine& engine, double radius) {
    engine.flameRadius_ = radius;
    engine._invalidateSnapshot();
  }
  static void setWater(DoruzurEngine& engine, double water) {
    engine.water_ = water;
    engine._invalidateSnapshot();
  }
  static DoruzurCombo& combo(DoruzurEngine& engine) { return engine.combo_; }
  static void setTravel(DoruzurEngine& engine, double travel) {
    engine.reserveTravel_ = travel;
    engine._invalidateSnapshot();
  }
};
