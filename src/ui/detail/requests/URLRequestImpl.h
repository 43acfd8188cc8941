#pragma once

#include "Protocol/Records.h"

#include <Nerovast/Resources.h>

namespace Nerovast::UI::Detail
{

/// Lives on the stack of the handler that shows it to the game.
class URLRequestImpl final : public URLRequest
{
public:
    explicit URLRequestImpl(Protocol::URLRequestRecord record) : m_record(std::move(record)) {}

    const Protocol::URLRequestRecord& GetRecord() const { return m_record; }

    const wchar_t* GetURL() const override { return m_record.url.c_str(); }
    const char* GetMethod() const override { return m_record.method.c_str(); }
    const wchar_t* GetSecondaryURL() const override { return m_record.secondaryUrl.c_str(); }
    void SetURL(const wchar_t* url) override { m_record.url = OrEmpty(url); }
    void SetMethod(const char* method) override { m_record.method = OrEmpty(method); }
    void SetSecondaryURL(const wchar_t* url) override { m_record.secondaryUrl = OrEmpty(url); }
    void ClearFirstFlag() override { m_record.firstFlag = false; }

    const char* GetHeaderValue(const char* name) const override;
    int32_t FindHeader(const char* name) const override;
    bool HasHeader(const char* name) const override { return FindHeader(name) >= 0; }
    const HTTPHeader* GetHeaders() const override;
    uint32_t GetHeadersCount() const override;
    void SetHeader(const char* name, const char* value) override;
    void AddHeader(const char* name, const char* value) override;
    void RemoveHeader(const char* name) override;
    void SetHeaders(const HTTPHeader* headers, uint32_t count) override;

private:
    Protocol::URLRequestRecord m_record;
    mutable Vector<HTTPHeader> m_headerView;
};

} // namespace Nerovast::UI::Detail
