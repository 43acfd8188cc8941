#include "support/FloorTest.h"

#include <gtest/gtest-spi.h>

using namespace Nerovast;
using namespace Testing;

using Memory = FloorTest;

TEST_F(Memory, EveryBlockCarriesItsOrigin)
{
    const auto object = Make<int>({"Somewhere", 12}, 5);
    EXPECT_EQ(allocator.GetStatistics().lastTag, "Somewhere:12");

    const WString text(100, L'x');
    EXPECT_EQ(allocator.GetStatistics().lastTag,
              "Nerovast::MemoryManagement::STLAllocator<wchar_t>::allocate:137");
}

TEST_F(Memory, ARefusalRunsNoConstructorAndNeverReachesAContainer)
{
    struct Unborn
    {
        Unborn() { ADD_FAILURE(); }
    };

    allocator.RefuseAll();
    EXPECT_EQ(TryMake<Unborn>(NEROVAST_TAG("Test")), nullptr);
    EXPECT_THROW(Make<Unborn>(NEROVAST_TAG("Test")), std::bad_alloc);
    EXPECT_THROW(Vector<int>(1), std::bad_alloc);
}

TEST_F(Memory, BlocksGoBackAfterAFailedConstructorAndThroughASecondBase)
{
    struct First
    {
        virtual ~First() = default;
    };
    struct Second
    {
        virtual ~Second() = default;
    };
    struct Both : First, Second
    {
        explicit Both(bool fail) { fail ? throw 1 : 0; }
    };

    const size_t before = allocator.GetStatistics().liveBlocks;
    EXPECT_THROW(Make<Both>(NEROVAST_TAG("Test"), true), int);
    Owned<Second>(Make<Both>(NEROVAST_TAG("Test"), false)).reset();
    EXPECT_EQ(allocator.GetStatistics().liveBlocks, before);
}

TEST_F(Memory, TheGamesAllocatorSeesNeitherNullNorPlainNewNorAnythingOnceReplaced)
{
    MemoryManagement::Deallocate(nullptr, {});
    EXPECT_EQ(CountAllocations([] { EXPECT_EQ(std::string(100, 'x').size(), 100u); }), 0u);

    MemoryManagement::RestoreDefaultAllocator();
    EXPECT_EQ(CountAllocations([] { EXPECT_EQ(*Make<int>(NEROVAST_TAG("Test"), 7), 7); }), 0u);
    MemoryManagement::InstallAllocator(allocator);
}

TEST(TheCheckingAllocator, CatchesMisuse)
{
    EXPECT_NONFATAL_FAILURE(CheckingAllocator().Allocate(3, "Here", 1), "leaked 3 bytes from Here:1");

    static CheckingAllocator allocator;
    static auto* block = static_cast<char*>(allocator.Allocate(13, "Here", 2));
    EXPECT_TRUE(IsBadReadPtr(block + 16, 1));

    block[13] = 0;
    EXPECT_NONFATAL_FAILURE(allocator.Deallocate(block), "written past the end");
    EXPECT_TRUE(IsBadReadPtr(block, 1));
    EXPECT_FATAL_FAILURE(allocator.Deallocate(block), "freed twice");
}
