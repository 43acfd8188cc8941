// Putting a view's pop-ups into its frame, so that the game gets one picture.
#include "Libraries/Foundation/Logger.h"
#include "ui/render/UISystemRendererDx9.h"

#include <algorithm>

namespace Nerovast::UI
{
namespace
{

// The constant result lets a caller count, log and return false in one expression, as at the end
// of an || chain.
bool Fail(FrameFaults& faults, const char* reason)
{
    ++faults.failedCompositions;
    NEROVAST_LOG(Warning, reason);
    return false;
}

/// False when there is nothing to compose, for now or at all.
bool MapChild(ChildSurface& child, FrameFaults& faults)
{
    if (child.width == 0 || child.height == 0)
        return false;

    // The host may announce a pop-up before its memory exists. That is no error of the view's.
    if (!child.memory.HasName())
        child.memory.ResetOpen(SharedMemoryMode::OpenOnly, child.name.c_str(), ReadOnly);
    // Still no name means that the memory does not exist yet. This is not counted as a fault, and
    // the next composition tries to open it again.
    if (!child.memory.HasName())
        return false;

    // An existing mapping is reused, so Remap runs only while there is no address. Only its
    // failure reaches Fail.
    return child.pixels.GetAddress() ||
           child.pixels.Remap(child.memory, ReadOnly, GetImageSize(child.width, child.height)) ||
           Fail(faults, "Unable to map shared mem for child");
}

/// The part of the parent that the child covers; nothing when it lies outside.
std::optional<RECT> Clip(const ChildSurface& child, const ViewOptions& parent)
{
    // The sums are made in 64 bits, so position plus size cannot wrap around, and the LONG_MAX
    // limit keeps the cast in range. With a parent 800 wide, a child at x 700 that is 200 wide
    // gets left 700 and right 800.
    const auto clip = [](uint64_t edge, uint64_t limit) {
        return static_cast<LONG>(std::min({edge, limit, uint64_t{LONG_MAX}}));
    };
    const RECT place{clip(child.x, parent.Width), clip(child.y, parent.Height),
                     clip(uint64_t{child.x} + child.width, parent.Width),
                     clip(uint64_t{child.y} + child.height, parent.Height)};
    // A child wholly outside collapses to an empty range: at x 900 in a parent 800 wide, both left
    // and right become 800.
    return place.left < place.right && place.top < place.bottom ? std::optional(place) : std::nullopt;
}

/// Copies the top left `width` by `height` pixels of a child.
void CopyRows(const ChildSurface& child, uint64_t width, uint64_t height, uint8_t* target,
              uint64_t targetPitch)
{
    const uint8_t* source = child.pixels.GetAddress();
    // The child's rows lie without gaps, so the step is its full width even when fewer pixels of
    // each row are copied. The target has its own pitch, hence the copy row by row.
    const uint64_t sourcePitch = child.width * BytesPerPixel;
    for (uint64_t row = 0; row < height; ++row)
        std::memcpy(target + row * targetPitch, source + row * sourcePitch, width * BytesPerPixel);
}

/// Visits the children that show, in ascending id: a later one covers an earlier one.
template <class Compose>
void ForEachVisibleChild(ActiveParamsDx9& view, FrameFaults& faults, Compose compose)
{
    for (auto& [id, child] : view.childSurfaces)
    {
        // MapChild comes first, and a child that fails it is skipped without stopping the ones
        // after it.
        if (const auto place = MapChild(child, faults) ? Clip(child, view.params.options) : std::nullopt)
            compose(child, *place);
    }
}

bool ComposeInMemory(uint32_t buffer, ActiveParamsDx9& view, FrameFaults& faults)
{
    MappedView& frame = view.buffers[buffer].writableView;
    // The mapping is made on first use and stays with the buffer for later frames.
    if (!frame)
        frame = MapView(ToHandle(view.params.clientSurfaces[buffer]), FILE_MAP_ALL_ACCESS,
                        view.params.GetFrameSize());
    if (!frame)
        return Fail(faults, "Unable to map composition texture for child");

    const uint64_t pitch = view.params.options.Width * BytesPerPixel;
    ForEachVisibleChild(view, faults, [&](const ChildSurface& child, const RECT& place) {
        // Child positions are unsigned, so clipping cuts only at the right and bottom. The copy
        // can therefore start at the child's first pixel, and only the target needs an offset.
        CopyRows(child, place.right - place.left, place.bottom - place.top,
                 &frame[place.top * pitch + place.left * BytesPerPixel], pitch);
    });
    return true;
}

} // namespace

bool UISystemRendererDx9::ComposeChildren(uint32_t buffer, ActiveParamsDx9& view, FrameFaults& faults)
{
    // CanWorkOn is asked first also for its effects: it may reset the device and recreate
    // resources even for a view without pop-ups.
    if (!CanWorkOn(view) || view.childSurfaces.empty())
        return false;
    if (view.params.options.UsesSharedMemory)
        return ComposeInMemory(buffer, view, faults);

    const auto target =
        OpenSharedTexture(buffer, view) ? view.buffers[buffer].texture->GetSurface() : nullptr;
    if (!target)
        return Fail(faults, "Unable to create composition texture for child");

    ForEachVisibleChild(view, faults, [&](ChildSurface& child, const RECT& place) {
        DrawChild(child, place, target.Get(), faults);
    });
    return true;
}

void UISystemRendererDx9::DrawChild(ChildSurface& child, const RECT& place, IDirect3DSurface9* target,
                                    FrameFaults& faults)
{
    // The texture is kept in the child and reused. A texture in the default pool can be locked
    // only if it is dynamic.
    if (!child.texture)
        child.texture = CreateTexture(child.width, child.height, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8);
    const auto surface = child.texture ? child.texture->GetSurface() : nullptr;
    if (!surface)
    {
        Fail(faults, child.texture ? "Unable to get context mem texture surface for child"
                                   : "Unable to create context mem texture for child");
        return;
    }

    D3DLOCKED_RECT locked;
    if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_DISCARD)))
        return;
    // The whole child is copied, not just its visible part, because a discarding lock keeps none
    // of the former contents. The driver chooses the pitch, which may exceed the width of a row.
    CopyRows(child, child.width, child.height, static_cast<uint8_t*>(locked.pBits), locked.Pitch);
    surface->UnlockRect();

    // Both rectangles have the same size, so nothing is scaled and no filter is needed. If 100 of
    // 200 columns are visible, the source spans 0 to 100.
    const RECT visible{0, 0, place.right - place.left, place.bottom - place.top};
    m_device->StretchRect(surface.Get(), &visible, target, &place, D3DTEXF_NONE);
}

// Without a shared handle the texture is private. With a pointer to a handle that is not null,
// Direct3D opens the existing shared texture instead, and the size and format must match it.
TextureHolderPtr UISystemRendererDx9::CreateTexture(uint32_t width, uint32_t height, DWORD usage,
                                                    D3DFORMAT format, HANDLE* sharedHandle)
{
    ComPtr<IDirect3DTexture9> texture;
    if (!CheckDevice() || FAILED(m_device->CreateTexture(width, height, 1, usage, format, D3DPOOL_DEFAULT,
                                                         &texture, sharedHandle)))
    {
        return nullptr;
    }
    return TryMake<TextureHolder>(NEROVAST_TAG("UISystemRenderer"), std::move(texture), m_liveTextures);
}

bool UISystemRendererDx9::OpenSharedTexture(uint32_t buffer, ActiveParamsDx9& view)
{
    SurfaceBuffer& open = view.buffers[buffer];
    HANDLE handle = ToHandle(view.params.clientSurfaces[buffer]);
    if (!open.texture || open.handle != handle)
    {
        const ViewOptions& options = view.params.options;
        // The local copy goes to CreateTexture, which takes a pointer, while the buffer remembers
        // the handle that was asked for. A different handle later causes a reopening, and so does
        // a missing texture after a failure.
        open.handle = handle;
        open.texture =
            CreateTexture(options.Width, options.Height, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, &handle);
    }
    return open.texture != nullptr;
}

bool UISystemRendererDx9::Flush()
{
    const ScopedLock lock(m_lock);
    // The event is signalled once the GPU has finished the commands issued before it.
    if (!CheckDevice() || !m_flushQuery || FAILED(m_flushQuery->Issue(D3DISSUE_END)))
        return false;

    // A lost device answers with an error, which ends the wait too.
    while (m_flushQuery->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE)
        Sleep(0);
    return true;
}

} // namespace Nerovast::UI
