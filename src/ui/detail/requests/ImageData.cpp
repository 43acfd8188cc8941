// Pictures that the game shares with a page, in a named block that the host reads under a named mutex.
#include "ui/detail/ContextImpl.h"

#include <algorithm>

namespace Nerovast::UI
{
namespace
{

/// The start of the block. The pixels follow, and then four bytes that nobody uses.
struct ImageDataBlock
{
    uint32_t width;
    uint32_t height;
};
static_assert(sizeof(ImageDataBlock) == 8, "the host reads this layout");

constexpr uint64_t BlockOverhead = sizeof(ImageDataBlock) + 4;
constexpr size_t BlockNameLength = 28;
constexpr DWORD MutexTimeoutMs = 1000;

/// Ends itself in Release(), which its view calls at the latest: the context and the binder outlive it.
class ImageDataImpl final : public ImageData, Pinned
{
public:
    ImageDataImpl(ContextImpl& context, ActiveParamsDx9& view, const char* name, ImageDataBlock size)
        : m_context(context), m_viewId(view.id), m_binder(view.binder), m_name(name), m_size(size)
    {
    }

    bool Initialize(const void* pixels, bool flipY)
    {
        const std::string blockName(IPC::ToText(IPC::MakeRandomUuid()).data(), BlockNameLength);
        const uint64_t blockSize = GetImageSize(m_size.width, m_size.height) + BlockOverhead;
        if (blockSize <= UINT32_MAX)
        {
            m_mapping.reset(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                               static_cast<DWORD>(blockSize), blockName.c_str()));
            m_block = MapView(m_mapping.get(), FILE_MAP_WRITE, blockSize);
        }
        if (!m_block)
        {
            NEROVAST_LOG(Error, "Unable to map shared memory for ImageData!");
            return false;
        }

        m_mutex.reset(CreateMutexA(nullptr, FALSE, ("m" + blockName).c_str()));
        if (!m_mutex)
            NEROVAST_LOG(Warning, "Unable to create synchronization object for ImageData");

        StoreUnaligned(m_block.get(), m_size);
        CopyPixels(pixels, flipY);
        Trigger("_nerovastCreateImageData", blockName.c_str());
        Trigger("_nerovastUpdatedImageData");
        return true;
    }

    void Update(const void* pixels, bool flipY) override
    {
        // After a time-out the copy goes ahead: a torn picture is better than a stuck game.
        if (m_mutex)
            WaitForSingleObject(m_mutex.get(), MutexTimeoutMs);
        CopyPixels(pixels, flipY);
        if (m_mutex)
            ReleaseMutex(m_mutex.get());
        Trigger("_nerovastUpdatedImageData");
    }

    void Release() override
    {
        m_context.RemoveImageData(m_viewId, this);
        Deleter()(this);
    }

private:
    void CopyPixels(const void* pixels, bool flipY)
    {
        const uint64_t pitch = m_size.width * BytesPerPixel;
        for (uint64_t row = 0; pitch != 0 && row < m_size.height; ++row)
        {
            const uint64_t sourceRow = flipY ? m_size.height - 1 - row : row;
            std::memcpy(&m_block[sizeof(ImageDataBlock) + row * pitch],
                        static_cast<const uint8_t*>(pixels) + sourceRow * pitch, pitch);
        }
    }

    /// Every event about an image starts with its name.
    template <class... Texts>
    void Trigger(const char* event, Texts... texts)
    {
        m_binder.BeginEvent(event, 1 + sizeof...(texts));
        for (const char* text : {m_name.c_str(), texts...})
            m_binder.Bind(text);
        m_binder.EndEvent();
    }

    ContextImpl& m_context;
    const uint32_t m_viewId;
    ViewBinder& m_binder;
    const String m_name;
    const ImageDataBlock m_size;
    UniqueHandle m_mutex;
    UniqueHandle m_mapping;
    MappedView m_block;
};

} // namespace

ImageData* ContextImpl::CreateImageData(uint32_t viewId, const char* name, uint32_t width, uint32_t height,
                                        const void* pixels, bool flipY)
{
    const ViewRef view = FindView(viewId);
    if (!view)
        return nullptr;

    // Room on the list comes first: once the page has heard of the image, nothing may fail.
    view->imageData.reserve(view->imageData.size() + 1);
    auto image = Make<ImageDataImpl>(NEROVAST_TAG("ContextImpl"), *this, *view, OrEmpty(name),
                                     ImageDataBlock{width, height});
    return image->Initialize(pixels, flipY) ? view->imageData.emplace_back(image.release()) : nullptr;
}

void ContextImpl::RemoveImageData(uint32_t viewId, const ImageData* image)
{
    const ViewRef view = FindView(viewId);
    if (view && std::erase(view->imageData, image) == 0)
        ReportAssertion("Trying to destroy an image data object that is not registered");
}

} // namespace Nerovast::UI
