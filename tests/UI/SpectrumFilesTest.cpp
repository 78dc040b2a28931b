#include "UI/SpectrumFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Audio/CAudioVizData.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/ServicesTestSupport.h"
#include "Other/InterfaceTestSupport.h"
#include "UI/CSpectrumData.h"
#include "UI/Controls/CSpectrum.h"
#include "UI/RawParamTestSupport.h"

namespace qor {
namespace {

using test::Bytes;

using test::textOf;

void putFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

void putFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using test::bytesOf;

std::string rows(std::int32_t count, const std::string& row) {
    std::string text;
    for (std::int32_t i = 0; i < count; ++i) text += row + "\n";
    return text;
}

// One compressed block as the spectrum file holds it.
Bytes block(const Bytes& content, std::uint32_t tag = kSpectrumFileTag) {
    CWriteSeqBuffer out;
    CByteBuffer in;
    in.assign(content.data(), static_cast<std::int32_t>(content.size()));
    CError* error = out.writeCompressedData(in, tag);
    EXPECT_EQ(error, nullptr) << textOf(error);
    CByteBuffer bytes;
    out.moveToBuffer(bytes);
    return bytesOf(bytes);
}

// A spectrum record of `bins` falling levels.
void fillRecord(CAudioVizDataSpectrum& record, std::int32_t bins) {
    record.sampleRate = 44100.0;
    record.fftSize = (bins - 1) * 2;
    record.mode = 1;
    record.timeSpan = 2.5;
    record.windowType = 2;
    record.setValueCount(bins);
    for (std::int32_t k = 0; k < bins; ++k) record.getValues()[k] = 1.0 / (1.0 + k);
}

Bytes dataSetBytes(const CAudioVizDataSpectrum& record, const char* first, const char* second) {
    CSpectrumData set;
    set.fromVizSpectrum(record, first, second, true);
    CByteBuffer out;
    CError* error = set.saveToBuffer(out);
    EXPECT_EQ(error, nullptr) << textOf(error);
    return bytesOf(out);
}

class SpectrumFilesTest : public ::testing::Test {
protected:
    std::string path(const char* name) const { return mScratch / name; }

    // The CSV file read and its data set decoded.
    CError* readCSV(const std::string& text, CSpectrumData& set) {
        putFile(path("table.csv"), text);
        CByteBuffer bytes;
        if (CError* error = readSpectrumCSVBytes(nullptr, path("table.csv").c_str(), bytes)) return error;
        return set.loadFromMemory(bytes);
    }

    qor::testing::ScratchFolder mScratch{"spectrum-files"};
};

TEST_F(SpectrumFilesTest, CSVRowsGiveLevelsAndParameters) {
    struct Case {
        const char* label;
        std::string text;
        double sampleRate;
        std::int32_t fftSize, mode;
        double timeSpan;
        std::int32_t windowType;
        const char* name;
        std::int32_t bins;
    };
    std::string withHz;
    for (int i = 0; i < 16; ++i) withHz += std::to_string(i * 100) + ";-6\n";  // the largest is 1500 Hz
    const Case cases[] = {
        {"levels only: 48000 Hz, FFT 2048", rows(16, "-6"), 48000.0, 2048, 0, 0.0, 0, "", 16},
        // The 16th value then lies at 1500 Hz: 2 x 1500 x 16 / 15.
        {"levels with frequencies", withHz, 3200.0, 2048, 0, 0.0, 0, "", 16},
        {"six-cell parameter row", rows(16, "-6") + "48000,4096,2,1.5,0,Pink noise\n", 48000.0, 4096, 2, 1.5, 0,
         "Pink noise", 16},
        {"seven cells start at the third", "Rate,Size,44100,8192,1,2.5,3\n" + rows(16, "-6"), 44100.0, 8192, 1, 2.5,
         3, "", 16},
        {"eight cells: the last is the name", rows(16, "-6") + "a;b;44100;8192;1;2.5;3;Side\n", 44100.0, 8192, 1,
         2.5, 3, "Side", 16},
        {"three cells with a third: neither kind", rows(16, "-6") + "1,2,3\n", 48000.0, 2048, 0, 0.0, 0, "", 16},
        {"four cells: too short for parameters", rows(16, "-6") + "1,2,3,4\n", 48000.0, 2048, 0, 0.0, 0, "", 16},
        {"a level that is no number is skipped", rows(16, "-6") + "loud\n1000;quiet\n", 48000.0, 2048, 0, 0.0, 0,
         "", 16},
        {"the last parameter row decides the rate", "96000,4096,2,1.5,0,First\n" + withHz + "0,1024,3,0.5,1\n",
         3200.0, 1024, 3, 0.5, 1, "First", 16},
        {"comments and quoted cells", "# levels\n" + rows(16, "\"-6\"#tail") + "\"48000\",\"512\",1,1,1\n",
         48000.0, 512, 1, 1.0, 1, "", 16},
        {"17 values", rows(17, "-6"), 48000.0, 2048, 0, 0.0, 0, "", 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CSpectrumData set;
        CError* error = readCSV(c.text, set);
        ASSERT_EQ(error, nullptr) << textOf(error);
        EXPECT_DOUBLE_EQ(set.sampleRate, c.sampleRate);
        EXPECT_EQ(set.fftSize, c.fftSize);
        EXPECT_EQ(set.mode, c.mode);
        EXPECT_DOUBLE_EQ(set.timeSpan, c.timeSpan);
        EXPECT_EQ(set.windowType, c.windowType);
        EXPECT_EQ(std::string(set.name.narrowCopy().c_str()), "");
        EXPECT_EQ(std::string(set.channelText.narrowCopy().c_str()), c.name);
        CAudioVizDataSpectrum viz;
        CString first;
        CString second;
        set.toVizSpectrum(viz, first, second);
        ASSERT_EQ(viz.getValueCount(), c.bins);
        for (std::int32_t k = 0; k < c.bins; ++k)
            EXPECT_NEAR(20.0 * std::log10(viz.getValues()[k]), -6.0, 0.5 * set.getCodeStep()) << "bin " << k;
    }
}

TEST_F(SpectrumFilesTest, LevelInTheSecondCellOrTheFirst) {
    // 0.501187 is -6 dB; -40 dB rows keep the first value apart from the others.
    CSpectrumData set;
    CError* error = readCSV("1000;-6\n" + rows(15, "20;-40"), set);
    ASSERT_EQ(error, nullptr) << textOf(error);
    EXPECT_DOUBLE_EQ(set.sampleRate, 2.0 * 1000.0 * 16 / 15) << "1000 Hz is the largest frequency";
    const double step = set.getCodeStep();
    EXPECT_EQ(set.getCode(0), set.codeOf(20.0 * std::log10(0.501187)));
    EXPECT_NEAR(set.getCode(0) * step + set.getLowestDb(), -6.0, step / 2);

    error = readCSV("-6\n" + rows(15, "-40"), set);
    ASSERT_EQ(error, nullptr) << textOf(error);
    EXPECT_DOUBLE_EQ(set.sampleRate, 48000.0) << "a single cell gives no frequency";
    EXPECT_NEAR(set.getCode(0) * step + set.getLowestDb(), -6.0, step / 2);
}

TEST_F(SpectrumFilesTest, FewerThanSixteenValuesAreTooShort) {
    for (const std::string& text : {rows(15, "-6"), rows(15, "1000;-6") + "48000,4096,2,1.5,0,Name\n", std::string()}) {
        CSpectrumData set;
        const std::string message = textOf(readCSV(text, set));
        EXPECT_NE(message.find("The CSV file is too short."), std::string::npos) << message;
    }
    CByteBuffer bytes;
    const std::string missing = textOf(readSpectrumCSVBytes(nullptr, path("none.csv").c_str(), bytes));
    EXPECT_NE(missing.find("SpectrumFiles"), std::string::npos) << "a load failure carries our location: " << missing;
}

TEST_F(SpectrumFilesTest, RatesNoStoredSpectrumTakesAreReplaced) {
    // A rate or size that the data set's reader refuses would make the file
    // unloadable; the derived rate and the default size stand in.
    for (const char* row : {"-48000,-4096,2,1,0", "1e999,0,2,1,0", "abc,x,2,1,0"}) {
        SCOPED_TRACE(row);
        CSpectrumData set;
        CError* error = readCSV(rows(16, "-6") + row + "\n", set);
        ASSERT_EQ(error, nullptr) << textOf(error);
        EXPECT_DOUBLE_EQ(set.sampleRate, 48000.0);
        EXPECT_EQ(set.fftSize, 2048);
    }
}

TEST_F(SpectrumFilesTest, ReadersStoreIntoTheRawParameter) {
    test::CRawParamScope scope;
    ASSERT_NE(scope.param(), nullptr);
    putFile(path("table.csv"), rows(16, "-6"));
    CByteBuffer expected;
    CError* error = readSpectrumCSVBytes(nullptr, path("table.csv").c_str(), expected);
    ASSERT_EQ(error, nullptr) << textOf(error);
    error = CSpectrum::readFromCSVFile(scope.root, path("table.csv").c_str(), scope.param(), 0);
    ASSERT_EQ(error, nullptr) << textOf(error);
    EXPECT_EQ(scope.stored(), bytesOf(expected));

    CAudioVizDataSpectrum record;
    fillRecord(record, 1025);
    const Bytes content = dataSetBytes(record, "Stereo", "L+R");
    putFile(path("one.aspc"), block(content));
    error = CSpectrum::readSpectrumFile(scope.root, path("one.aspc").c_str(), scope.param(), 0);
    ASSERT_EQ(error, nullptr) << textOf(error);
    EXPECT_EQ(scope.stored(), content);
}

TEST_F(SpectrumFilesTest, WrittenFileReadsBackAsTheDataSetItWasMadeOf) {
    CAudioVizDataSpectrum record;
    fillRecord(record, 2049);
    CError* error = writeSpectrumFile(nullptr, &record, "Stereo", "L+R", path("out.aspc").c_str());
    ASSERT_EQ(error, nullptr) << textOf(error);
    const Bytes content = dataSetBytes(record, "Stereo", "L+R");
    EXPECT_EQ(fileBytes(path("out.aspc")), block(content)) << "one block at the stream's compression level";
    const auto perms = std::filesystem::status(path("out.aspc")).permissions();
    EXPECT_EQ(perms & ~std::filesystem::perms(0644), std::filesystem::perms::none) << "at most rw-r--r--";

    CByteBuffer bytes;
    error = readSpectrumFileBytes(nullptr, path("out.aspc").c_str(), bytes);
    ASSERT_EQ(error, nullptr) << textOf(error);
    EXPECT_EQ(bytesOf(bytes), content);
    CSpectrumData set;
    ASSERT_EQ(set.loadFromMemory(bytes), nullptr);
    EXPECT_EQ(std::string(set.name.narrowCopy().c_str()), "Stereo");
    EXPECT_EQ(set.getBinCount(), 2049);

    // A second write replaces the file.
    fillRecord(record, 5);
    error = writeSpectrumFile(nullptr, &record, "Mono", "L", path("out.aspc").c_str());
    ASSERT_EQ(error, nullptr) << textOf(error);
    EXPECT_EQ(fileBytes(path("out.aspc")), block(dataSetBytes(record, "Mono", "L")));
}

TEST_F(SpectrumFilesTest, DamagedFilesStoreNothing) {
    CAudioVizDataSpectrum record;
    fillRecord(record, 9);
    const Bytes good = dataSetBytes(record, "Stereo", "L+R");
    Bytes noRate = good;
    for (int i = 4; i < 12; ++i) noRate[static_cast<std::size_t>(i)] = 0;  // sample rate 0.0
    Bytes truncated = block(good);
    truncated.resize(truncated.size() - 6);
    // The declared size sits in bytes 4..7; the reader looks at it before anything else of the block.
    Bytes huge = block(good);
    huge[4] = 0xFF;
    huge[5] = 0xFF;
    huge[6] = 0xFF;
    huge[7] = 0x7F;
    struct Case {
        const char* label;
        Bytes file;
        const char* message;
    };
    const Case cases[] = {
        {"content that is no data set", block(noRate), "sample rate"},
        {"content cut short", block(Bytes(good.begin(), good.begin() + 30)), "CSpectrumData"},
        {"another tag", block(good, 0x61746164), "Invalid ID"},
        {"block cut short", truncated, "SpectrumFiles"},
        {"declared size beyond any spectrum", huge, "declares 2147483647 bytes"},
        {"empty file", Bytes(), "SpectrumFiles"},
    };
    test::CRawParamScope scope;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        putFile(path("bad.aspc"), c.file);
        const std::string message =
            textOf(CSpectrum::readSpectrumFile(scope.root, path("bad.aspc").c_str(), scope.param(), 0));
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_TRUE(scope.stored().empty());
    }
    const std::string missing =
        textOf(CSpectrum::readSpectrumFile(scope.root, path("none.aspc").c_str(), scope.param(), 0));
    EXPECT_NE(missing.find("for reading"), std::string::npos) << missing;
    EXPECT_TRUE(scope.stored().empty());
}

TEST_F(SpectrumFilesTest, NothingToWriteIsAnError) {
    CAudioVizDataSpectrum empty;
    CAudioVizDataSpectrum noSize;
    fillRecord(noSize, 9);
    noSize.fftSize = 0;
    CAudioVizDataSpectrum noRate;
    fillRecord(noRate, 9);
    noRate.sampleRate = 0.0;
    const std::vector<const CAudioVizDataSpectrum*> records = {nullptr, &empty, &noSize, &noRate};
    for (const CAudioVizDataSpectrum* record : records) {
        const std::string message = textOf(writeSpectrumFile(nullptr, record, "", "", path("none.aspc").c_str()));
        EXPECT_NE(message.find("No spectrum to write."), std::string::npos) << message;
        EXPECT_FALSE(std::filesystem::exists(path("none.aspc")));
    }
    // A view without channel slots.
    CObject* view = CSpectrum::create();
    const std::string message = textOf(static_cast<CSpectrum*>(view)->writeSpectrumFile(path("view.aspc").c_str()));
    EXPECT_NE(message.find("No spectrum to write."), std::string::npos) << message;
    EXPECT_FALSE(std::filesystem::exists(path("view.aspc")));
    view->release();
}

}  // namespace
}  // namespace qor
