#pragma once
// Response graphs in scene documents: a calculator of bell-shaped bands on
// whatever grid the graph asks for, a curve editor that colours every band
// and keeps them all current, and a graph element linked to both (no gtest
// here; benchmarks use it too).
#include <cstdint>
#include <string>

namespace qor::test {

// The control tags, "ui:graph" with the services it links to
// ("ui:min-max", "ui:update-timer", "ui:param-group-selector"),
// "test:bell-response" and "test:band-editor".
void registerGraphCreators();

// Band f of `bands` in dB at t, a fraction of the grid: four bands are
// bells of 9, -12, 6 and -6 dB centred at 0.15, 0.4, 0.65 and 0.85; more
// bands repeat those gains at even spacing.
double bellGain(std::int32_t bands, std::int32_t f, double t);

// The level-weighted dB of a band of `db` at weight 0.5, the weight the
// bell response gives every band.
double halfWeighted(double db);

// The graph's services under "win": "freq" 20 Hz..`highestHz` (log),
// "gain" ±24 dB, "resp" a bell response of `bands` bands, "timer", "sel"
// and "editor" (colorized, band b's hue b / bands).
std::string graphServices(std::int32_t bands, std::int32_t highestHz = 20000);

// A "ui:graph" linked to graphServices, current band 0, a 1-unit band brush
// and a 2-unit white sum, fills at opacity 0.6 tinted by the modifier "Red";
// `place` gives its placement and size, `more` further attributes.
std::string graphElement(const std::string& name, const std::string& place, const std::string& more);

}  // namespace qor::test
