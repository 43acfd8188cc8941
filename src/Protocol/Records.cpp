#include "Protocol/Records.h"

namespace Nerovast::Protocol
{

void Write(const SurfacePair& surfaces, Blob::BlobBuffer& out)
{
    Write(std::array{static_cast<int32_t>(surfaces[0]), static_cast<int32_t>(surfaces[1])}, out);
}

void Write(const ViewRecord& view, Blob::BlobBuffer& out)
{
    WriteAll(out, view.options, view.hostSurfaces, view.clientSurfaces, view.script);
}

void Write(const URLRequestRecord& request, Blob::BlobBuffer& out)
{
    WriteAll(out, request.url, request.method, request.secondaryUrl, request.headers, request.firstFlag,
             request.headersChanged);
}

void Write(const HeaderMap& headers, Blob::BlobBuffer& out)
{
    WriteSequence(Blob::Tag::Object, headers, out);
}

void Write(const DeviceRecord& device, Blob::BlobBuffer& out)
{
    WriteAll(out, device.type, device.id, device.name);
}

bool Decode(MessageReader& in, URLRequestRecord& request)
{
    return in.Into(request.url, request.method, request.secondaryUrl, request.headers, request.firstFlag,
                   request.headersChanged);
}

bool Decode(MessageReader& in, DeviceRecord& device) { return in.Into(device.type, device.id, device.name); }

bool Decode(MessageReader& in, PrincipalRecord& principal)
{
    auto& [texts, lists] = principal;
    return in.Into(texts[0], texts[1], texts[2], texts[3], lists[0], lists[1], lists[2], lists[3]);
}

bool Decode(MessageReader& in, CertificateRecord& certificate)
{
    return in.Into(certificate.data, certificate.principal1, certificate.principal2, certificate.value1,
                   certificate.value2, certificate.group1, certificate.group2);
}

bool Decode(MessageReader& in, UI::ContextInfo& info)
{
    return in.Into(info.value1, info.value2, info.pairs, info.flag1, info.flag2, info.flag3, info.text1,
                   info.text2, info.text3, info.text4);
}

} // namespace Nerovast::Protocol
