// The font map record, shared by the font map, text layout and text drawing sources of this module.
#ifndef RENDER_FONT_MAP_PRIVATE_H
#define RENDER_FONT_MAP_PRIVATE_H

#include "render/font_map.h"
#include "zvlib/hashtable.h"

namespace zvRender
{
    struct FontMap
    {
        FontMap();
        ~FontMap();

        zvGraphics::HTexture      m_Texture;
        HMaterial                 m_Material; // not owned
        zvHashTable32<Glyph>      m_Glyphs;   // the font map's own copies, by code point
        float                     m_ShadowX;
        float                     m_ShadowY;
        float                     m_MaxAscent;
        float                     m_MaxDescent;
        float                     m_SdfSpread;
        float                     m_SdfOffset;
        float                     m_SdfOutline;
        float                     m_SdfShadow;
        float                     m_Alpha;
        float                     m_OutlineAlpha;
        float                     m_ShadowAlpha;
        uint32_t                  m_CacheWidth;
        uint32_t                  m_CacheHeight;
        uint8_t*                  m_GlyphData;     // owned
        Glyph**                   m_Cache;         // one glyph per cell (null: empty), row by row; owned
        uint32_t                  m_CacheCursor;   // the next cell to try
        bool                      m_CacheCleared;  // the cache texture has its storage, cleared
        zvGraphics::TextureFormat m_CacheFormat;
        zvGraphics::TextureFilter m_MinFilter;
        zvGraphics::TextureFilter m_MagFilter;
        uint32_t                  m_CacheColumns;
        uint32_t                  m_CacheRows;
        uint8_t*                  m_CellTempData;  // cell width x height x 4 bytes for one inflated glyph
        uint32_t                  m_CacheCellWidth;
        uint32_t                  m_CacheCellHeight;
        uint32_t                  m_CacheCellMaxAscent;
        uint8_t                   m_CacheCellPadding;
        uint8_t                   m_LayerMask;
        // Checked against every glyph when glyphs are entered.
        uint64_t                  m_GlyphDataSize;
        uint8_t                   m_GlyphChannels;
        uint32_t                  m_MaxTextureSize;
    };
}

#endif
