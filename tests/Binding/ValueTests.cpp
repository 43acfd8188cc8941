#include "Binding/ValueAccess.h"
#include "host/Wire.h"
#include "support/FloorTest.h"

#include <optional>

using namespace Nerovast;
using namespace Nerovast::UI;
using namespace Testing;
namespace Wire = StandIn::Wire;

namespace
{

struct Values : FloorTest
{
    /// Keeps the bytes against a guard page, so that reading past them ends the test.
    Value Receive(const Wire::Value& value)
    {
        const auto& bytes = received.emplace_back(value.bytes.begin(), value.bytes.end());
        return UI::Detail::ValueAccess::MakeValue(Blob::Item::At(bytes));
    }

    std::list<Vector<uint8_t>> received;
};

} // namespace

TEST_F(Values, EachTypeHasItsGetter)
{
    const Array values = Receive(Wire::Array({true, -7, 4000000000u, 2.5, Wire::Byte(-3), Wire::UByte(200),
                                              Wire::Array({1, 2}), Wire::Object({"a", 1}), Wire::Null()}))
                             .ToArrayChecked();
    EXPECT_TRUE(values[0].ToBooleanChecked());
    EXPECT_EQ(values[1].ToIntegerChecked(), -7);
    EXPECT_EQ(values[2].ToUIntegerChecked(), 4000000000u);
    EXPECT_EQ(values[3].ToNumberChecked(), 2.5);
    EXPECT_EQ(values[4].ToByteChecked(), -3);
    EXPECT_EQ(values[5].ToUByteChecked(), 200);
    EXPECT_EQ(Array(values)[6].ToArray()[1].ToInteger(), 2);
    EXPECT_EQ(values[7].ToObjectChecked()["a"].ToInteger(), 1);
    EXPECT_EQ(values[8].GetType(), ValueType::Null);
    EXPECT_EQ(values.GetSize(), 9u);
}

TEST_F(Values, TextIsComparedWholeAndCopiedWithATerminator)
{
    const Value text = Receive("12345678");
    EXPECT_TRUE(text == "12345678");
    EXPECT_FALSE(text == "1234567" || text == "123456789" || Receive(0) == "");

    char buffer[9] = "........";
    EXPECT_FALSE(text.ToString(buffer, 0));
    EXPECT_STREQ(buffer, "........");
    EXPECT_FALSE(text.ToString(buffer, 8));
    EXPECT_STREQ(buffer, "1234567");
    EXPECT_TRUE(text.ToStringChecked(buffer, 9));
    EXPECT_STREQ(buffer, "12345678");
    EXPECT_TRUE(Value().ToString(buffer, 9));
    EXPECT_STREQ(buffer, "");
}

TEST_F(Values, ACheckedGetterReportsAnotherType)
{
    const Value number = Receive(-1);
    const char* data = "kept";
    size_t length = 4;
    EXPECT_EQ(number.ToUIntegerChecked(), 0u);
    EXPECT_EQ(number.ToByteChecked(), 0);
    EXPECT_FALSE(number.ToBooleanChecked());
    EXPECT_EQ(Receive(Wire::Object({"a", 1})).ToArrayChecked().GetSize(), 0u);
    Value().ToCharBufferChecked(data, length);
    EXPECT_EQ(std::string_view(data, length), "kept");

    const std::string start = "A Assert failure: Value is not of expected type expected type ";
    EXPECT_THAT(log.Take(),
                ElementsAre(start + "UInteger,  got type Integer", start + "Unknown,  got type Integer",
                            start + "Boolean, got type Integer", start + "Array, got type Object",
                            start + "String, got type Null"));
}

TEST_F(Values, AnObjectIsSearchedByStringKeysAndWalkedInOrder)
{
    const Object object = Receive(Wire::Object({"b", 1, 5, 2, "a", 3, "b", 4})).ToObject();
    EXPECT_EQ(object["b"].ToInteger(), 1);
    EXPECT_EQ(Object(object)["b"].ToInteger(), 1);
    EXPECT_EQ(object[""].GetType(), ValueType::Null);
    EXPECT_EQ(object.GetSize(), 4u);

    std::vector<int> values;
    for (const Value& value : object)
        values.push_back(value.ToInteger());
    EXPECT_THAT(values, ElementsAre(1, 2, 3, 4));
    EXPECT_EQ((++object.begin()).Key().ToInteger(), 5);

    const Object none = Value().ToObject();
    EXPECT_TRUE(none.begin() == none.end());
}

TEST_F(Values, WhatIsMalformedHasNoData)
{
    const Wire::Value damaged[] = {
        Wire::Words({5, 9, 0}), Wire::Words({5, UINT64_MAX}),        Wire::Words({9, 1ull << 63}),
        Wire::Words({6, 8, 1}), Wire::Words({7, UINT64_MAX - 7, 1}), Wire::Words({4}),
    };
    for (const Wire::Value& last : damaged)
    {
        const Array array = Receive(Wire::Array({1, last}, UINT64_MAX)).ToArray();
        EXPECT_EQ(array.GetSize(), 1u);
        EXPECT_EQ(array[1].GetType(), ValueType::Null);

        const Object object = Receive(Wire::Object({"a", 1, "b", last})).ToObject();
        EXPECT_EQ(object["b"].GetType(), ValueType::Null);
        EXPECT_EQ(object.GetSize(), 1u);
        EXPECT_TRUE(++object.begin() == object.end());
    }
    EXPECT_LT(allocator.GetStatistics().largestRequest, 4096u);

    const Value huge = Receive(0x7FFFFFFF);
    EXPECT_EQ(huge.ToArray().GetSize() + huge.ToObject().GetSize(), 0u);
    char text[4];
    EXPECT_TRUE(huge.ToString(text, 4));
}

TEST_F(Values, NestingOfAnyDepthCostsNoStack)
{
    constexpr uint64_t Depth = 100'000;
    Wire::Value nested;
    for (uint64_t level = Depth; level > 0; --level)
        nested.bytes += Wire::Words({6, 24 * level + 8, 1}).bytes;
    nested.bytes += Wire::Value(42).bytes;

    // Without memory for offset tables, which must lose nothing either.
    Value value = Receive(nested);
    allocator.RefuseAll();
    for (uint64_t level = 0; level < Depth; ++level)
        value = value.ToArray()[0];
    EXPECT_EQ(value.ToIntegerChecked(), 42);
}

TEST_F(Values, ArgumentsShareOneTableAndAMessageInsideAnotherHasItsOwn)
{
    const auto sequence = [&](const Wire::Values& elements) {
        return UI::Detail::ValueAccess::GetItem(Receive(Wire::Array(elements))).GetSequence();
    };
    ArgumentTable table;
    std::optional<Array> kept;
    {
        const LentArguments first(table, sequence({1, "two", 3}));
        EXPECT_EQ(allocator.GetStatistics().lastTag, "EventArgumentsImpl:314");
        kept.emplace(first.Get());
        {
            const LentArguments inner(table, sequence({4, 5}));
            EXPECT_EQ(inner.Get()[1].ToIntegerChecked(), 5);
        }
        EXPECT_TRUE(first.Get()[1] == "two");
        EXPECT_EQ(first.Get()[2].ToIntegerChecked(), 3);
        EXPECT_EQ(first.Get().GetSize(), 3u);
    }

    const Blob::Array shorter = sequence({6, 7}), asLong = sequence({8, 9, 10});
    const size_t before = allocator.GetStatistics().requests;
    for (const Blob::Array& warm : {shorter, asLong})
    {
        const LentArguments arguments(table, warm);
        EXPECT_EQ(arguments.Get()[warm.count - 1].ToIntegerChecked(), 3 * int(warm.count) + 1);
    }
    EXPECT_EQ(allocator.GetStatistics().requests, before);
    EXPECT_EQ((*kept)[2].ToIntegerChecked(), 3);

    // Without memory for a larger table the elements are walked, and none is lost.
    const Blob::Array longer = sequence({11, 12, 13, 14});
    allocator.RefuseAll();
    const LentArguments starved(table, longer);
    EXPECT_EQ(starved.Get()[3].ToIntegerChecked(), 14);
}
