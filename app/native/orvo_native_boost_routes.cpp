/*
 * Keeps the fixed wording of the Boost routes in one constant table and hands it out as Qt
 * strings. The lookups go through one accessor that uses the route's enum value as the table
 * index, so the table's order is what ties a text to its route. The id lookup goes the other way:
 * it walks the shared route list and compares slugs, without touching the table. Nothing here
 * changes at run time, so the functions can be called in any order.
 */
#include "app/native/orvo_native_boost_routes.h"

#include <array>

namespace {

// Plain pointers to string literals keep the struct usable in a constexpr table. The literals last
// for the whole program, so nothing owns or frees them.
struct RouteText {
  const char* hint;
  std::array<const char*, 3> steps;  // null: none
  const char* description;
};

// In the order of OrvoNativeBoostRoute.
constexpr std::array<RouteText, 12> kRoutes{{
    {"What pressure or tension would you like to work through?",
     {"Name the pressure without judgment", "Separate what can and cannot be controlled", "Choose one calming next action"},
     "Stress Management helps you name pressure clearly, separate what you can control, and choose a calm next action."},
    {"Describe the question or courtroom scenario.",
     {"State the issue and each position", "List facts, assumptions, and missing evidence", "Prepare a fair local inquiry outline"},
     "Vozoz helps you examine a question fairly by organizing positions, facts, assumptions, and missing evidence."},
    {"Paste the words you want to make clearer.",
     {"Preserve the original meaning", "Remove repetition and ambiguity", "Prepare a concise revision checklist"},
     "Larkquill makes writing clearer while preserving the meaning you intended."},
    {"Describe the result you want to move toward.",
     {"Define the result", "Choose the smallest useful action", "Record the next checkpoint"},
     "Action turns the result you want into a useful next step and a clear checkpoint."},
    {"Chat with your Professor Vaderez",
     {"Record the goal and time horizon", "List risk, cost, and uncertainty", "Prepare questions for a qualified adviser"},
     "Vaderez helps you consider stewardship, risk, cost, time, and uncertainty before making a financial decision."},
    {"Describe the decision or scenario to simulate.",
     {"Define the starting conditions", "List the most likely branches", "Record signals that would change the plan"},
     "Simulator explores likely branches of a decision and the signals that should change your plan."},
    {"Describe the problem in one clear paragraph.",
     {"Reverse the desired outcome into requirements", "Identify constraints and available resources",
      "Prepare a testable first solution"},
     "Problem Solving works backward from the result, identifies constraints, and develops a testable solution."},
    {"Enter the claim you want to examine.",
     {"Separate the claim from interpretation", "List evidence for and against", "Mark what remains unknown"},
     "Truth Detector separates a claim from interpretation, weighs evidence on both sides, and marks what remains unknown."},
    {"Enter the idea you want to examine deeply.",
     {"Define the central question", "Consider another perspective", "Write the next question worth answering"},
     "Deep Thinking examines one central idea from more than one perspective and finds the next question worth answering."},
    {"List the responsibilities competing for attention.",
     {"Mark urgency and importance", "Identify the highest-cost delay", "Choose today, next, and later"},
     "Priority organizes competing responsibilities by urgency, importance, and the cost of delay."},
    {"Enter the request for the nine-phase report pipeline.", {nullptr, nullptr, nullptr},
     "Boost 3D develops one request through nine complete phases and then produces a definitive master report."},
    {"Describe the Qt Widgets application to develop through nine phases.", {nullptr, nullptr, nullptr},
     "App 3D develops an application through nine complete phases and produces consolidated master code."},
}};

// The enum value is the index: a route with value 2 gets the third entry. A new or moved route
// needs its entry at the same position, or it silently shows another route's words. A value past
// the last entry makes at() throw std::out_of_range.
const RouteText& textOf(OrvoNativeBoostRoute route) { return kRoutes.at(std::size_t(route)); }

}  // namespace

QString orvoNativeBoostRouteHint(OrvoNativeBoostRoute route) { return QString::fromUtf8(textOf(route).hint); }

QStringList orvoNativeBoostRouteSteps(OrvoNativeBoostRoute route) {
  QStringList steps;
  // The array has three slots for every route, so null marks an unused one. The two nine-phase
  // entries hold three nulls and give an empty list, not three blank lines.
  for (const char* step : textOf(route).steps) {
    if (step) steps << QString::fromUtf8(step);
  }
  return steps;
}

QString orvoNativeBoostRouteDescription(OrvoNativeBoostRoute route) {
  return QString::fromUtf8(textOf(route).description);
}

std::optional<OrvoNativeBoostRoute> orvoNativeBoostRouteById(const QString& id) {
  for (const OrvoNativeBoostRoute route : orvoNativeBoostRoutes()) {
    // The comparison is exact, so an id with other letter case or stray spaces finds no route.
    if (orvoNativeBoostRouteSlug(route) == id) return route;
  }
  return std::nullopt;
}
