#include <Nerovast/Resources.h>

#include <iterator>

namespace Nerovast::UI
{

HTTPHeader::HTTPHeader(const char* name, const char* value) : name(name), value(value) {}

HTTPHeader& HTTPHeader::operator=(const HTTPHeader&) = default;

const char* HTTPHeader::GetHeaderField(FieldType field)
{
    static constexpr const char* Names[] = {"Accept",
                                            "Accept-Charset",
                                            "Accept-Encoding",
                                            "Accept-Language",
                                            "Accept-Ranges",
                                            "Authorization",
                                            "Cache-Control",
                                            "Connection",
                                            "Content-Length",
                                            "Content-Range",
                                            "Content-Type",
                                            "Cookie",
                                            "Host",
                                            "If-Modified-Since",
                                            "If-None-Match",
                                            "If-Range",
                                            "Origin",
                                            "Pragma",
                                            "Proxy-Authorization",
                                            "Proxy-Connection",
                                            "Range",
                                            "Referer",
                                            "User-Agent",
                                            "Transfer-Encoding"};
    static_assert(std::size(Names) == TransferEncoding + 1);

    const auto index = static_cast<uint32_t>(field);
    return index < std::size(Names) ? Names[index] : "";
}

} // namespace Nerovast::UI
