// The composite values of the host protocol. Each counts as one argument of its message.
#pragma once

#include "Libraries/IPC/BlobWriter.h"
#include "Protocol/MessageReader.h"

#include <Nerovast/Input.h>
#include <Nerovast/ViewContext.h>
#include <Nerovast/ViewOptions.h>

#include <array>

namespace Nerovast::Protocol
{

/// The low 32 bits of a surface handle for each of a view's two buffers.
struct SurfacePair : std::array<uint32_t, 2>
{
    SurfacePair() : array{} {}
};

struct ViewRecord
{
    UI::ViewOptions options;
    SurfacePair hostSurfaces;   ///< As the host's process sees them.
    SurfacePair clientSurfaces; ///< As the game gave them.
    WString script;
};

struct URLRequestRecord
{
    WString url;
    String method;
    WString secondaryUrl;
    Vector<std::pair<String, String>> headers;
    bool firstFlag = true;
    bool headersChanged = false;
};

struct HeaderMap : Map<String, String>
{
};

struct DeviceRecord
{
    int32_t type = 0;
    String id;
    String name;
};

struct PrincipalRecord
{
    std::array<WString, 4> texts;
    std::array<Vector<WString>, 4> lists;
};

struct CertificateRecord
{
    Vector<uint8_t> data;
    PrincipalRecord principal1;
    PrincipalRecord principal2;
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    uint32_t group1[5] = {};
    uint32_t group2[5] = {};
};

void Write(const SurfacePair& surfaces, Blob::BlobBuffer& out);
void Write(const ViewRecord& view, Blob::BlobBuffer& out);
void Write(const URLRequestRecord& request, Blob::BlobBuffer& out);
void Write(const HeaderMap& headers, Blob::BlobBuffer& out);
void Write(const DeviceRecord& device, Blob::BlobBuffer& out);

bool Decode(MessageReader& in, URLRequestRecord& request);
bool Decode(MessageReader& in, DeviceRecord& device);
bool Decode(MessageReader& in, PrincipalRecord& principal);
bool Decode(MessageReader& in, CertificateRecord& certificate);
bool Decode(MessageReader& in, UI::ContextInfo& info);

} // namespace Nerovast::Protocol

namespace Nerovast::UI
{

template <class T, class... Candidates>
concept OneOf = (std::same_as<T, Candidates> || ...);

/// These records travel byte for byte, as a String.
template <OneOf<ViewOptions, MouseEventData, KeyEventData, TouchEventData> Record>
void Write(const Record& record, Blob::BlobBuffer& out)
{
    Blob::WriteString(reinterpret_cast<const char*>(&record), sizeof(record), out);
}

} // namespace Nerovast::UI
