// Textures whose pixels travel through named memory, and resets that mind the default pool.
#include "d3d9/Patch.h"
#include "host/Memory.h"

#include <wrl/client.h>

#include <algorithm>
#include <map>
#include <utility>

namespace StandIn
{
namespace
{

using Microsoft::WRL::ComPtr;
using Device = IDirect3DDevice9;
using ReadBack = Entry<&Device::GetRenderTargetData>;

/// Follows one resource of the default pool for as long as the application holds it. What the device still
/// has bound after that does not count, as it does not on Windows.
struct Tracker
{
    static std::map<IUnknown*, Tracker>& GetAll()
    {
        static std::map<IUnknown*, Tracker> all;
        return all;
    }

    /// Null unless the resource is a shared texture.
    static Tracker* FindShared(IUnknown* resource)
    {
        // A plain resource of the default pool is in the map too, but with empty `pixels`, so it
        // counts as not shared. Null is never a key, and finds nothing.
        const auto found = GetAll().find(resource);
        return found != GetAll().end() && found->second.pixels ? &found->second : nullptr;
    }

    static Tracker* FindSharedBySurface(IDirect3DSurface9* surface)
    {
        // A surface that belongs to no texture leaves this null, and the lookup then answers null
        // as well.
        ComPtr<IDirect3DTexture9> texture;
        surface->GetContainer(IID_IDirect3DTexture9, &texture);
        return FindShared(texture.Get());
    }

    /// Before the device uses the texture: brings in what others have written.
    void Fetch()
    {
        // Work that has not gone out yet exists only in the device's texture, and copying the
        // memory over it would lose it.
        if (!hasUnflushedWork)
            Transfer(false);
    }

    // The flag is cleared as it is read, so nothing is copied again until the next StretchRect()
    // into the texture.
    void Publish()
    {
        if (std::exchange(hasUnflushedWork, false))
            Transfer(true);
    }

    // Goes through a surface in system memory, because a render target texture in the default pool
    // cannot be locked.
    void Transfer(bool toMemory)
    {
        ComPtr<IDirect3DSurface9> surface, staging;
        D3DSURFACE_DESC size;
        static_cast<IDirect3DTexture9*>(resource)->GetSurfaceLevel(0, &surface);
        surface->GetDesc(&size);
        device->CreateOffscreenPlainSurface(size.Width, size.Height, size.Format, D3DPOOL_SYSTEMMEM, &staging,
                                            nullptr);
        // Wine's own function, not the replacement below, which would look the tracker up and call
        // Fetch() from inside the transfer.
        if (toMemory)
            ReadBack::real(device, surface.Get(), staging.Get());

        D3DLOCKED_RECT locked;
        staging->LockRect(&locked, nullptr, 0);
        // Rows are packed in the shared memory at four bytes a pixel, while the locked surface may
        // pad its own. At a width of 100, row 2 starts at byte 800 of the memory, but at twice
        // `locked.Pitch` in the surface.
        const size_t pitch = size_t{4} * size.Width;
        for (size_t row = 0; row < size.Height; ++row)
        {
            char *shared = pixels.At<char>(row * pitch),
                 *own = static_cast<char*>(locked.pBits) + row * locked.Pitch;
            toMemory ? std::copy_n(own, pitch, shared) : std::copy_n(shared, pitch, own);
        }
        // Has to come before UpdateSurface(), which refuses a source that is still locked.
        staging->UnlockRect();
        if (!toMemory)
            device->UpdateSurface(staging.Get(), nullptr, surface.Get(), nullptr);
    }

    // Both pointers are held without a reference. One on the resource would keep its count above
    // zero, so that Release() would never take the entry out and every later Reset() would fail.
    Device* device = nullptr;
    IDirect3DResource9* resource = nullptr;
    Memory pixels;
    bool hasUnflushedWork = false;
};

// Call it only for a resource that was just made. The entry starts without pixels, and a caller
// that shares the texture fills them in through the returned reference.
template <class Resource>
Tracker& Track(Device* device, Resource* resource)
{
    using Release = Entry<&Resource::Release>;
    Release::Replace(resource, [](auto self) {
        const ULONG references = Release::real(self);
        // erase() returns 1 for a tracked resource and 0 for one from another pool that shares the
        // table, so the count falls only where it once rose. The entry's shared memory goes with
        // it.
        if (references == 0)
            switches.defaultPoolResources -= static_cast<int>(Tracker::GetAll().erase(self));
        return references;
    });
    ++switches.defaultPoolResources;
    return Tracker::GetAll()[resource] = {device, resource, {}};
}

/// The memory behind a handle, which is first made up when it is null.
Memory Share(HANDLE& handle, size_t size)
{
    if (handle)
    {
        // Counted before the refusal and the size check, so failed attempts to open count too.
        ++switches.openedTextures;
        Memory memory = switches.refusedObjects & Switches::OpenedTexture
                            ? Memory()
                            : Memory::Open(GetSharedTextureName(handle));
        // Memory too small for the requested size is turned down, as Transfer() copies by the
        // texture's size. A texture of 100 by 50 needs 20000 bytes.
        return memory.GetSize() >= size ? std::move(memory) : Memory();
    }

    // With the top bit set, as real drivers may: whoever widens such a handle must mind the sign.
    static DWORD count = 0;
    // For process 0x20 and the first texture this gives 0x80000000 | 0x80000 | 1 = 0x80080001,
    // which a 64-bit process widens to 0xFFFFFFFF80080001.
    handle = LongToHandle(static_cast<LONG>(0x80000000 | GetCurrentProcessId() << 14 | (++count & 0xFFFF)));
    return Memory::Create(GetSharedTextureName(handle), size);
}

HRESULT CreateTexture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                      D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* sharedHandle)
{
    // A null `sharedHandle` asks for an ordinary texture. Otherwise the handle it points to
    // decides: null makes new memory and fills the handle in, anything else opens what is there.
    Memory pixels = sharedHandle ? Share(*sharedHandle, size_t{4} * width * height) : Memory();
    if ((sharedHandle && !pixels) || std::ranges::count(switches.refusedFormats, format) != 0 ||
        (usage & D3DUSAGE_DYNAMIC && switches.refusedObjects & Switches::DynamicTexture))
    {
        return D3DERR_NOTAVAILABLE;
    }

    // Wine is given no shared handle, so its texture is an ordinary one, and only the tracker ties
    // it to the memory.
    const HRESULT result = Entry<&Device::CreateTexture>::real(device, width, height, levels, usage, format,
                                                               pool, texture, nullptr);
    if (SUCCEEDED(result) && pool == D3DPOOL_DEFAULT)
        Track(device, *texture).pixels = std::move(pixels);
    if (SUCCEEDED(result) && !sharedHandle)
        switches.lastTextureFormat = format;
    return result;
}

HRESULT CreateVertexBuffer(Device* device, UINT size, DWORD usage, DWORD format, D3DPOOL pool,
                           IDirect3DVertexBuffer9** buffer, HANDLE* shared)
{
    if (switches.refusedObjects & Switches::VertexBuffer)
        return D3DERR_NOTAVAILABLE;
    const HRESULT result =
        Entry<&Device::CreateVertexBuffer>::real(device, size, usage, format, pool, buffer, shared);
    // Tracked without pixels: it takes no part in sharing, but it blocks Reset() until it is
    // released.
    if (SUCCEEDED(result) && pool == D3DPOOL_DEFAULT)
        Track(device, *buffer);
    return result;
}

HRESULT SetTexture(Device* device, DWORD sampler, IDirect3DBaseTexture9* texture)
{
    // The memory is read at this call and not at each draw, so a texture has to be set again to
    // show what others wrote since.
    if (Tracker* shared = Tracker::FindShared(texture))
        shared->Fetch();
    return Entry<&Device::SetTexture>::real(device, sampler, texture);
}

HRESULT StretchRect(Device* device, IDirect3DSurface9* source, const RECT* from, IDirect3DSurface9* target,
                    const RECT* to, D3DTEXTUREFILTERTYPE filter)
{
    if (Tracker* shared = Tracker::FindSharedBySurface(target))
    {
        // The order matters. Once the flag is set, Fetch() does nothing, and a stretch into part
        // of the texture would later publish stale pixels around that part.
        shared->Fetch();
        shared->hasUnflushedWork = true;
    }
    return Entry<&Device::StretchRect>::real(device, source, from, target, to, filter);
}

HRESULT GetRenderTargetData(Device* device, IDirect3DSurface9* source, IDirect3DSurface9* target)
{
    if (Tracker* shared = Tracker::FindSharedBySurface(source))
        shared->Fetch();
    return ReadBack::real(device, source, target);
}

HRESULT GetData(IDirect3DQuery9* query, void* data, DWORD size, DWORD flags)
{
    const HRESULT result = Entry<&IDirect3DQuery9::GetData>::real(query, data, size, flags);
    // Drawing becomes visible to others only when an event query reports that the device has
    // finished. While GetData() returns S_FALSE, or for another type of query, the work stays
    // pending.
    if (result == S_OK && query->GetType() == D3DQUERYTYPE_EVENT)
    {
        ComPtr<Device> device;
        query->GetDevice(&device);
        // Publishes all pending work of this device, whichever query was asked. Other devices'
        // textures wait for queries of their own.
        for (auto& [resource, tracker] : Tracker::GetAll())
        {
            if (tracker.device == device.Get())
                tracker.Publish();
        }
    }
    return result;
}

HRESULT CreateQuery(Device* device, D3DQUERYTYPE type, IDirect3DQuery9** query)
{
    // Every type other than an event query falls under the switch for occlusion queries.
    if (switches.refusedObjects &
        (type == D3DQUERYTYPE_EVENT ? Switches::EventQuery : Switches::OcclusionQuery))
        return D3DERR_NOTAVAILABLE;
    const HRESULT result = Entry<&Device::CreateQuery>::real(device, type, query);
    // A null `query` only asks whether the type is supported, and leaves no object whose table
    // could be changed.
    if (SUCCEEDED(result) && query)
        Entry<&IDirect3DQuery9::GetData>::Replace(*query, GetData);
    return result;
}

HRESULT Reset(Device* device, D3DPRESENT_PARAMETERS* parameters)
{
    // One tracked texture or vertex buffer of this device is enough to fail, before Wine is asked.
    // Those of other devices do not matter.
    if (std::ranges::any_of(Tracker::GetAll(),
                            [&](const auto& entry) { return entry.second.device == device; }))
        return D3DERR_INVALIDCALL;
    const HRESULT result = Entry<&Device::Reset>::real(device, parameters);
    // Ends the lost state that TestCooperativeLevel() reports. A failed reset leaves it as it was.
    if (SUCCEEDED(result))
        switches.deviceState = D3D_OK;
    return result;
}

} // namespace

void PatchResources(Device* device)
{
    Entry<&Device::CreateTexture>::Replace(device, CreateTexture);
    Entry<&Device::CreateVertexBuffer>::Replace(device, CreateVertexBuffer);
    Entry<&Device::CreateQuery>::Replace(device, CreateQuery);
    Entry<&Device::SetTexture>::Replace(device, SetTexture);
    Entry<&Device::StretchRect>::Replace(device, StretchRect);
    // Transfer() relies on this entry as well: it calls the `real` that is stored here.
    Entry<&Device::GetRenderTargetData>::Replace(device, GetRenderTargetData);
    Entry<&Device::Reset>::Replace(device, Reset);
}

} // namespace StandIn
