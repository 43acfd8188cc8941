#pragma once

#include <Nerovast/Resources.h>

namespace Nerovast::UI
{

/// Serves resources from plain files, with one byte range per read. Both operations signal before they
/// return.
///
/// A write never changes the stored file in place. The bytes go to a spare file under a short name in the
/// same folder, which the system deletes should the game die first; that file then takes the stored one's
/// name in one step, with its hidden, system, archive and not-indexed marks. A program that reads the stored
/// file and lets it be deleted meanwhile, as the reads of this handler do, keeps the old bytes. One that
/// holds it open without letting it be renamed leaves nothing to replace: the write then fails and the file
/// stays as it was, since a write in place would show that program the bytes changing under it, and a failure
/// halfway would leave half a file to everyone. A read-only file is refused as well, as an open for writing
/// would be. Since the stored name gets a new file, another name of the old one, a hard link, keeps the old
/// bytes.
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
