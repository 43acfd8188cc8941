#pragma once

#include <Nerovast/Resources.h>

namespace Nerovast::UI
{

/// Serves resources from plain files, with one byte range per read. Both operations signal before they
/// return.
///
/// This is no sandbox: it opens whatever path a URL names, absolute or with "..", and decodes nothing.
/// A game that shows pages it does not trust supplies a handler of its own.
class DefaultFileHandler final : public FileHandler
{
public:
    void ReadFile(const wchar_t* url, URLRequest* request, ResourceResponse* response) override;
    void WriteFile(const wchar_t* url, ResourceData* data) override;
};

} // namespace Nerovast::UI
