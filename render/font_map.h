// Font maps and the glyph cache.
//
// A font map (HFontMap) holds what drawing text in one font needs: the metrics of every glyph, the glyph
// bitmaps in one data block (each record a compression byte, then raw pixels or a zlib/gzip stream of
// delta-coded pixels), the line metrics, the outline, shadow and distance-field settings, and a cache
// texture. The cache texture is a grid of equal cells; a glyph is copied into a cell the first time it
// is drawn. When every cell is taken, the cell of a glyph that was not drawn in the current text frame
// is reused, in circular order, so a text never evicts its own earlier characters.
//
// Lifecycle: fill FontMapParams (FontMapParamsFromRSF does it from a compiled "font_map"), NewFontMap;
// per drawn glyph GetGlyph, then AddGlyphToCache while the glyph is not in the cache; SetFontMap on a
// reload; DeleteFontMap. Glyph records are checked against the data block and the cache cell when they
// are entered: a glyph whose data lies outside the block or whose bitmap does not fit a cell is refused
// with an error log and left out of the font. Main thread only.
//
// The text context that drives the cache (its frame counter) belongs to the render context; the cache
// functions here take the frame number itself.
#ifndef RENDER_FONT_MAP_H
#define RENDER_FONT_MAP_H

#include <stdint.h>

#include "graphics/graphics.h"
#include "render/proto/font_rsf.h"
#include "zvsdk/zvlib/array.h"

namespace zvRender
{
    typedef struct Material* HMaterial;
    typedef struct FontMap*  HFontMap;

    // The layers a font map draws: the face always, outline and shadow when set.
    enum RenderLayerMask
    {
        FACE = 0x1,
        OUTLINE = 0x2,
        SHADOW = 0x4,
    };

    struct Glyph
    {
        uint32_t m_Character;
        uint32_t m_Width;          // bitmap width in pixels, 0 for glyphs without a bitmap (space)
        float    m_Advance;
        float    m_LeftBearing;
        uint32_t m_Ascent;
        uint32_t m_Descent;
        int32_t  m_X;              // top-left pixel of the glyph's cell while it is cached
        int32_t  m_Y;
        bool     m_InCache;
        uint64_t m_GlyphDataOffset; // the record in the glyph data block
        uint64_t m_GlyphDataSize;
        uint32_t m_Frame;          // text frame in which the glyph was last drawn or cached
    };

    struct FontMapParams
    {
        FontMapParams();

        zvArray<Glyph> m_Glyphs;
        float          m_ShadowX;
        float          m_ShadowY;
        float          m_MaxAscent;
        float          m_MaxDescent;
        float          m_SdfSpread;
        float          m_SdfOffset;
        float          m_SdfOutline;
        float          m_SdfShadow;
        float          m_Alpha;        // no default: set by the caller
        float          m_OutlineAlpha; // no default
        float          m_ShadowAlpha;  // no default
        uint32_t       m_CacheWidth;
        uint32_t       m_CacheHeight;
        uint8_t        m_GlyphChannels;      // 1, 3 or 4
        void*          m_GlyphData;          // malloc'ed; the font map owns it from NewFontMap/SetFontMap on,
                                             // also when the call fails
        uint64_t       m_GlyphDataSize;      // bytes of m_GlyphData: every glyph record must lie inside
        uint32_t       m_CacheCellWidth;
        uint32_t       m_CacheCellHeight;
        uint32_t       m_CacheCellMaxAscent; // no default
        uint8_t        m_CacheCellPadding;
        uint8_t        m_LayerMask;
        zvRenderRSF::FontTextureFormat m_ImageFormat;
    };

    // Fills params from a loaded "font_map" message: every glyph (not in the cache), the settings and a
    // malloc'ed copy of the glyph data. The material path is left to the caller.
    void FontMapParamsFromRSF(const zvRenderRSF::FontMap& desc, FontMapParams& params);

    // Null after an error log when the channel count is not 1, 3 or 4, when there are no glyphs, or when
    // the cache layout has no cell (cell size 0, or cells larger than the texture) or a texture larger
    // than the device allows.
    HFontMap NewFontMap(zvGraphics::HContext graphics_context, FontMapParams& params);
    // Replaces glyphs, metrics, glyph data and cache layout, and empties the cache. Returns false after an
    // error log (for the same reasons as NewFontMap) and leaves the font map as it was.
    bool     SetFontMap(HFontMap font_map, FontMapParams& params);
    void     DeleteFontMap(HFontMap font_map);

    zvGraphics::HTexture GetFontMapTexture(HFontMap font_map);
    void      SetFontMapMaterial(HFontMap font_map, HMaterial material);
    HMaterial GetFontMapMaterial(HFontMap font_map);
    uint32_t  GetFontMapResourceSize(HFontMap font_map);
    bool      VerifyFontMapMinFilter(HFontMap font_map, zvGraphics::TextureFilter filter);
    bool      VerifyFontMapMagFilter(HFontMap font_map, zvGraphics::TextureFilter filter);

    // The glyph of a code point, else that of '~', else null after a warning log (on every lookup).
    Glyph* GetGlyph(HFontMap font_map, uint32_t code_point);

    // Places a glyph that is not in the cache into a free cell, or into the next cell whose glyph was not
    // drawn in `frame`, and uploads its bitmap there. offset_y is the cell max ascent - the glyph's ascent.
    // Afterwards the glyph is in the cache unless no cell was usable or its bitmap could not be decoded.
    void AddGlyphToCache(HFontMap font_map, uint32_t frame, Glyph* glyph, int16_t offset_y);
}

#endif
