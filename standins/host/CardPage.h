#pragma once

#include "host/Canvas.h"
#include "host/Page.h"

namespace StandIn
{

/// Any page that is not the sample's: a plain card that names the path and the size of the view, so that a
/// first program sees its frames arrive before it has a page of its own.
class CardPage : public Page
{
public:
    CardPage(const std::wstring& url, Canvas& canvas);

    void Paint() override;

private:
    const std::string m_path;
    Canvas& m_canvas;
};

} // namespace StandIn
