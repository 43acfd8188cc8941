#include "Libraries/Foundation/Process.h"
#include "support/FloorTest.h"

#include <thread>

using namespace Nerovast;
using namespace Testing;

namespace
{

class Kernel : public FloorTest
{
protected:
    ProcessHandles Start(std::wstring commandLine, bool useJob)
    {
        return StartProcess(GetBinaryFolder().c_str(), commandLine.data(), useJob, complaints);
    }

    const std::string name = UniqueName();
    std::wostringstream complaints;
};

} // namespace

TEST_F(Kernel, AnEventIsOpenedByName)
{
    NamedEvent event;
    EXPECT_FALSE(event.Open(name.c_str()));
    EXPECT_EQ(event.Wait(), WaitResult::NotSignalled);

    const UniqueHandle made(CreateEventA(nullptr, FALSE, FALSE, name.c_str()));
    ASSERT_TRUE(event.Open(name.c_str()));
    EXPECT_EQ(event.TryWait(), WaitResult::NotSignalled);
    event.Set();
    EXPECT_TRUE(WaitFor(made.get()));
    SetEvent(made.get());
    EXPECT_EQ(event.Wait(), WaitResult::Signalled);
}

TEST_F(Kernel, OfManyEventsThePollTakesTheFirstThatIsSetAndLeavesTheOthersSet)
{
    std::vector<UniqueHandle> events;
    std::vector<HANDLE> handles;
    for (int i = 0; i < MAXIMUM_WAIT_OBJECTS; ++i)
        handles.push_back(events.emplace_back(CreateEventA(nullptr, FALSE, FALSE, nullptr)).get());
    for (const size_t set : {63, 2, 1})
        SetEvent(handles[set]);
    std::vector<std::optional<size_t>> taken;
    for (int i = 0; i < 4; ++i)
        taken.push_back(TakeFirstSet(handles));
    EXPECT_THAT(taken, ElementsAre(1, 2, 63, 64));

    // A poll that fails takes nothing.
    SetEvent(handles[10]);
    handles[5] = nullptr;
    EXPECT_EQ(TakeFirstSet(handles), std::nullopt);
    handles[5] = events[5].get();
    EXPECT_EQ(TakeFirstSet(handles), 10u);
}

TEST_F(Kernel, ASemaphoreIsSharedByName)
{
    Semaphore semaphore;
    EXPECT_EQ(semaphore.Release(), Semaphore::ReleaseResult::Failure);

    const UniqueHandle peer(CreateSemaphoreA(nullptr, 0, 10, name.c_str()));
    ASSERT_TRUE(semaphore.Create(name.c_str(), 0));
    EXPECT_EQ(semaphore.Release(), Semaphore::ReleaseResult::Success);
    EXPECT_TRUE(WaitFor(peer.get()));
}

TEST_F(Kernel, ALockIsReentrantAndKnowsItsHolder)
{
    CriticalSection section;
    EXPECT_FALSE(section.IsHeldByThisThread());
    const ScopedLock outer(section);
    const ScopedLock inner(section);
    EXPECT_TRUE(section.IsHeldByThisThread());
    std::thread([&] { EXPECT_FALSE(section.IsHeldByThisThread()); }).join();
}

TEST_F(Kernel, ClosingTheJobEndsTheChild)
{
    ProcessHandles child = Start(L"IdleChild.exe", true);
    ASSERT_TRUE(child.IsRunning());
    const UniqueHandle watch(OpenProcess(SYNCHRONIZE, FALSE, GetProcessId(child.process.get())));

    EXPECT_FALSE(child.WaitAndClose(0));
    EXPECT_TRUE(WaitFor(watch.get()));
    EXPECT_FALSE(child.IsRunning());
    EXPECT_TRUE(child.WaitAndClose(0));
    EXPECT_EQ(complaints.str(), L"");
}

TEST_F(Kernel, WithoutAJobTheChildIsOnItsOwn)
{
    ProcessHandles child = Start(L"IdleChild.exe", false);
    EXPECT_EQ(child.job, nullptr);
    EXPECT_TRUE(TerminateProcess(child.process.get(), 0));
    EXPECT_TRUE(child.WaitAndClose(DeadlineMs));
}

TEST_F(Kernel, AGameInsideAJobStillStartsItsChild)
{
    const UniqueHandle launchersJob(CreateJobObjectA(nullptr, nullptr));
    ASSERT_TRUE(AssignProcessToJobObject(launchersJob.get(), GetCurrentProcess()));

    EXPECT_TRUE(Start(L"IdleChild.exe", true).IsRunning());
    EXPECT_EQ(complaints.str(),
              L"Unable to create process using the CREATE_BREAKAWAY_FROM_JOB flag, trying without it.");
}

TEST_F(Kernel, AMissingExecutableIsReportedWithItsCommandLine)
{
    const ProcessHandles child = Start(L"Missing.exe --x", true);
    EXPECT_FALSE(child.process || child.job);
    EXPECT_EQ(complaints.str(), L"Starting process \"Missing.exe --x\" failed with error code 2");
}

TEST_F(Kernel, WineIsDetected)
{
    EXPECT_TRUE(IsRunningUnderWine());
    EXPECT_THAT(log.Take(), ElementsAre(ContainsRegex("^I Nerovast UI is running under Wine \\d")));
}
