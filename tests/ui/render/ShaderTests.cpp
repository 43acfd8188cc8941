#include "support/FloorTest.h"
#include "support/Gpu.h"
#include "ui/render/CompiledShaders.h"

using namespace Nerovast::UI;
using namespace Testing;
using enum CompiledShader::Kind;

using Shaders = FloorTest;

TEST_F(Shaders, AreFoundByNameAndExactDefines)
{
    const CompiledShader::Define defines[] = {{"NO_FILTERING", ""}, {"NO_FILTERING", "1"}};
    EXPECT_EQ(CompiledShaderRegistry::Find("FullScreenVs")->parameters.size(), 2u);
    EXPECT_EQ(CompiledShaderRegistry::Find("FullScreenVs", {defines, 1})->parameters.size(), 4u);
    EXPECT_EQ(CompiledShaderRegistry::Find("FullScreenVs", {defines + 1, 1}), nullptr);
    EXPECT_EQ(CompiledShaderRegistry::Find("FullScreenVs", defines), nullptr);

    EXPECT_EQ(DxShader::CreateVertex(nullptr, "FullScreenVs11"), nullptr);
    EXPECT_THAT(log.Take(),
                ElementsAre("W Unable to find compiled shader or defines do not match: FullScreenVs11"));
}

TEST_F(Shaders, EveryRecordHoldsRealBytecode)
{
    EXPECT_EQ(CompiledShaderRegistry::Get().size(), 9u);
    for (const CompiledShader& record : CompiledShaderRegistry::Get())
    {
        SCOPED_TRACE(record.name);
        if (record.kind == Vertex11 || record.kind == Pixel11)
        {
            // The container's mark, and the size that it states for itself.
            EXPECT_EQ(std::pair(record.bytecode[0], record.bytecode[6]),
                      std::pair(0x43425844ul, DWORD(record.bytecode.size_bytes())));
            continue;
        }
        const auto create = record.kind == Vertex9 ? DxShader::CreateVertex : DxShader::CreatePixel;
        const auto shader = create(&GetGameDevice(), record.name, record.defines);
        ASSERT_NE(shader, nullptr);
        EXPECT_EQ(shader->GetParameterRegister("Height"), record.kind == Vertex9 ? 1 : DxShader::NoRegister);
    }
}
