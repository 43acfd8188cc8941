// What the renderer keeps open for a view between frames. Mapping or opening anew for each frame would
// cost far more than the pixels that are copied.
#pragma once

#include "Libraries/Foundation/Kernel.h"
#include "Libraries/Foundation/Memory.h"
#include "Libraries/IPC/SharedMemory.h"

#include <d3d9.h>
#include <wrl/client.h>

namespace Nerovast::UI
{

using Microsoft::WRL::ComPtr;

/// A texture of a renderer's, counted by it while it lives.
class TextureHolder : Pinned
{
public:
    TextureHolder(ComPtr<IDirect3DTexture9> texture, uint32_t& liveTextures)
        : m_texture(std::move(texture)), m_liveTextures(++liveTextures)
    {
    }
    ~TextureHolder() { --m_liveTextures; }

    IDirect3DTexture9* Get() const { return m_texture.Get(); }

    /// Level 0; null on failure.
    ComPtr<IDirect3DSurface9> GetSurface() const
    {
        ComPtr<IDirect3DSurface9> surface;
        m_texture->GetSurfaceLevel(0, &surface);
        return surface;
    }

private:
    ComPtr<IDirect3DTexture9> m_texture;
    uint32_t& m_liveTextures;
};

using TextureHolderPtr = Owned<TextureHolder>;

/// One of a view's two buffers, opened on demand.
struct SurfaceBuffer
{
    void Reset() { *this = {}; }

    HANDLE handle = nullptr; ///< What `texture` was opened from.
    TextureHolderPtr texture;
    MappedView mappedView;   ///< Read-only, for click-through.
    MappedView writableView; ///< For composing pop-ups.
};

/// A pop-up, which the host renders into named memory of its own. All the numbers are the host's.
struct ChildSurface
{
    /// Lets go of whatever the change makes unfit.
    void Update(uint32_t newX, uint32_t newY, uint32_t newWidth, uint32_t newHeight, String newName)
    {
        if (newName != name)
            memory = {};
        if (newName != name || newWidth != width || newHeight != height)
        {
            pixels = {};
            texture.reset();
        }
        x = newX;
        y = newY;
        width = newWidth;
        height = newHeight;
        name = std::move(newName);
    }

    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    String name;

    SharedMemoryPtr memory;
    MappedRegionPtr pixels;
    TextureHolderPtr texture; ///< Only in a view whose buffers are textures.
};

} // namespace Nerovast::UI
