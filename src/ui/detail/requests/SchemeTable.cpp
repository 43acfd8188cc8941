#include "ui/detail/requests/SchemeTable.h"

#include "Libraries/Foundation/Utility.h"

#include <algorithm>

namespace Nerovast::UI
{

void SchemeTable::Fill(FileHandler* defaultHandler, const CustomSchemeList* schemes)
{
    m_entries.push_back({OwnScheme, defaultHandler});
    for (uint32_t i = 0; schemes && i < schemes->count; ++i)
    {
        FileHandler* handler = schemes->handlers ? schemes->handlers[i] : nullptr;
        m_entries.push_back({OrEmpty(schemes->names[i]), handler ? handler : defaultHandler});
    }
}

FileHandler& SchemeTable::SelectFileHandler(std::wstring_view url) const
{
    // Whole code units are compared, so that no other character can pose as a letter by its low byte.
    const std::wstring_view scheme = url.substr(0, url.find(L':'));
    const auto isSameUnit = [](unsigned char byte, wchar_t unit) { return byte == unit; };
    for (const Entry& entry : m_entries)
    {
        if (std::ranges::equal(entry.scheme, scheme, isSameUnit))
            return *entry.handler;
    }
    return *m_entries.front().handler;
}

} // namespace Nerovast::UI
