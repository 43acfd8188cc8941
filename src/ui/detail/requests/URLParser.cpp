#include <Nerovast/Resources.h>

#include <boost/regex.hpp>

namespace Nerovast::UI
{
namespace
{

class URLParserImpl final : public URLParser
{
public:
    bool Parse(const wchar_t* url, URLComponent* scheme, URLComponent* authorityAndPath, URLComponent* query,
               URLComponent* fragment) const override
    try
    {
        boost::wcmatch match;
        if (!url || !boost::regex_match(url, match, m_expression))
            return false;

        int group = 0;
        for (URLComponent* part : {scheme, authorityAndPath, query, fragment})
        {
            const auto length = static_cast<uint32_t>(match.length(++group));
            if (part)
                *part = {length != 0 ? match[group].first : nullptr, length};
        }
        return true;
    }
    catch (const std::exception&)
    {
        // The matcher gives up on a text that costs it too much time or memory.
        return false;
    }

private:
    const boost::wregex m_expression{LR"(^(?:([^:/?#]+):)?(?:/{2,3}([^?#]*))?(?:\?([^#]*))?(?:#(.*))?$)",
                                     boost::wregex::perl | boost::wregex::no_except};
};

} // namespace

URLParser* NerovastGetURLParser()
{
    static URLParserImpl parser;
    return &parser;
}

} // namespace Nerovast::UI
