#include "Protocol/MessageReader.h"

#include <algorithm>

namespace Nerovast::Protocol
{

bool Decode(MessageReader& in, String& text)
{
    std::string_view inPlace;
    if (!in.ReadString(inPlace))
        return false;
    text = inPlace;
    return true;
}

bool Decode(MessageReader& in, WString& text)
{
    Blob::Bytes units;
    if (!in.ReadWideString(units))
        return false;
    text.resize(units.size() / sizeof(wchar_t));
    std::ranges::copy(units, reinterpret_cast<uint8_t*>(text.data()));
    return true;
}

} // namespace Nerovast::Protocol
