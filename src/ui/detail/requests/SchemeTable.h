#pragma once

#include "Libraries/Foundation/Memory.h"

#include <Nerovast/Resources.h>
#include <Nerovast/ViewContext.h>

#include <string_view>

namespace Nerovast::UI
{

/// The library's own URL scheme.
inline constexpr const char* OwnScheme = "vexo";

/// Which file handler serves which URL scheme. It owns none of them.
class SchemeTable
{
public:
    /// `schemes` may be null.
    void Fill(FileHandler* defaultHandler, const CustomSchemeList* schemes);

    /// The first entry whose name is exactly the URL's scheme, or else the default handler.
    FileHandler& SelectFileHandler(std::wstring_view url) const;

private:
    struct Entry
    {
        String scheme;
        FileHandler* handler;
    };

    Vector<Entry> m_entries; ///< The first is the library's own scheme, with the default handler.
};

} // namespace Nerovast::UI
