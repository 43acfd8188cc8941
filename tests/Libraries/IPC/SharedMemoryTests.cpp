/*
 * Checks named shared memory and its mapped views against the system: how long a name lives, what
 * is logged when a request is refused, and that a failed remap changes nothing. Each test works
 * under a unique name, so leftovers of one cannot affect another.
 */
#include "Libraries/IPC/SharedMemory.h"
#include "support/FloorTest.h"

using namespace Nerovast;
using namespace Testing;
using enum SharedMemoryMode;

namespace
{

struct NamedMemory : FloorTest
{
    const std::string text = UniqueName();
    const char* name = text.c_str();
};

} // namespace

TEST_F(NamedMemory, IsSharedByNameAndLivesAsLongAsItsLastHolder)
{
    {
        SharedMemoryPtr memory = SharedMemory::Create(CreateOnly, name, ReadWrite, 100'000);
        EXPECT_STREQ(memory.GetName(), name);
        MappedRegion::Create(memory, ReadWrite, 0, 100'000).GetAddress()[70'001] = 42;

        // This object is the only holder, so the new handle must be opened before the old one is
        // closed, or the name would vanish in between.
        memory.ResetOpen(OpenOnly, name, ReadOnly);
        // Windows maps only from multiples of 64 KiB, so the view starts at 65,536 and the address
        // returned lies 4,465 bytes into it.
        EXPECT_EQ(*MappedRegion::Create(memory, ReadOnly, 70'001, 1).GetAddress(), 42);

        // The size of 16 is ignored because the name exists: mapping length 0, the whole segment,
        // still reaches byte 70,001.
        memory.ResetCreate(OpenOrCreate, name, ReadWrite, 16);
        EXPECT_EQ(MappedRegion::Create(memory, ReadOnly, 0, 0).GetAddress()[70'001], 42);
        EXPECT_TRUE(SharedMemory::Create(OpenOnly, name, ReadOnly, 16).HasName());
    }
    EXPECT_FALSE(MemoryExists(name));
}

TEST_F(NamedMemory, EachRefusalIsLoggedAndLeavesAnEmptyObject)
{
    EXPECT_TRUE(SharedMemory::Create(OpenOrCreate, name, ReadOnly, 16).IsEmpty());
    EXPECT_FALSE(SharedMemory::Open(OpenOnly, name, ReadOnly).HasName());
    EXPECT_FALSE(SharedMemory::Open(OpenOrCreate, name, ReadWrite).HasName());
    // An empty object gives a null address and adds no line to the log.
    EXPECT_EQ(MappedRegion::Create({}, ReadOnly, 0, 16).GetAddress(), nullptr);

    // Held in a variable so that the name is still taken when the next creation tries it.
    const SharedMemoryPtr first = SharedMemory::Create(CreateOnly, name, ReadWrite, 16);
    EXPECT_FALSE(SharedMemory::Create(CreateOnly, name, ReadWrite, 16).HasName());

    EXPECT_THAT(
        log.Take(),
        ElementsAre(
            "E Cannot create read-only shared memory segment with specified size",
            StartsWith("E Could not create shared memory with mode 1 key " + text + " flags 0 error "),
            "A Assert failure: Trying to create shared memory without specified size - key:  " + text,
            StartsWith("E Could not create shared memory key " + text + " flags 1 size 16 error ")));
}

TEST_F(NamedMemory, AFailedRemapKeepsTheOldView)
{
    MappedMemory mapped;
    uint8_t* address = mapped.Create(CreateOnly, name, 16);
    ASSERT_NE(address, nullptr);

    // 1 MiB is far beyond the page that backs 16 bytes, so mapping fails. The old view may be
    // released only after a new one exists.
    EXPECT_FALSE(mapped.region.Remap(mapped.memory, ReadWrite, 1 << 20));
    EXPECT_EQ(mapped.region.GetAddress(), address);
    EXPECT_FALSE(IsBadWritePtr(address, 16));
    EXPECT_THAT(log.Take(), ElementsAre(StartsWith("E Could not map shared memory with access 1 error ")));
}
