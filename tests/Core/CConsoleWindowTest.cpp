/*
 * Checks the console window as a bounded line store and as a log target shared by threads. One
 * test writes past the 250-line limit and reads the lines back through copyLines; the other starts
 * the window's own thread and installs it as the process-wide console, so that CConsole::print
 * from four threads ends up in it.
 */
#include "Core/CConsoleWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CStringList.h"
#include "StreamTestSupport.h"

namespace qor {
namespace {

std::vector<std::string> linesOf(const CConsoleWindow& console) {
    CStringList lines;
    console.copyLines(lines);
    std::vector<std::string> out;
    for (const CString* line : lines) out.emplace_back(line->c_str());
    return out;
}

TEST(CConsoleWindow, KeepsTheLast250Lines) {
    CConsoleWindow console;
    for (int i = 1; i <= 250; ++i) console.write(("line " + std::to_string(i)).c_str());
    ASSERT_EQ(console.lineCount(), 250);
    EXPECT_EQ(linesOf(console).front(), "line 1");
    console.write("line 251");
    const auto lines = linesOf(console);
    ASSERT_EQ(lines.size(), 250u);
    EXPECT_EQ(lines.front(), "line 2") << "the oldest line goes first";
    EXPECT_EQ(lines.back(), "line 251");
    console.clear();
    EXPECT_EQ(console.lineCount(), 0);
}

TEST(CConsoleWindow, TakesTheLogFromManyThreadsWhileItsThreadRuns) {
    CConsoleWindow* console = new CConsoleWindow();
    EXPECT_EQ(std::string(console->getName().c_str()), "console");
    ASSERT_EQ(test::takeAll(console->runThread()), "");
    CConsole* previous = CConsole::installed();
    CConsole::install(console);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([t] {
            // Four threads print 200 lines each, 800 in all, so the store overflows. Each line has
            // two characters, such as "t3"; a torn or merged one would show in its length.
            const char text[3] = {'t', static_cast<char>('0' + t), 0};
            for (int i = 0; i < 200; ++i) CConsole::print(text, true);
        });
    for (auto& w : writers) w.join();
    // The old console goes back before the delete, so print cannot reach a destroyed window.
    CConsole::install(previous);
    EXPECT_EQ(console->lineCount(), 250);
    for (const std::string& line : linesOf(*console)) EXPECT_EQ(line.size(), 2u);
    delete console;  // stops and joins the thread first
}

}  // namespace
}  // namespace qor
