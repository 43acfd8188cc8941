/*
 * Checks ViewBinder in both directions against messages built independently with Wire. Outgoing
 * events are bound through the binder and compared with what TakeSent returns; incoming values are
 * encoded, parsed again and dispatched to a handler, which reads them through its ArgumentsBinder.
 * The fixture's binder, registry, log and story live for a whole test, so leftovers of one step
 * reach the next unless they are taken or cleared. The last test stands apart and checks only the
 * order of handler names.
 */
#include "Binding/ViewBinder.h"
#include "support/RPCTest.h"
#include "support/Script.h"

#include <cmath>

using namespace Nerovast;
using namespace Nerovast::UI;
using namespace Testing;

namespace
{

struct Named
{
    int id = 0;
};

/// Two bases, the second at an offset, and a member of another registered type.
struct Unit : Named, Point
{
    static constexpr const char* name = "Unit";

    void Describe(Binder* binder)
    {
        // Members of Named must be bound to the address of the Named part, which is what the
        // registration returns as its object. Point adds its own members in its Describe, and the
        // casts shift the pointer to the right base. The order of these steps is the order of the
        // properties in UnitValue.
        binder->AddProperty(binder->RegisterType("Named", static_cast<Named*>(this)).object,
                            Member("id", &Named::id));
        binder->RegisterType("Point", static_cast<Point*>(this));
        Point::Describe(binder);
        binder->AddProperty(this, Member("goal", &Unit::goal));
    }

    Point goal;
};

// Only the id varies, so two units can be told apart while the base and the nested member keep
// fixed, distinct numbers. The type's name travels as an ordinary first property and is counted as
// one, which makes five here.
Wire::Value UnitValue(int id)
{
    return Wire::Object({"__Type", "Unit", "id", id, "x", 2, "y", 3, "goal",
                         Wire::Object({"__Type", "Point", "x", 4, "y", 5})});
}

// The count covers the event's own arguments and leaves out the view and the name: an event with
// two arguments carries four values but says 2. Joining the arguments into one Value does not
// disturb this, because the count is passed explicitly.
Message Event(const char* name, const Wire::Values& arguments = {})
{
    return Message(36, {7u, name, Wire::Join(arguments)}, arguments.size());
}

// Errors travel as an array of objects, even a single one. The call's id is a double on the wire,
// and 0 stands for an event.
Message ErrorEvent(double callId, int code, const std::string& text)
{
    return Event("_OnError", {callId, Wire::Array({Wire::Object({"first", code, "second", text})})});
}

// Gives each test a binder for view 7 and the means to feed it messages and to record what its
// handlers do.
struct Binding : RPCTest
{
    /// Dispatches a call, or an event when the id is 0. The message is unreadable afterwards.
    bool Dispatch(const char* name, const Wire::Values& values, double callId)
    {
        // The bytes belong to this function, so the parsed arguments lose their ground when it
        // returns. A handler has to read whatever it needs during the dispatch.
        const std::string bytes = Wire::Array(values).bytes;
        const Vector<uint8_t> message(bytes.begin(), bytes.end());
        const Array arguments = ArrayFromReader(Blob::BlobReader(message));
        return callId != 0 ? binder.DispatchCall(name, &arguments, callId)
                           : binder.DispatchEvent(name, &arguments);
    }

    /// Runs `body` as the handler of call 9 of the function f.
    void Call(const Wire::Values& values, Handler::Body body)
    {
        // The registry refuses a second handler for the same function, so the previous f has to go
        // before a test can use Call again.
        handlers.Clear();
        handlers.RegisterCallHandler("f", std::make_unique<Handler>(std::move(body)));
        EXPECT_TRUE(Dispatch("f", values, 9));
    }

    template <class T>
    T Convert(const Wire::Value& value)
    {
        // 77 occurs in no converted value, so a result of 77 shows that the target was left alone.
        // For bool it becomes true, which is why the test of that type converts false.
        T target = 77;
        Call({value}, [&](ArgumentsBinder& call) { NerovastReadInternal(call.GetArgument(0), target); });
        return target;
    }

    // Expects one failed conversion in call 9 of f, both as a warning in the log and as an error
    // event with code 1. Taking both also empties them, so that the next check starts afresh.
    void ExpectMismatch(const std::string& expected, const std::string& got, int argument = 0)
    {
        const std::string text = "Wrong type - expected " + expected + ", got " + got +
                                 " while converting argument " + std::to_string(argument) + " for handler f";
        EXPECT_THAT(log.Take(), ElementsAre("W Argument conversion failed: " + text));
        EXPECT_THAT(TakeSent(), ElementsAre(ErrorEvent(9, 1, text)));
    }

    // The binder owns the handler; the pointer returned serves only to name it when it is
    // unregistered, and dangles once "deleted" appears in the story.
    Handler* On(
        const char* name, const std::string& label, void* target = nullptr,
        std::function<void()> then = [] {})
    {
        auto* handler = new Handler(
            [=, this](ArgumentsBinder&) {
                // The action comes before the entry, so whatever it causes at once, such as the
                // deletion of another handler, stands in the story ahead of "ran".
                then();
                story.push_back("ran " + label);
            },
            target);
        handler->onDelete = [=, this] { story.push_back("deleted " + label); };
        binder.RegisterEventHandler(name, std::unique_ptr<IEventHandler>(handler));
        return handler;
    }

    // Declared before the binder and thus destroyed after it: a handler that is deleted together
    // with the binder can still write its last entry.
    Lines story;
    ViewBinder binder{7, rpc};
    HandlerRegistry& handlers = binder.GetHandlers();
};

} // namespace

TEST_F(Binding, AnEventIsLaidOutAsTheHostExpects)
{
    binder.BeginEvent("X", 2);
    binder.Bind(5);
    binder.Bind("a");
    binder.EndEvent();
    // The other tests trust Wire to describe the format, so this one spells out the bytes. The
    // length 0x78 is 120, all that follows its own word; the array's size 0x60 is 96, made of 16
    // and 80 bytes of values. Only the start is compared, because Pop may return more than was
    // written.
    EXPECT_THAT(sent.Pop().value(),
                StartsWith(Hex("7800000000000000 0200000000000000 2400000000000000 0600000000000000"
                               "6000000000000000 0200000000000000 0300000000000000 0700000000000000"
                               "0500000000000000 0100000000000000 580DF0AD0B0DF0AD 0200000000000000"
                               "0500000000000000 0500000000000000 0100000000000000 610DF0AD0B0DF0AD")));
}

TEST_F(Binding, ScalarsAndContainersKeepTheirTypesAndCounts)
{
    binder.BeginEvent("E", 2);
    binder.BeginArray(8);
    // The fold over the comma operator binds the values strictly from left to right.
    const auto bindAll = [&](auto... values) { (NerovastBindInternal(&binder, values), ...); };
    // Eight values, as BeginArray was told. The float arrives as a double, and a null pointer to
    // text becomes Null rather than an empty String.
    bindAll(true, 1u, int8_t{-2}, uint8_t{3}, 0.5f, L"w", (const char*)nullptr, (const wchar_t*)nullptr);
    binder.EndArray();
    // An object is begun without a count, yet its message must say 1 for the single property. The
    // map inside is told its number of pairs and travels as an object whose key is an Int.
    binder.BeginObject();
    binder.BindPropertyName("a");
    binder.BeginMap(1);
    bindAll(1, 2.5);
    binder.EndMap();
    binder.EndObject();
    binder.EndEvent();

    EXPECT_THAT(TakeSent(), ElementsAre(Event("E", {Wire::Array({true, 1u, Wire::Byte(-2), Wire::UByte(3),
                                                                 0.5, L"w", Wire::Null(), Wire::Null()}),
                                                    Wire::Object({"a", Wire::Object({1, 2.5})})})));
}

TEST_F(Binding, ATypeWithBasesAndNestedTypesIsDescribedOnceAndTravelsBothWays)
{
    Unit first, second;
    // Both units are read by the same call, so a description made for the first must also fit the
    // second at its own address. Checking the second one proves that.
    Call({UnitValue(1), UnitValue(6)}, [&](ArgumentsBinder& call) {
        Transfer(call.GetArgument(0), &first, Direction::Read);
        Transfer(call.GetArgument(1), &second, Direction::Read);
    });
    EXPECT_EQ(std::tuple(second.id, second.x, second.y, second.goal.x, second.goal.y),
              std::tuple(6, 2, 3, 4, 5));

    ViewBinder fresh(7, rpc);
    // The first writer already met the type while reading, whereas the fresh one meets it here for
    // the first time. Both must give the same message, with Null for the null pointer.
    for (ViewBinder* writer : {&binder, &fresh})
    {
        writer->BeginEvent("E", 3);
        for (Unit* unit : {&first, &second, static_cast<Unit*>(nullptr)})
            Transfer(writer, unit, Direction::Write);
        writer->EndEvent();
        EXPECT_THAT(TakeSent(), ElementsAre(Event("E", {UnitValue(1), UnitValue(6), Wire::Null()})));
    }
}

TEST_F(Binding, AnObjectOfAnotherTypeIsNotRead)
{
    // Unit derives from Point and has an x and a y, but is refused all the same, since its type
    // name differs. An object without a type name counts as Unknown, and a value that is no object
    // at all fails earlier, with Object as the expected type.
    const std::tuple<Wire::Value, const char*, const char*> cases[] = {
        {UnitValue(1), "Point", "Unit"},
        {Wire::Object({"x", 1}), "Point", "Unknown"},
        {5, "Object", "Integer"}};
    for (const auto& [value, expected, got] : cases)
    {
        Point point;
        Call({value}, [&](ArgumentsBinder& call) {
            Transfer(call.GetArgument(0), &point, Direction::Read);
            // After a refusal the binder must not stay positioned on the object, or later reads
            // would continue inside it.
            EXPECT_EQ(binder.GetReadValueType(), ValueType::Null);
        });
        EXPECT_EQ(point.x, 0);
        ExpectMismatch(expected, got);
    }
}

TEST_F(Binding, ATypeThatRanOutOfMemoryIsDescribedAgain)
{
    Point point{1, 2};
    binder.BeginType();
    binder.RegisterType("Point", &point);
    // The type is registered by now, so the refused allocation strikes while its members are being
    // added. If the unfinished description were kept, the event below would lack x or y.
    allocator.Refuse(1);
    EXPECT_THROW(point.Describe(&binder), std::bad_alloc);

    binder.BeginEvent("E", 1);
    Transfer(&binder, &point, Direction::Write);
    binder.EndEvent();
    EXPECT_THAT(TakeSent(), ElementsAre(Event("E", {Wire::Object({"__Type", "Point", "x", 1, "y", 2})})));
}

TEST_F(Binding, NumbersConvertByTheTable)
{
    // An unsigned value keeps its bits, so 4294967295 becomes -1. Doubles are cut towards zero
    // before the range matters, which lets 2147483647.9 through as INT_MAX; anything beyond the
    // range, and NaN, gives INT_MIN.
    const std::pair<Wire::Value, int> toInt[] = {
        {-5, -5},         {4294967295u, -1},       {3.9, 3},
        {-3.9, -3},       {2147483647.9, INT_MAX}, {2147483648.0, INT_MIN},
        {-1e10, INT_MIN}, {std::nan(""), INT_MIN}};
    for (const auto& [value, expected] : toInt)
        EXPECT_EQ(Convert<int>(value), expected);

    // Here a double yields the low 32 bits of a 64-bit integer: 4294967298 is 2^32 + 2 and gives
    // 2, and -1 gives UINT_MAX. 2^63 and NaN give 0.
    const std::pair<Wire::Value, unsigned> toUnsigned[] = {{5u, 5},          {4294967295.0, UINT_MAX},
                                                           {-1.0, UINT_MAX}, {4294967298.0, 2},
                                                           {0x1p63, 0},      {std::nan(""), 0}};
    for (const auto& [value, expected] : toUnsigned)
        EXPECT_EQ(Convert<unsigned>(value), expected);

    EXPECT_EQ(Convert<double>(4294967295u), 4294967295.0);
    EXPECT_EQ(Convert<float>(-2), -2.0f);
    EXPECT_EQ(Convert<float>(-1e300), -INFINITY);
    EXPECT_EQ(Convert<signed char>(Wire::Byte(-3)), -3);
    EXPECT_EQ(Convert<unsigned char>(Wire::UByte(250)), 250);
    EXPECT_FALSE(Convert<bool>(false));
    // Not even the conversions out of range count as errors.
    EXPECT_THAT(TakeSent(), IsEmpty());
}

TEST_F(Binding, AValueOfAnotherTypeLeavesTheTargetAndReachesThePageAsAnError)
{
    EXPECT_EQ(Convert<int>(true), 77);
    ExpectMismatch("Integer", "Boolean");
    // The rule is not symmetric: an int accepts a UInt, but an unsigned refuses even a small
    // positive Int.
    EXPECT_EQ(Convert<unsigned>(5), 77u);
    ExpectMismatch("UInteger", "Integer");
    EXPECT_EQ(Convert<float>("1"), 77.0f);
    ExpectMismatch("Number", "String");
    EXPECT_EQ(Convert<signed char>(Wire::UByte(1)), 77);
    // The byte types have no names of their own in the message, so both sides read Unknown.
    ExpectMismatch("Unknown", "Unknown");

    Call({1, 2}, [](ArgumentsBinder& call) {
        bool flag = false;
        // Only two arguments were passed. An index past the end acts as a Null value, and the
        // error still names the index asked for.
        call.GetArgument(5)->Read(flag);
        // A failed conversion bars the result: BeginResult returns null, and the EndResult after
        // it sends nothing, so the page gets the error alone.
        EXPECT_EQ(call.BeginResult(), nullptr);
        call.EndResult();
    });
    ExpectMismatch("Boolean", "Null", 5);
}

TEST_F(Binding, AnElementOfTheWrongKindDoesNotDerailItsContainer)
{
    int element = 0;
    Call({Wire::Array({1, 2})}, [&](ArgumentsBinder& call) {
        EXPECT_EQ(call.GetArgument(0)->BeginReadArray(), 2u);
        binder.ReadArrayElement(0);
        // Element 0 is an Int, so this reports a mismatch and an empty array. The EndReadArray
        // that goes with it must close only this attempt and not the outer array, or element 1
        // could not be read.
        EXPECT_EQ(binder.BeginReadArray(), 0u);
        binder.EndReadArray();
        binder.ReadArrayElement(1);
        binder.Read(element);
        binder.EndReadArray();
    });
    EXPECT_EQ(element, 2);
    ExpectMismatch("Array", "Integer");

    Call({Wire::Object({"a", Wire::Null(), "b", 3})}, [&](ArgumentsBinder& call) {
        EXPECT_EQ(call.GetArgument(0)->BeginReadMap(), 2u);
        // The failed look-up of the null property must not move the map entries, which still start
        // at "a" below.
        EXPECT_FALSE(binder.ReadProperty("a"));
        const char* key = nullptr;
        size_t length = 0;
        // Each entry is read as key, then value. The value of "a" is refused as a map, and the
        // next ReadMapEntry has to reach "b" regardless.
        binder.ReadMapEntry();
        binder.Read(key, length);
        EXPECT_EQ(binder.BeginReadMap(), 0u);
        binder.EndReadMap();
        binder.ReadMapEntry();
        binder.Read(key, length);
        binder.Read(element);
        EXPECT_EQ(std::string_view(key, length), "b");
    });
    EXPECT_EQ(element, 3);
    ExpectMismatch("Object", "Null");
}

TEST_F(Binding, OnlyACallGetsAResultAndErrorsFollowIt)
{
    const auto answer = [&](ArgumentsBinder& call) {
        if (Binder* result = call.BeginResult())
            result->Bind("done");
        call.EndResult();
        // The error is added before the void result but arrives after it, because errors are held
        // back until the handler has returned.
        binder.AddError(40, "late");
        call.SendVoidResult();
    };
    Call({}, answer);
    EXPECT_THAT(TakeSent(), ElementsAre(Event("_Result", {9.0, "done"}), Event("_Result", {9.0}),
                                        ErrorEvent(9, 40, "late")));

    // The same body run for an event gets null from BeginResult, and neither EndResult nor
    // SendVoidResult sends anything. What remains is the error, with 0 as its call id.
    handlers.RegisterEventHandler("e", std::make_unique<Handler>(answer));
    Dispatch("e", {}, 0);
    EXPECT_THAT(TakeSent(), ElementsAre(ErrorEvent(0, 40, "late")));
}

TEST_F(Binding, AnErrorOutsideADispatchWaitsForTheNextHandler)
{
    binder.AddError(5, "early");
    // A dispatch that finds no handler leaves the waiting error alone. It goes out with the next
    // handler that runs, under that call's id, 9 and not 3.
    EXPECT_FALSE(Dispatch("nobody", {}, 3));
    Call({}, [](ArgumentsBinder& call) { EXPECT_TRUE(call.HasErrors()); });
    EXPECT_THAT(TakeSent(), ElementsAre(ErrorEvent(9, 5, "early")));
}

TEST_F(Binding, CallsOutOfOrderAreHarmlessAndNothingPointsIntoAnEndedMessage)
{
    // The handler leaves an array and a map open on purpose. Once the dispatch is over, neither
    // may be reachable, since the message they were read from is gone.
    Call({Wire::Array({1}), Wire::Object({"a", 1})}, [](ArgumentsBinder& call) {
        call.GetArgument(0)->BeginReadArray();
        call.GetArgument(1)->BeginReadMap();
    });
    EXPECT_EQ(binder.GetArguments(), nullptr);
    // GetArgument still returns something that can be asked, even though there are no arguments
    // any more; it reads as Null.
    EXPECT_EQ(binder.GetArgument(0)->GetReadValueType(), ValueType::Null);
    binder.ReadArrayElement(0);
    EXPECT_EQ(binder.GetReadValueType(), ValueType::Null);
    binder.ReadMapEntry();
    EXPECT_EQ(binder.GetReadValueType(), ValueType::Null);

    Point point;
    // Up to the first EndEvent nothing is open, so each of these calls must have no effect. Of the
    // calls after BeginEvent, only BeginArray may leave a trace, and the empty array is complete
    // without an EndArray.
    binder.AddProperty(&point, Member("x", &Point::x));
    binder.Bind(1);
    binder.BeginArray(1);
    binder.EndEvent();
    binder.BeginEvent("E", 1);
    binder.EndObject();
    binder.EndResult();
    binder.BeginArray(0);
    binder.EndEvent();
    EXPECT_THAT(TakeSent(), ElementsAre(Event("E", {Wire::Array({})})));
}

TEST_F(Binding, AnInterruptedEventIsLoggedAndCannotWriteIntoTheNextMessage)
{
    binder.BeginEvent("first", 0);
    binder.BeginEvent("second", 1);
    // The event and this message use the same rpc, so a binder that went on writing would land in
    // the message. The path is long enough for such a write to show. Both the second event and
    // this call cut off an open event, which accounts for the two log entries.
    rpc.Call(MessageId(11), 7u, L"a path long enough to lie where the event would go on");
    binder.Bind("overwritten");
    binder.EndEvent();
    EXPECT_THAT(TakeSent(),
                ElementsAre(Message(11, {7u, L"a path long enough to lie where the event would go on"})));
    EXPECT_THAT(log.Take(), AllOf(SizeIs(2), Each(EndsWith("Losing the previous one!"))));
}

TEST_F(Binding, ThePageIsToldOfTheFirstAndTheLastHandlerOfAnEvent)
{
    int owner = 0;
    Handler* first = On("click", "1");
    Handler* second = On("click", "2");
    // Handlers of one owner are spread over three events, and click also has two that belong to
    // nobody. Removing the owner must therefore end zoom and drag but not click.
    On("zoom", "3", &owner);
    On("drag", "4", &owner);
    On("drag", "5", &owner);
    On("click", "6", &owner);
    handlers.RegisterCallHandler("f", std::make_unique<Handler>(nullptr, &owner));
    EXPECT_THAT(TakeSent(),
                ElementsAre(Message(36, {7u, "_Register", "click"}), Message(36, {7u, "_Register", "zoom"}),
                            Message(36, {7u, "_Register", "drag"})));

    // One message lists the events that lost their last handler, in the order of their names, and
    // the deletions follow that order too. Call handler f goes as well, but the page is not told
    // of it.
    binder.RemoveAllHandlersOf(&owner);
    // Removing the first of the two remaining click handlers sends nothing; the second is the last
    // one and brings a message with a plain name instead of an array. Null is accepted and
    // ignored.
    binder.UnregisterEventHandler(first);
    binder.UnregisterEventHandler(second);
    binder.UnregisterEventHandler(nullptr);
    EXPECT_FALSE(Dispatch("f", {}, 1) || Dispatch("click", {}, 0));
    EXPECT_THAT(story,
                ElementsAre("deleted 6", "deleted 4", "deleted 5", "deleted 3", "deleted 1", "deleted 2"));
    EXPECT_THAT(TakeSent(), ElementsAre(Message(36, {7u, "_Unregister", Wire::Array({"drag", "zoom"})}),
                                        Message(36, {7u, "_Unregister", "click"})));
}

TEST_F(Binding, AHandlerMayChangeTheRegistryWhileItRuns)
{
    Handler *self = nullptr, *next = nullptr;
    // The lambda captures the pointers by reference, because both get their values only after it
    // has been made.
    self = On("e", "self", nullptr, [&] {
        binder.UnregisterEventHandler(self);
        binder.UnregisterEventHandler(next);
        On("e", "newcomer");
    });
    next = On("e", "next");
    On("e", "last");

    EXPECT_TRUE(Dispatch("e", {}, 0));
    // The next handler is not running, so it is deleted at once and never called. The running one
    // lives until it returns, the last one still gets its turn, and the newcomer waits for the
    // following event.
    EXPECT_THAT(std::exchange(story, {}),
                ElementsAre("deleted next", "ran self", "deleted self", "ran last"));
    Dispatch("e", {}, 0);
    EXPECT_THAT(std::exchange(story, {}), ElementsAre("ran last", "ran newcomer"));

    // An event's only handler, which replaces itself: its successor waits for the next event.
    Handler* alone = nullptr;
    alone = On("lone", "alone", nullptr, [&] {
        On("lone", "successor");
        binder.UnregisterEventHandler(alone);
    });
    EXPECT_TRUE(Dispatch("lone", {}, 0));
    EXPECT_THAT(std::exchange(story, {}), ElementsAre("ran alone", "deleted alone"));
    EXPECT_TRUE(Dispatch("lone", {}, 0));
    EXPECT_THAT(story, ElementsAre("ran successor"));
}

TEST_F(Binding, AnEventWhoseHandlerLeavesASuccessorStaysRegistered)
{
    Handler* handler = On("e", "first");
    // Replaces the callback set by On, so that the successor is registered in the middle of the
    // removal. By then the event may look empty, but the page must not be told that it is
    // unregistered.
    handler->onDelete = [&] { On("e", "successor"); };
    binder.UnregisterEventHandler(handler);
    EXPECT_THAT(TakeSent(), Each(Message(36, {7u, "_Register", "e"})));
}

TEST_F(Binding, AResultThatOneHandlerAbandonedIsNotSentByTheNext)
{
    // The result is begun and never ended. The second call ends one that it never began, which
    // must not send the first call's remains.
    Call({}, [](ArgumentsBinder& call) { call.BeginResult(); });
    Call({}, [](ArgumentsBinder& call) { call.EndResult(); });
    EXPECT_THAT(TakeSent(), IsEmpty());
}

// Whatever a handler got to before it raised, the call after it converts and answers as if it had not.
TEST_F(Binding, AHandlerThatRaisesLeavesNothingForTheNextCall)
{
    const std::string notAnInteger = "Wrong type - expected Integer, got String while converting argument 0 "
                                     "for handler f";
    const auto readInteger = [](ArgumentsBinder& call) {
        int value = 0;
        call.GetArgument(0)->Read(value);
    };
    // Uses the result unchecked, so it may only run in a call and before any read has failed;
    // otherwise BeginResult would return null. The combined case below keeps to that order.
    const auto beginResult = [](ArgumentsBinder& call) { call.BeginResult()->Bind(1); };
    const struct
    {
        const char* variant;
        double callId; // 0 for an event
        Handler::Body body;
        // What the raising dispatch itself should send. Conversion errors and finished results
        // still go out, while a result that was begun but not ended is dropped.
        std::vector<Message> sent;
    } raises[] = {
        {"before reading", 5, {}, {}},
        {"after a failed read", 5, readInteger, {ErrorEvent(5, 1, notAnInteger)}},
        {"after a failed read in an event", 0, readInteger, {ErrorEvent(0, 1, notAnInteger)}},
        {"with a result begun", 5, beginResult, {}},
        {"with a result begun and then a failed read",
         5,
         [&](ArgumentsBinder& call) { beginResult(call), readInteger(call); },
         {ErrorEvent(5, 1, notAnInteger)}},
        {"with a result ended and then an error",
         5,
         [&](ArgumentsBinder& call) {
             // This result is ended before the handler raises, so it has already been sent and
             // stays sent; the error follows it.
             beginResult(call);
             call.EndResult();
             binder.AddError(7, "no");
         },
         {Event("_Result", {5.0, 1}), ErrorEvent(5, 7, "no")}},
    };
    for (const auto& [variant, callId, body, sent] : raises)
    {
        SCOPED_TRACE(variant);
        handlers.Clear();
        auto raising = std::make_unique<Handler>([&, &body = body](ArgumentsBinder& call) {
            if (body)
                body(call);
            throw std::runtime_error("raised");
        });
        callId != 0 ? handlers.RegisterCallHandler("f", std::move(raising))
                    : handlers.RegisterEventHandler("f", std::move(raising));
        // The probe for leftovers: it must see no errors, get a result of its own, and send
        // nothing besides.
        handlers.RegisterCallHandler("g", std::make_unique<Handler>([](ArgumentsBinder& call) {
                                         EXPECT_FALSE(call.HasErrors());
                                         if (Binder* result = call.BeginResult())
                                             result->Bind(2);
                                         call.EndResult();
                                     }));

        // The exception passes through the dispatch to the caller, and the binder has to be usable
        // again right after it.
        EXPECT_THROW(Dispatch("f", {"text"}, callId), std::runtime_error);
        EXPECT_TRUE(Dispatch("g", {}, 6));
        std::vector<Message> expected = sent;
        expected.push_back(Event("_Result", {6.0, 2}));
        EXPECT_EQ(TakeSent(), expected);
        EXPECT_THAT(log.Take("WAE?"), Each(StartsWith("W Argument conversion failed")));
    }
}

TEST_F(Binding, AFunctionHasOneHandler)
{
    int calls = 0;
    Call({}, [&](ArgumentsBinder&) { ++calls; });
    // The refusal leaves the first handler in place, so the dispatch below raises the count to 2.
    // After it is unregistered, the function is unknown again.
    EXPECT_FALSE(handlers.RegisterCallHandler("f", std::make_unique<Handler>()));
    EXPECT_THAT(
        log.Take(),
        ElementsAre(
            "A Assert failure: Call handler already registered Call handler f is already registered"));

    Dispatch("f", {}, 1);
    handlers.UnregisterCallHandler(handlers.FindCallHandler("f").get());
    EXPECT_FALSE(Dispatch("f", {}, 1));
    EXPECT_EQ(calls, 2);
}

TEST_F(Binding, EventsAllocateNothingAndACallOnlyItsOffsetTable)
{
    const auto trigger = [&] {
        binder.BeginEvent("SomethingHappenedInTheGame", 2);
        binder.Bind(1);
        // The text is this long so that a copy held in a std::string could not avoid an
        // allocation.
        binder.Bind("a text too long for any small-string buffer");
        binder.EndEvent();
    };
    EXPECT_EQ(CountAllocations(trigger), 0u);

    int value = 0;
    handlers.RegisterCallHandler(
        "f", std::make_unique<Handler>([&](ArgumentsBinder& call) { call.GetArgument(1)->Read(value); }));
    // Dispatch copies the encoded bytes into a Vector, which is the test's own allocation. The
    // second one is made for the arguments, and its tag is checked below.
    const size_t theMessageItself = 1;
    EXPECT_EQ(CountAllocations([&] { Dispatch("f", {1, 2}, 1); }), theMessageItself + 1);
    EXPECT_EQ(allocator.GetStatistics().lastTag, "EventArgumentsImpl:314");
    EXPECT_EQ(value, 2);
}

TEST_F(Binding, AHandlerThatIsRemovedWhileItRunsIsDeletedWhenItReturns)
{
    int owner = 0;
    // Every case removes f while f is running, so "ran f" must come before "deleted f". The last
    // two also take e, which is not running and is therefore deleted at once, ahead of both.
    const std::tuple<const char*, std::function<void()>, Lines> removals[] = {
        {"by handle",
         [&] { handlers.UnregisterCallHandler(handlers.FindCallHandler("f").get()); },
         {"ran f", "deleted f"}},
        {"by owner", [&] { binder.RemoveAllHandlersOf(&owner); }, {"deleted e", "ran f", "deleted f"}},
        {"with the bindings", [&] { binder.OnBindingsCleared(true); }, {"deleted e", "ran f", "deleted f"}},
    };
    for (const auto& [how, remove, expected] : removals)
    {
        SCOPED_TRACE(how);
        auto* call = new Handler(
            [&, &remove = remove](ArgumentsBinder&) { // Clang 14 captures no structured binding.
                remove();
                story.push_back("ran f");
            },
            &owner);
        call->onDelete = [&] { story.push_back("deleted f"); };
        handlers.RegisterCallHandler("f", std::unique_ptr<IEventHandler>(call));
        On("e", "e", &owner);

        EXPECT_TRUE(Dispatch("f", {}, 1));
        EXPECT_EQ(std::exchange(story, {}), expected);
        EXPECT_FALSE(Dispatch("f", {}, 1));
        // Removal by handle leaves e registered. Clearing it here, and then the story, gives the
        // next case a clean start.
        binder.OnBindingsCleared(true);
        story.clear();
    }

    // The same rule for an event: its handler clears all bindings, itself included, and is deleted
    // only after it has returned.
    On("e", "e", nullptr, [&] { binder.OnBindingsCleared(true); });
    EXPECT_TRUE(Dispatch("e", {}, 0));
    EXPECT_THAT(story, ElementsAre("ran e", "deleted e"));
}

TEST(HandlerNames, AreOrderedByTheirBytes)
{
    // Every length up to three words, differing at each place, by a byte on either side of 0x80.
    std::vector<std::string> names;
    // Four variants for each place and the plain name for each length make 1225 names, which are
    // compared in some 1.5 million pairs.
    for (size_t length = 0; length <= 24; ++length)
    {
        const std::string same(length, 'm');
        names.push_back(same);
        for (size_t at = 0; at < length; ++at)
        {
            // With 'm' as the filler, 'a' sorts before it and the others after. The last two would
            // sort before it as well if bytes were compared as signed.
            for (const char byte : {'a', 'z', '\x80', '\xff'})
            {
                std::string other = same;
                other[at] = byte;
                names.push_back(other);
            }
        }
    }
    for (const std::string& left : names)
    {
        for (const std::string& right : names)
        {
            // The library's comparison treats bytes as unsigned but promises only a sign, so it is
            // reduced to -1, 0 or 1, the exact results expected of Compare.
            const int expected = std::string_view(left).compare(right);
            ASSERT_EQ(NameOrder::Compare(left, right), (expected > 0) - (expected < 0))
                << left << " " << right;
        }
    }
}
