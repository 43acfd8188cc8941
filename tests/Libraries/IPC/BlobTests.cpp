#include "Libraries/IPC/BlobReader.h"
#include "Libraries/IPC/BlobWriter.h"
#include "host/Wire.h"
#include "support/FloorTest.h"

using namespace Nerovast::Blob;
using namespace Testing;
namespace Wire = StandIn::Wire;

namespace
{

Bytes AsBytes(const std::string& text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

struct Blobs : FloorTest
{
    /// What was written since the last call.
    std::string Written()
    {
        const size_t start = std::exchange(taken, buffer.GetUsed());
        return storage.substr(start, taken - start);
    }

    std::string storage = std::string(256, '\0');
    size_t taken = 0;
    bool full = false;
    BlobBuffer buffer{storage.data(), storage.size(),
                      [this](uint64_t extra) { return full ? nullptr : storage.append(extra, '\0').data(); }};
};

} // namespace

TEST_F(Blobs, ValuesAreWrittenAsTheHostExpects)
{
    WriteNull(buffer);
    WriteAll(buffer, true, -1, 0xFFFFFFFFu);
    EXPECT_EQ(Written(), Hex("0000000000000000 0000000000000000 0100000000000000 0100000000000000"
                             "0200000000000000 FFFFFFFFFFFFFFFF 0300000000000000 FFFFFFFF00000000"));
    WriteFloat(1.5f, buffer);
    WriteByte(-2, buffer);
    WriteUByte(0xFE, buffer);
    EXPECT_EQ(Written(), Hex("0400000000000000 000000000000F83F 0A00000000000000 FEFFFFFFFFFFFFFF"
                             "0B00000000000000 FE00000000000000"));
    WriteAll(buffer, "abc", L"", L"\u20AC");
    EXPECT_EQ(Written(),
              Hex("0500000000000000 0300000000000000 6162630DF0AD0B0D 0900000000000000 0000000000000000"
                  "0900000000000000 0100000000000000 AC200DF0AD0B0DF0"));

    SequenceWriter object(&buffer);
    object.BeginUnknownCount(Tag::Object);
    WriteAll(buffer, 1, std::array{2});
    object.SetCount(1);
    object.End();
    EXPECT_EQ(Written(),
              Hex("0700000000000000 4800000000000000 0100000000000000 0200000000000000 0100000000000000"
                  "0600000000000000 2000000000000000 0100000000000000 0200000000000000 0200000000000000"));
}

TEST_F(Blobs, ABufferAtLeastDoubles)
{
    const std::string filler(2000, 'x');
    buffer.Append(filler.data(), 248);
    buffer.Append(filler.data(), 16);
    EXPECT_EQ(storage.size(), 512u);
    buffer.Append(filler.data(), 2000);
    EXPECT_EQ(storage.size(), 2264u);
}

TEST_F(Blobs, AFailedGrowthIsFinal)
{
    buffer.AppendWord(7);
    full = true;
    buffer.Append(std::string(300, 'x').data(), 300);
    full = false;
    buffer.Append(std::string(3000, 'x').data(), 3000);
    buffer.AppendWord(8);
    buffer.WriteAt(9, 0);

    EXPECT_EQ(Written(), Hex("0700000000000000"));
    EXPECT_EQ(log.Take(), Lines(4, "E Not enough memory for IPC! Losing IPC events!"));
}

TEST_F(Blobs, TheReaderStepsIntoArraysAndReadsTextInPlace)
{
    const std::string stream =
        Wire::Join({Wire::Array({Wire::Words({1, 1ull << 40}), -5}), Wire::UByte(200), "abc", L"de", ""})
            .bytes;
    BlobReader in(AsBytes(stream));
    uint64_t count = 0;
    bool flag = false;
    int32_t number = 0;
    uint8_t byte = 0;
    std::string_view text, last = "none";
    Bytes units;
    ASSERT_TRUE(in.ReadArrayHeader(count) && in.ReadBoolean(flag) && in.ReadInteger(number) &&
                in.ReadUByte(byte) && in.ReadString(text) && in.ReadWideString(units) && in.ReadString(last));

    EXPECT_EQ(std::tuple(count, flag, number, byte, text), std::tuple(2u, true, -5, 200, "abc"));
    EXPECT_EQ(text.data(), stream.data() + 88);
    EXPECT_THAT(units, ElementsAre('d', 0, 'e', 0));
    // An empty text that ends the stream lies at its very end.
    EXPECT_EQ(last.data(), stream.data() + stream.size());
    EXPECT_TRUE(last.empty());
}

TEST_F(Blobs, AFailedReadIsReportedAndChangesNothing)
{
    using Read = bool (*)(BlobReader&);
    static uint32_t number = 77;
    static uint64_t count = 77;
    static std::string_view text = "kept";
    static Bytes units;
    const Read readNumber = [](BlobReader& in) { return in.ReadUInteger(number); };
    const Read readText = [](BlobReader& in) { return in.ReadString(text); };
    const Read readWide = [](BlobReader& in) { return in.ReadWideString(units); };
    const Read readArray = [](BlobReader& in) { return in.ReadArrayHeader(count); };
    const auto wrong = [](const std::string& check, const std::string& type) {
        return "blob value is not " + check + " expected value of type " + type + ", but got value of type 2";
    };
    const auto shortBy = [](uint64_t size) {
        return "end of blob stream reached prematurely could not read " + std::to_string(size) +
               " more bytes from stream";
    };

    const std::tuple<Wire::Value, Read, std::string> cases[] = {
        {5, readNumber, wrong("of expected type", "3")},
        {5, readText, wrong("string", "string")},
        {5, readWide, wrong("a wide string", "wide string")},
        {5, readArray, wrong("array", "array")},
        {Wire::Words({3}), readNumber, shortBy(16)},
        {Wire::Words({5, 9, 0}), readText, shortBy(24)},
        {Wire::Words({5, UINT64_MAX - 7, 0}), readText, shortBy(UINT64_MAX)},
        {Wire::Words({9, 1ull << 63, 0}), readWide, shortBy(UINT64_MAX)},
        {Wire::Words({6, 17, 0}), readArray, shortBy(17)},
        {Wire::Words({6, 0}), readArray, shortBy(0)},
        {Wire::Words({6, UINT64_MAX - 7, 0}), readArray, shortBy(UINT64_MAX - 7)},
    };
    for (const auto& [value, read, report] : cases)
    {
        BlobReader in(AsBytes(value.bytes));
        EXPECT_FALSE(read(in) || read(in));
        EXPECT_EQ(log.Take(), Lines(2, "A Assert failure: " + report));
    }
    EXPECT_EQ(std::tuple(number, count, text, units.size()), std::tuple(77u, 77u, "kept", 0u));
}

TEST_F(Blobs, AWalkStepsOverUnknownTagsAndEndsAtAMalformedValue)
{
    const std::string stream =
        Wire::Join({Wire::Words({8, 0}), Wire::Words({99}), Wire::Array({1, 2}), Wire::Words({5, 100}), 3})
            .bytes;
    std::vector<size_t> sizes;
    for (BlobIterator value(AsBytes(stream)); value; value.Next())
        sizes.push_back(value.Get().GetBytes().size());

    EXPECT_THAT(sizes, ElementsAre(16, 8, 56));
    EXPECT_THAT(
        log.Take(),
        ElementsAre("A Assert failure: blob value of unknown type the blob value has unknown type 99"));
}
