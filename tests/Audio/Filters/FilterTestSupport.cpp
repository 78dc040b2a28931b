#include "Audio/Filters/FilterTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numbers>

#include "Audio/Filters/CAudioFilterAPF1Gen.h"
#include "Audio/Filters/CAudioFilterBypassGen.h"
#include "Audio/Filters/CAudioFilterFIRLPGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterGenArrayItem.h"
#include "Audio/Filters/CAudioFilterHBFGen.h"
#include "Audio/Filters/CAudioFilterLPHP1Gen.h"
#include "Audio/Filters/CAudioFilterRBJGen.h"
#include "Audio/Filters/CAudioFilterSerialGen.h"
#include "Audio/Filters/CAudioFilterSerialGenItem.h"
#include "Audio/Filters/CAudioFilterTarsenGen.h"
#include "Audio/ParamTestSupport.h"
#include "Audio/ZOLMA/KernelTestSupport.h"

namespace qor::test {

void CProbeGen::generate(CFilterProgram& program, const CFilterGenParams& params, CBlockBufferArena*,
                         double sampleRate) {
    CFilterStage* stage = program.addStage();
    for (std::int32_t i = 0; i < params.valueCount; ++i) stage->listA.append(params.values[i]);
    stage->listB.append(sampleRate);
}

void registerFilterCreators() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerCreator("audio:fltgen-apf1", &CAudioFilterAPF1Gen::create);
        registerCreator("audio:fltgen-array", &CAudioFilterGenArray::create);
        registerCreator("audio:fltgen-array-item", &CAudioFilterGenArrayItem::create);
        registerCreator("audio:fltgen-bypass", &CAudioFilterBypassGen::create);
        registerCreator("audio:fltgen-firlp", &CAudioFilterFIRLPGen::create);
        registerCreator("audio:fltgen-hbf", &CAudioFilterHBFGen::create);
        registerCreator("audio:fltgen-lphp1", &CAudioFilterLPHP1Gen::create);
        registerCreator("audio:fltgen-rbj", &CAudioFilterRBJGen::create);
        registerCreator("audio:fltgen-serial", &CAudioFilterSerialGen::create);
        registerCreator("audio:fltgen-serial-item", &CAudioFilterSerialGenItem::create);
        registerCreator("audio:fltgen-tarsen", &CAudioFilterTarsenGen::create);
        registerCreator("test:fltgen-probe", &CProbeGen::create);
    });
}

CTestParams::CTestParams(std::initializer_list<std::pair<const char*, double>> values) {
    for (const auto& [name, value] : values) set(name, value);
}

void CTestParams::set(const char* name, double value) {
    bool inserted = false;
    auto* node = names.findOrInsert(name, &inserted);
    if (inserted) {
        node->value = static_cast<std::int32_t>(values.size());
        values.push_back(value);
    } else {
        values[static_cast<std::size_t>(node->value)] = value;
    }
}

CFilterGenParams CTestParams::params() {
    CFilterGenParams p;
    p.names = &names;
    p.valueCount = static_cast<std::int32_t>(values.size());
    p.values = values.data();
    return p;
}

CFilterDocument::CFilterDocument() { registerFilterCreators(); }

CAudioFilterGen* CFilterDocument::gen(const char* path) { return find<CAudioFilterGen>(path); }

std::unique_ptr<CFilterProgram> generate(CAudioFilterGen* gen, CTestParams& params, double sampleRate,
                                         CBlockBufferArena* context) {
    auto program = std::make_unique<CFilterProgram>();
    gen->generate(*program, params.params(), context, sampleRate);
    return program;
}

std::complex<long double> stageResponse(const CFilterStage& stage, double freq, double sampleRate) {
    std::vector<long double> b(stage.listA.begin(), stage.listA.end());
    std::vector<long double> a{1.0L};
    a.insert(a.end(), stage.listB.begin(), stage.listB.end());
    return transferAt(b, a, 2.0L * std::numbers::pi_v<long double> * freq / sampleRate);
}

std::complex<long double> programResponse(const CFilterProgram& program, double freq, double sampleRate) {
    std::complex<long double> h = 1;
    for (std::int32_t i = 0; i < program.getStageCount(); ++i)
        h *= stageResponse(*program.getStage(i), freq, sampleRate);
    return h;
}

std::string joinValues(const std::vector<double>& values) {
    std::string text;
    char piece[40];
    for (double v : values) {
        std::snprintf(piece, sizeof piece, "%.17g", v);
        if (!text.empty()) text += ",";
        text += piece;
    }
    return text;
}

CEllipticDesign ellipticHalfBand(int n, double fp) {
    const long double pi = std::numbers::pi_v<long double>;
    // The nome of the selectivity modulus by theta-function series.
    const long double k = std::pow(std::tan(pi * fp), 2.0L);
    const long double kq = std::pow(1 - k * k, 0.25L);
    const long double e = 0.5L * (1 - kq) / (1 + kq);
    const long double e4 = e * e * e * e;
    const long double q = e * (1 + e4 * (2 + e4 * (15 + 150 * e4)));
    const int order = 2 * n + 1;
    std::vector<double> coefficients;
    for (int i = 1; i <= n; ++i) {
        long double num = 0, den = 0;
        for (int m = 0; m < 40; ++m) {
            const long double sign = m % 2 ? -1 : 1;
            num += sign * std::pow(q, static_cast<long double>(m * (m + 1))) * std::sin((2 * m + 1) * i * pi / order);
            if (m > 0) den += sign * std::pow(q, static_cast<long double>(m * m)) * std::cos(2 * m * i * pi / order);
        }
        const long double ww = 2 * std::pow(q, 0.25L) * num / (1 + 2 * den);
        const long double ww2 = ww * ww;
        const long double x = std::sqrt((1 - ww2 * k) * (1 - ww2 / k)) / (1 + ww2);
        coefficients.push_back(static_cast<double>((1 - x) / (1 + x)));
    }
    std::sort(coefficients.begin(), coefficients.end());
    CEllipticDesign d;
    for (std::size_t i = 0; i < coefficients.size(); ++i) (i % 2 ? d.b : d.a).push_back(coefficients[i]);
    // Discrimination from the nome q^order; a half-band filter is power
    // complementary, so its ripple parameter is the root of it.
    const long double q1 = std::pow(q, static_cast<long double>(order));
    long double k1 = 4 * std::sqrt(q1);
    for (int m = 1; m < 20; ++m) k1 *= std::pow((1 + std::pow(q1, 2.0L * m)) / (1 + std::pow(q1, 2.0L * m - 1)), 4.0L);
    d.passbandRippleDb = static_cast<double>(10 * std::log10(1 + k1));
    d.stopbandDb = static_cast<double>(-10 * std::log10(1 + 1 / k1));
    return d;
}

}  // namespace qor::test
