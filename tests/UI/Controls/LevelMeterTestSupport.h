#pragma once
// Fixture of the level-meter tests: an editor over a running instance with
// the visualisation exchange "ui.viz-exchange" and a meter "win.m" of a
// given tag (in the root view "win") whose listener "win.m.l" takes the
// stream "meters"; records are handed to the listener as the exchange would.
#include <cstdint>
#include <string>
#include <vector>

#include "UI/UIParamTestSupport.h"

namespace qor {

class CLevelMeterBase;
class CLevelMeterListener;

namespace test {

using Texts = std::vector<std::string>;

// What views need ("ui.window-shared-data", "ui.palette") and the exchange
// the listeners subscribe through, ticking with the editor.
extern const char* const kVizExchangeXml;

class CLevelMeterFixture : public CUIParamFixture {
protected:
    void SetUp() override;

    // The meter "win.m" of `tag` (combination "sum" / "max" and format "%.1f"
    // unless `attrs` names them) with the listener "win.m.l"; `inner` follows
    // the listener inside the meter, `before` precedes the root view,
    // `listenerInner` goes inside the listener.
    void make(const char* tag, const std::string& attrs, const std::string& inner = "",
              const std::string& before = "", const std::string& listenerInner = "");
    void feed(std::int32_t channel, double level, double peak, std::int32_t band = 0, std::int32_t group = 0);
    void setItems(const char* path, const Texts& texts);
    Texts itemsOf(const char* path);

    CLevelMeterBase* meter = nullptr;
    CLevelMeterListener* listener = nullptr;
};

}  // namespace test
}  // namespace qor
