#include "Libraries/Foundation/DefaultLogHandler.h"
#include "support/FloorTest.h"

#include <iostream>
#include <regex>
#include <thread>

using namespace Nerovast;
using namespace Testing;
using namespace std::string_literals;
using Logging::Logger;
using Logging::Severity;
namespace fs = std::filesystem;

namespace
{

size_t heapAllocations = 0;

class LogFile : public FloorTest
{
protected:
    ~LogFile() override { std::cerr.rdbuf(m_realErrors); }

    ScratchFolder scratch;
    std::ostringstream errors;

private:
    std::streambuf* m_realErrors = std::cerr.rdbuf(errors.rdbuf());
};

} // namespace

void* operator new(size_t size)
{
    ++heapAllocations;
    return std::malloc(size);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }

using Log = FloorTest;

TEST_F(Log, WritesEachKindOfPiece)
{
    NEROVAST_LOG(Info, "a", 'b', -1, ' ', 4000000000u, ' ', true, ' ', 0.1234567f, ' ', 1e21, "x\0y"s);
    NEROVAST_LOG(Info, L"\u00e9\U0001F600", static_cast<const char*>(nullptr), L"\xD800 alone", " and on");

    EXPECT_THAT(log.Take(),
                ElementsAre("I ab-1 4000000000 1 0.123457 1e+21x\0y"s,
                            "I \xC3\xA9\xF0\x9F\x98\x80<unable convert to message to utf8> and on"));
}

TEST_F(Log, CutsAMessageAt1023Characters)
{
    for (const size_t size : {2000, 1022, 1023, 1024, 0})
    {
        NEROVAST_LOG(Info, std::string(size / 2, 'x'), std::string(size - size / 2, 'x'));
        EXPECT_THAT(log.Take(), ElementsAre("I " + std::string(std::min<size_t>(size, 1023), 'x')));
    }
}

TEST_F(Log, AFilteredStatementEvaluatesNothingButAnAssertionStillReachesTheHandler)
{
    int evaluated = 0;
    Logger::Initialize(Severity::Error, &log, false);
    NEROVAST_LOG(Warning, ++evaluated);
    NEROVAST_LOG(Error, ++evaluated);
    EXPECT_FALSE(ReportAssertion("quiet", 1));

    Logger::Initialize(Severity::AssertFailure, &log, false);
    ReportAssertion("loud", 1, ' ', 2);
    ReportAssertion("bare");

    EXPECT_THAT(log.Take(), ElementsAre("E 1", "A Assert failure: loud 1 2", "A Assert failure: bare "));
    EXPECT_THAT(log.TakeAssertions(), ElementsAre("quiet", "loud", "bare"));
}

TEST_F(Log, WithoutALoggerNothingHappens)
{
    allocator.RefuseAll();
    Logger::Initialize(Severity::Trace, &log, false);
    ASSERT_EQ(Logging::GetLogger(), nullptr);

    NEROVAST_LOG(Error, "lost");
    Logging::Log(Severity(INT32_MAX), "lost");
    EXPECT_FALSE(ReportAssertion("lost"));
    EXPECT_THAT(log.Take(), IsEmpty());
    EXPECT_THAT(log.TakeAssertions(), IsEmpty());
}

TEST_F(Log, AStatementAllocatesNothing)
{
    struct Counter : Logging::ILogHandler
    {
        void WriteLog(Severity, const char*, size_t) override { ++lines; }
        void Assert(const char*) override {}
        int lines = 0;
    } counter;
    Logger::Initialize(Severity::Trace, &counter, false);

    allocator.RefuseAll();
    const size_t before = heapAllocations;
    NEROVAST_LOG(Info, "a text too long for any small-string buffer ", 42, ' ', 0.5);
    EXPECT_EQ(heapAllocations, before);
    EXPECT_EQ(allocator.GetStatistics().refusals, 0u);
    EXPECT_EQ(counter.lines, 1);
}

TEST_F(Log, MoreThreadsThanStreamsNeverMixTheirLines)
{
    constexpr int Rounds = 2000;
    std::map<std::string, int> expected, seen;
    {
        std::vector<std::jthread> threads;
        for (const char letter : {'a', 'b', 'c', 'd'})
        {
            expected["I " + std::string(4, letter)] = Rounds;
            threads.emplace_back([letter] {
                for (int i = 0; i < Rounds; ++i)
                    NEROVAST_LOG(Info, letter, letter, letter, letter);
            });
        }
    }
    for (const std::string& line : log.Take())
        ++seen[line];
    EXPECT_EQ(seen, expected);
}

TEST_F(LogFile, StartsAfreshInTheWorkingDirectoryAndEchoesEachLine)
{
    WriteWholeFile("Nerovast_UI.log", "last run\n");
    const UI::LoggingScope scope(Severity::Info, nullptr);
    NEROVAST_LOG(Info, "hello");
    Logging::Log(Severity(9), "from the host");
    ReportAssertion("check", 7);

    const std::string start = std::to_string(GetCurrentThreadId()) + R"( [0-2]\d:[0-5]\d:[0-5]\d\.\d{6} )";
    const std::regex lines(start + "I \\| hello\n" + start + "\\? \\| from the host\n" + start +
                           "A \\| Assert failure: check 7\n");
    EXPECT_TRUE(std::regex_match(errors.str(), lines)) << errors.str();
    EXPECT_EQ(ReadWholeFile("Nerovast_UI.log"), errors.str() + "ASSERT: check\n");
}

TEST_F(LogFile, FallsBackToTheUsersFolderAndThenToTheEchoAlone)
{
    EXPECT_THAT(UI::GetWritableLogFolder().string(), EndsWith("\\AppData\\Local\\Halvarde\\NerovastUI"));

    fs::create_directory("blocked.log");
    UI::UISystemDefaultLogHandler("blocked.log", "user/new", false).Assert("here");
    EXPECT_EQ(ReadWholeFile("user/new/blocked.log"), "ASSERT: here\n");
    EXPECT_EQ(errors.str(), "");

    UI::UISystemDefaultLogHandler("blocked.log", "", false).Assert("nowhere");
    UI::UISystemDefaultLogHandler("blocked.log", ".", true).WriteLog(Severity::Error, "echo", 5);
    EXPECT_THAT(errors.str(), StartsWith("Unable to create writable folder for log file!\n"
                                         "Unable to create log file in supposedly writable folder!\n"));
    EXPECT_THAT(errors.str(), EndsWith(" E | echo\n"));
}
