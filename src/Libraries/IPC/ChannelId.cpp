/*
 * Makes random UUIDs and turns them into text.
 */
#include "Libraries/IPC/ChannelId.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <bit>

namespace Nerovast::IPC
{

Uuid MakeRandomUuid() { return std::bit_cast<Uuid>(boost::uuids::random_generator()()); }

UuidText ToText(const Uuid& uuid)
{
    // to_chars writes 36 characters and no terminator; the zeroed 37th ends the text.
    UuidText text{};
    boost::uuids::to_chars(std::bit_cast<boost::uuids::uuid>(uuid), text.data());
    return text;
}

} // namespace Nerovast::IPC
