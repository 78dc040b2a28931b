#include "Audio/Filters/CAudioFilterGen.h"

#include <gtest/gtest.h>

#include <string>

#include "Audio/Filters/FilterTestSupport.h"
#include "Audio/ParamTestSupport.h"

namespace qor {
namespace {

// The generators with a "type" refuse values outside their range at init,
// quoting the attribute's text.
TEST(CAudioFilterGen, TypesOutsideTheirRangeAreRefused) {
    test::registerFilterCreators();
    const struct {
        const char* tag;
        const char* type;
        bool refused;
    } cases[] = {
        {"audio:fltgen-rbj", "10", false},   {"audio:fltgen-rbj", "11", true},      {"audio:fltgen-rbj", "-1", true},
        {"audio:fltgen-tarsen", "5", false}, {"audio:fltgen-tarsen", "6", true},    {"audio:fltgen-tarsen", "-1", true},
        {"audio:fltgen-lphp1", "2", false},  {"audio:fltgen-lphp1", "3", true},     {"audio:fltgen-lphp1", "-1", true},
        {"audio:fltgen-apf1", "1", false},   {"audio:fltgen-apf1", "2", true},      {"audio:fltgen-apf1", "-1", true},
        {"audio:fltgen-rbj", "", false},     {"audio:fltgen-tarsen", "0x3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " type " + c.type);
        const std::string xml = std::string("<document><") + c.tag + " name=\"g\" type=\"" + c.type + "\"/></document>";
        EXPECT_EQ(test::loadError(xml),
                  c.refused ? std::string("Invalid filter type '") + c.type + "' specified." : "");
    }
}

}  // namespace
}  // namespace qor
