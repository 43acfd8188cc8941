#include "ui/detail/requests/URLRequestImpl.h"

#include "ui/detail/Lists.h"

#include <algorithm>

namespace Nerovast::UI::Detail
{
namespace
{

// Not tolower(), which follows whatever locale the game has set.
char FoldCase(char letter)
{
    return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter;
}

} // namespace

int32_t URLRequestImpl::FindHeader(const char* name) const
{
    for (size_t i = 0; name && i < m_record.headers.size(); ++i)
    {
        if (std::ranges::equal(m_record.headers[i].first, std::string_view(name), {}, FoldCase, FoldCase))
            return static_cast<int32_t>(i);
    }
    return -1;
}

const char* URLRequestImpl::GetHeaderValue(const char* name) const
{
    const int32_t index = FindHeader(name);
    return index >= 0 ? m_record.headers[index].second.c_str() : nullptr;
}

const HTTPHeader* URLRequestImpl::GetHeaders() const
{
    m_headerView.clear();
    for (const auto& [name, value] : m_record.headers)
        m_headerView.emplace_back(name.c_str(), value.c_str());
    return DataOrNull(m_headerView);
}

uint32_t URLRequestImpl::GetHeadersCount() const { return CountOf(m_record.headers); }

void URLRequestImpl::SetHeader(const char* name, const char* value)
{
    if (!name || !value)
        return;
    if (const int32_t index = FindHeader(name); index >= 0)
        m_record.headers[index].second = value;
    else
        m_record.headers.emplace_back(name, value);
    m_record.headersChanged = true;
}

void URLRequestImpl::AddHeader(const char* name, const char* value)
{
    const char* old = value ? GetHeaderValue(name) : nullptr;
    SetHeader(name, old ? (String(old) + ',' + value).c_str() : value);
}

void URLRequestImpl::RemoveHeader(const char* name)
{
    if (const int32_t index = FindHeader(name); index >= 0)
    {
        m_record.headers.erase(m_record.headers.begin() + index);
        m_record.headersChanged = true;
    }
}

void URLRequestImpl::SetHeaders(const HTTPHeader* headers, uint32_t count)
{
    // Built aside, because the game may well pass back what GetHeaders() gave it.
    decltype(m_record.headers) replacement;
    for (const HTTPHeader& header : std::span(headers, headers ? count : 0))
        replacement.emplace_back(OrEmpty(header.name), OrEmpty(header.value));
    m_record.headers = std::move(replacement);
    m_record.headersChanged = true;
}

} // namespace Nerovast::UI::Detail
