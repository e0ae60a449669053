// The graphics schemas: messages encoded by protoc from text load into the generated records with
// their defaults, and a shader description's variant is picked by language.
#include <gtest/gtest.h>

#include "graphics/graphics.h"
#include "rsf/rsf.h"

using namespace zvGraphics;

// Each test loads a fixture through the descriptor of the record type it wants, checks the fields,
// and hands the record back to FreeMessage. Load adds the fixture's name to the test binary
// directory and records a failed load without ending the test, so callers assert that the pointer
// is not null before reading through it. Repeated fields are a count with a data pointer, and
// their count is checked before an element is read.
template <typename T>
static T* Load(const char* name)
{
    void* message = 0;
    std::string path = std::string(ZV_TEST_BINARY_DIR) + "/fixtures/" + name;
    EXPECT_EQ(zvRSF::RESULT_OK, zvRSF::LoadMessageFromFile(path.c_str(), T::m_RSFDescriptor, &message)) << path;
    return (T*)message;
}

TEST(GraphicsSchemas, ShaderDescriptions)
{
    ShaderDesc* empty = Load<ShaderDesc>("empty_shader_desc.shaderc");
    ASSERT_TRUE(empty != 0);
    EXPECT_EQ(0u, empty->m_Shaders.m_Count);
    // The caller owns the loaded record, so it is freed once the last field has been read.
    zvRSF::FreeMessage(empty);

    ShaderDesc* two = Load<ShaderDesc>("two_variants.shaderc");
    ASSERT_TRUE(two != 0);
    ASSERT_EQ(2u, two->m_Shaders.m_Count);
    // Index 1 is in range because the count of 2 was asserted just above.
    const ShaderDesc::Shader& desktop = two->m_Shaders.m_Data[1];
    EXPECT_EQ(ShaderDesc::LANGUAGE_GLSL_SM140, desktop.m_Language);
    // The source is bytes with a length, so the string is built from both and needs no terminator.
    EXPECT_EQ("#version 140\nvoid main() {}", std::string((const char*)desktop.m_Source.m_Data, desktop.m_Source.m_Count));
    ASSERT_EQ(1u, desktop.m_Attributes.m_Count);
    EXPECT_STREQ("position", desktop.m_Attributes.m_Data[0].m_Name);
    EXPECT_EQ(0u, desktop.m_Attributes.m_Data[0].m_Binding);
    zvRSF::FreeMessage(two);

    EXPECT_STREQ("shader_desc", ShaderDesc::m_RSFDescriptor->m_Name);
    EXPECT_STREQ("texture_image", TextureImage::m_RSFDescriptor->m_Name);
}

TEST(GraphicsSchemas, TextureImageAndProfileDefaults)
{
    TextureImage* image = Load<TextureImage>("texture_image.texturec");
    ASSERT_TRUE(image != 0);
    EXPECT_EQ(TextureImage::TYPE_2D, image->m_Type);
    ASSERT_EQ(1u, image->m_Alternatives.m_Count);
    const TextureImage::Image& alternative = image->m_Alternatives.m_Data[0];
    EXPECT_EQ(TextureImage::COMPRESSION_TYPE_DEFAULT, alternative.m_CompressionType);
    EXPECT_EQ(TextureImage::TEXTURE_FORMAT_RGBA, alternative.m_Format);
    ASSERT_EQ(16u, alternative.m_Data.m_Count);
    // Index 15 is the last of the 16 bytes, so data cut short would show here.
    EXPECT_EQ(16, alternative.m_Data.m_Data[15]);
    zvRSF::FreeMessage(image);

    PlatformProfile* profile = Load<PlatformProfile>("platform_profile.profilec");
    ASSERT_TRUE(profile != 0);
    EXPECT_TRUE(profile->m_PremultiplyAlpha);
    EXPECT_EQ(PlatformProfile::OS_ID_LINUX, profile->m_Os);
    ASSERT_EQ(1u, profile->m_Formats.m_Count);
    EXPECT_EQ(TextureFormatAlternative::BEST, profile->m_Formats.m_Data[0].m_CompressionLevel);
    EXPECT_EQ(TextureImage::COMPRESSION_TYPE_DEFAULT, profile->m_Formats.m_Data[0].m_CompressionType);
    zvRSF::FreeMessage(profile);
}
