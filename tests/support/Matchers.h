#pragma once

#include <gmock/gmock.h>

namespace Testing
{

// By name, because the framework has a Message and a Value of its own.
using testing::_, testing::AllOf, testing::Contains, testing::ContainsRegex, testing::Each,
    testing::ElementsAre, testing::ElementsAreArray, testing::EndsWith, testing::Field, testing::HasSubstr,
    testing::IsEmpty, testing::IsSupersetOf, testing::Not, testing::PrintToString, testing::SizeIs,
    testing::StartsWith, testing::Test, testing::TestWithParam, testing::UnorderedElementsAre;

} // namespace Testing
