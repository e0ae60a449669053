/*
 * Builds and reloads fonts whose glyph bitmaps are uploaded on demand into one texture divided
 * into equal cells. The parameters pass a layout check, hand their glyph data block to the font
 * map, and have their glyphs checked one by one into a hash table. GetGlyph then finds a glyph's
 * record, and AddGlyphToCache gives it a cell, evicting a glyph of another frame if needed, and
 * has its bitmap unpacked and uploaded. The cell array holds pointers into the glyph table, so the
 * two must be replaced together.
 */
#include "render/font_map_private.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>

#include "zvlib/zlib.h"
#include "zvsdk/zvlib/log.h"

#define ZV_LOG_DOMAIN "RENDER"

namespace zvRender
{
    using namespace zvGraphics;

    // The defaults alone make no font: CheckLayout refuses cell sizes of zero, so a caller has to
    // fill in at least the glyphs, the cache size and the cell size.
    FontMapParams::FontMapParams()
        : m_ShadowX(0.0f)
        , m_ShadowY(0.0f)
        , m_MaxAscent(0.0f)
        , m_MaxDescent(0.0f)
        , m_SdfSpread(1.0f)
        , m_SdfOffset(0.0f)
        , m_SdfOutline(0.0f)
        , m_SdfShadow(0.0f)
        , m_Alpha(0.0f)
        , m_OutlineAlpha(0.0f)
        , m_ShadowAlpha(0.0f)
        , m_CacheWidth(0)
        , m_CacheHeight(0)
        , m_GlyphChannels(1)
        , m_GlyphData(0)
        , m_GlyphDataSize(0)
        , m_CacheCellWidth(0)
        , m_CacheCellHeight(0)
        , m_CacheCellMaxAscent(0)
        , m_CacheCellPadding(0)
        , m_LayerMask(FACE)
        , m_ImageFormat(zvRenderRSF::TYPE_BITMAP)
    {
    }

    FontMap::FontMap()
    {
        m_Texture = 0;
        m_Material = 0;
        m_ShadowX = m_ShadowY = m_MaxAscent = m_MaxDescent = 0.0f;
        m_SdfSpread = 1.0f;
        m_SdfOffset = m_SdfOutline = m_SdfShadow = 0.0f;
        m_Alpha = m_OutlineAlpha = m_ShadowAlpha = 1.0f;
        m_CacheWidth = m_CacheHeight = 0;
        m_GlyphData = 0;
        m_Cache = 0;
        m_CacheCursor = 0;
        m_CacheCleared = false;
        m_CacheFormat = TEXTURE_FORMAT_LUMINANCE;
        m_MinFilter = TEXTURE_FILTER_LINEAR;
        m_MagFilter = TEXTURE_FILTER_LINEAR;
        m_CacheColumns = m_CacheRows = 0;
        m_CellTempData = 0;
        m_CacheCellWidth = m_CacheCellHeight = m_CacheCellMaxAscent = 0;
        m_CacheCellPadding = 0;
        m_LayerMask = FACE;
        m_GlyphDataSize = 0;
        m_GlyphChannels = 1;
        m_MaxTextureSize = 0;
    }

    // The glyphs named by m_Cache live in m_Glyphs, so only the pointer array is freed here. The
    // texture belongs to the font map; the material is only referenced and is left alone.
    FontMap::~FontMap()
    {
        free(m_GlyphData);
        free(m_Cache);
        free(m_CellTempData);
        if (m_Texture)
            DeleteTexture(m_Texture);
    }

    // Turns the loaded message into parameters with their own copy of the glyph data, so they do
    // not depend on the message's block afterwards. Params must not own a block on entry, as the
    // pointer is overwritten.
    void FontMapParamsFromRSF(const zvRenderRSF::FontMap& desc, FontMapParams& params)
    {
        params.m_Glyphs.SetCapacity(desc.m_Glyphs.m_Count);
        params.m_Glyphs.SetSize(0);
        for (uint32_t i = 0; i < desc.m_Glyphs.m_Count; ++i)
        {
            const zvRenderRSF::FontMap::Glyph& in = desc.m_Glyphs.m_Data[i];
            Glyph g;
            memset(&g, 0, sizeof(g));
            g.m_Character = in.m_Character;
            g.m_Width = in.m_Width;
            g.m_Advance = in.m_Advance;
            g.m_LeftBearing = in.m_LeftBearing;
            g.m_Ascent = in.m_Ascent;
            g.m_Descent = in.m_Descent;
            g.m_GlyphDataOffset = in.m_GlyphDataOffset;
            g.m_GlyphDataSize = in.m_GlyphDataSize;
            params.m_Glyphs.Push(g);
        }
        params.m_ShadowX = desc.m_ShadowX;
        params.m_ShadowY = desc.m_ShadowY;
        params.m_MaxAscent = desc.m_MaxAscent;
        params.m_MaxDescent = desc.m_MaxDescent;
        params.m_SdfSpread = desc.m_SdfSpread;
        params.m_SdfOffset = desc.m_SdfOffset;
        params.m_SdfOutline = desc.m_SdfOutline;
        params.m_SdfShadow = desc.m_SdfShadow;
        params.m_Alpha = desc.m_Alpha;
        params.m_OutlineAlpha = desc.m_OutlineAlpha;
        params.m_ShadowAlpha = desc.m_ShadowAlpha;
        params.m_CacheWidth = desc.m_CacheWidth;
        params.m_CacheHeight = desc.m_CacheHeight;
        params.m_GlyphChannels = (uint8_t)desc.m_GlyphChannels;
        params.m_CacheCellWidth = desc.m_CacheCellWidth;
        params.m_CacheCellHeight = desc.m_CacheCellHeight;
        params.m_CacheCellMaxAscent = desc.m_CacheCellMaxAscent;
        params.m_CacheCellPadding = (uint8_t)desc.m_GlyphPadding;
        params.m_LayerMask = (uint8_t)desc.m_LayerMask;
        params.m_ImageFormat = desc.m_ImageFormat;
        params.m_GlyphDataSize = desc.m_GlyphData.m_Count;
        params.m_GlyphData = 0;
        if (desc.m_GlyphData.m_Count > 0)
        {
            params.m_GlyphData = malloc(desc.m_GlyphData.m_Count);
            memcpy(params.m_GlyphData, desc.m_GlyphData.m_Data, desc.m_GlyphData.m_Count);
        }
    }

    // Bytes of a glyph's bitmap with its padding: what one cache upload reads.
    static uint64_t BitmapBytes(const Glyph& g, uint32_t padding, uint32_t channels)
    {
        // Padding counts on both sides: width 10, ascent 12, descent 3 and padding 1 give 12 x 17
        // = 204 bytes with one channel and 816 with four. The 64-bit factors keep the product from
        // wrapping at 32 bits.
        return ((uint64_t)g.m_Width + 2 * padding) * ((uint64_t)g.m_Ascent + g.m_Descent + 2 * padding) * channels;
    }

    static bool CacheFormatOf(uint8_t channels, TextureFormat* format)
    {
        switch (channels)
        {
        case 1: *format = TEXTURE_FORMAT_LUMINANCE; return true;
        case 3: *format = TEXTURE_FORMAT_RGB; return true;
        case 4: *format = TEXTURE_FORMAT_RGBA; return true;
        default: return false;
        }
    }

    // What a font map cannot be built from: every later step relies on a cache of at least one cell and
    // a glyph table of at least one entry.
    static bool CheckLayout(const FontMapParams& p, uint32_t max_texture_size)
    {
        TextureFormat format;
        if (!CacheFormatOf(p.m_GlyphChannels, &format))
        {
            ZV_LOG_ERROR("Invalid channel count for glyph data!");
            return false;
        }
        if (p.m_Glyphs.Size() == 0)
        {
            ZV_LOG_ERROR("A font map needs at least one glyph");
            return false;
        }
        // The zero tests stand first because the divisions after them need a nonzero cell size. A
        // quotient of zero means that not even one cell fits, and AddGlyphToCache takes its cursor
        // modulo the cell count.
        if (p.m_CacheCellWidth == 0 || p.m_CacheCellHeight == 0 || p.m_CacheWidth / p.m_CacheCellWidth == 0 ||
            p.m_CacheHeight / p.m_CacheCellHeight == 0)
        {
            ZV_LOG_ERROR("Invalid glyph cache: cells of %ux%u in a texture of %ux%u", p.m_CacheCellWidth,
                         p.m_CacheCellHeight, p.m_CacheWidth, p.m_CacheHeight);
            return false;
        }
        if (p.m_CacheWidth > max_texture_size || p.m_CacheHeight > max_texture_size)
        {
            ZV_LOG_ERROR("Invalid glyph cache: a texture of %ux%u exceeds the largest texture size %u", p.m_CacheWidth,
                         p.m_CacheHeight, max_texture_size);
            return false;
        }
        return true;
    }

    // A glyph record must lie inside the data block, and its bitmap inside one cache cell with its
    // baseline at the cell's max ascent; a raw bitmap must hold every pixel the upload reads.
    static bool CheckGlyph(const FontMap* f, const Glyph& g)
    {
        uint64_t offset = g.m_GlyphDataOffset, size = g.m_GlyphDataSize;
        // Comparing size with what remains after offset avoids a sum that could wrap. In a block
        // of 100 bytes, offset 90 with size 10 passes and with size 11 does not.
        if (offset > f->m_GlyphDataSize || size > f->m_GlyphDataSize - offset)
        {
            ZV_LOG_ERROR("Glyph %x refused: its data (offset %llu, size %llu) lies outside the glyph data block of %llu bytes",
                         g.m_Character, (unsigned long long)offset, (unsigned long long)size,
                         (unsigned long long)f->m_GlyphDataSize);
            return false;
        }
        if (g.m_Width == 0)
            return true;
        uint64_t padding = f->m_CacheCellPadding;
        uint64_t width = (uint64_t)g.m_Width + 2 * padding;
        // This is the row where a bitmap ends once its top is lowered by max ascent minus ascent.
        // With max ascent 20, ascent 14, descent 6 and padding 1 the top moves down 6 and the
        // bitmap is 22 high, so it ends at 28 = 20 + 6 + 2.
        uint64_t bottom = (uint64_t)f->m_CacheCellMaxAscent + g.m_Descent + 2 * padding;
        if (g.m_Ascent > f->m_CacheCellMaxAscent || width > f->m_CacheCellWidth || bottom > f->m_CacheCellHeight)
        {
            ZV_LOG_ERROR("Glyph %x refused: its bitmap (width %u, ascent %u, descent %u, padding %u) does not fit a "
                         "cache cell of %ux%u with max ascent %u",
                         g.m_Character, g.m_Width, g.m_Ascent, g.m_Descent, (uint32_t)padding, f->m_CacheCellWidth,
                         f->m_CacheCellHeight, f->m_CacheCellMaxAscent);
            return false;
        }
        if (size == 0)
        {
            ZV_LOG_ERROR("Glyph %x refused: it has a bitmap but no data", g.m_Character);
            return false;
        }
        uint64_t needed = BitmapBytes(g, f->m_CacheCellPadding, f->m_GlyphChannels);
        // The first byte of a record tells raw (0) from compressed data. Raw bytes must cover the
        // bitmap, since UploadGlyph passes them on directly. The length of compressed data is
        // known only after inflating, so UploadGlyph checks it then.
        if (f->m_GlyphData[offset] == 0 && size - 1 < needed)
        {
            ZV_LOG_ERROR("Glyph %x refused: %llu bytes of raw bitmap where %llu are needed", g.m_Character,
                         (unsigned long long)(size - 1), (unsigned long long)needed);
            return false;
        }
        return true;
    }

    // Fills the glyph table, leaving out glyphs that fail CheckGlyph; the font still loads and
    // GetGlyph falls back for the missing ones. The old table is destroyed with the local one on
    // return, so Glyph pointers taken before a reload become invalid.
    static void EnterGlyphs(FontMap* f, const zvArray<Glyph>& glyphs)
    {
        uint32_t n = glyphs.Size();
        // A fresh table sized for exactly these glyphs (n >= 1 was checked).
        zvHashTable32<Glyph> table;
        table.SetCapacity(n * 3 / 2, n);
        f->m_Glyphs.Swap(table);
        for (uint32_t i = 0; i < n; ++i)
        {
            Glyph g = glyphs[i];
            g.m_InCache = false;
            g.m_X = g.m_Y = 0;
            g.m_Frame = 0;
            if (CheckGlyph(f, g))
                f->m_Glyphs.Put(g.m_Character, g);
        }
    }

    // Copies the settings and the cache layout, and takes over the glyph data.
    static void CopyParams(FontMap* f, FontMapParams& p)
    {
        f->m_ShadowX = p.m_ShadowX;
        f->m_ShadowY = p.m_ShadowY;
        f->m_MaxAscent = p.m_MaxAscent;
        f->m_MaxDescent = p.m_MaxDescent;
        f->m_SdfSpread = p.m_SdfSpread;
        f->m_SdfOffset = p.m_SdfOffset;
        f->m_SdfOutline = p.m_SdfOutline;
        f->m_SdfShadow = p.m_SdfShadow;
        f->m_Alpha = p.m_Alpha;
        f->m_OutlineAlpha = p.m_OutlineAlpha;
        f->m_ShadowAlpha = p.m_ShadowAlpha;
        f->m_LayerMask = p.m_LayerMask;
        f->m_CacheWidth = p.m_CacheWidth;
        f->m_CacheHeight = p.m_CacheHeight;
        f->m_GlyphData = (uint8_t*)p.m_GlyphData;
        // A size without data counts as zero, so CheckGlyph refuses a record that would read from
        // a null block.
        f->m_GlyphDataSize = f->m_GlyphData ? p.m_GlyphDataSize : 0;
        p.m_GlyphData = 0;
        f->m_GlyphChannels = p.m_GlyphChannels;
        f->m_CacheCellWidth = p.m_CacheCellWidth;
        f->m_CacheCellHeight = p.m_CacheCellHeight;
        f->m_CacheCellMaxAscent = p.m_CacheCellMaxAscent;
        f->m_CacheCellPadding = p.m_CacheCellPadding;
        // Integer division drops partial cells: a cache 512 wide with cells of 40 has 12 columns
        // and leaves 32 pixels unused.
        f->m_CacheColumns = p.m_CacheWidth / p.m_CacheCellWidth;
        f->m_CacheRows = p.m_CacheHeight / p.m_CacheCellHeight;
        // Four bytes per pixel cover the largest channel count, so a bitmap that fits a cell also
        // fits this buffer.
        f->m_CellTempData = (uint8_t*)malloc((size_t)p.m_CacheCellWidth * p.m_CacheCellHeight * 4);
        CacheFormatOf(p.m_GlyphChannels, &f->m_CacheFormat);
        f->m_Cache = (Glyph**)calloc((size_t)f->m_CacheColumns * f->m_CacheRows, sizeof(Glyph*));
        f->m_CacheCursor = 0;
    }

    // Fills the whole cache texture with zero bytes at the font map's size and format.
    static void ClearCacheTexture(FontMap* f)
    {
        f->m_CacheCleared = true;
        uint32_t channels = f->m_GlyphChannels;
        uint32_t size = f->m_CacheWidth * f->m_CacheHeight * channels;
        void* zeros = calloc(size, 1);
        TextureParams tp;
        tp.m_Format = f->m_CacheFormat;
        tp.m_Data = zeros;
        tp.m_DataSize = size;
        tp.m_Width = (uint16_t)f->m_CacheWidth;
        tp.m_Height = (uint16_t)f->m_CacheHeight;
        // Linear is provisional here: UploadGlyph sets the font map's own filters with each glyph.
        tp.m_MinFilter = TEXTURE_FILTER_LINEAR;
        tp.m_MagFilter = TEXTURE_FILTER_LINEAR;
        SetTexture(f->m_Texture, tp);
        free(zeros);
    }

    // Takes the glyph data out of params in either case: a refused font frees it, an accepted one
    // keeps it, and params ends up with a null pointer. The block must come from malloc, because
    // it is released with free.
    HFontMap NewFontMap(HContext graphics_context, FontMapParams& params)
    {
        uint32_t max_texture_size = GetMaxTextureSize(graphics_context);
        if (!CheckLayout(params, max_texture_size))
        {
            free(params.m_GlyphData);
            params.m_GlyphData = 0;
            return 0;
        }
        FontMap* f = new FontMap();
        // Kept because SetFontMap gets no graphics context to ask for the limit.
        f->m_MaxTextureSize = max_texture_size;
        // CopyParams has to run first: CheckGlyph, called from EnterGlyphs, reads the data block,
        // cell sizes, padding and channel count from the font map.
        CopyParams(f, params);
        EnterGlyphs(f, params.m_Glyphs);

        // Distance fields need linear filtering whatever the context default is, because the
        // glyph's edge is found from distances interpolated between texels.
        if (params.m_ImageFormat == zvRenderRSF::TYPE_DISTANCE_FIELD)
        {
            f->m_MinFilter = TEXTURE_FILTER_LINEAR;
            f->m_MagFilter = TEXTURE_FILTER_LINEAR;
        }
        else
        {
            GetDefaultTextureFilters(graphics_context, f->m_MinFilter, f->m_MagFilter);
            // The cache has one level: mipmapped minification would sample levels that never exist.
            if (f->m_MinFilter == TEXTURE_FILTER_NEAREST_MIPMAP_NEAREST)
                f->m_MinFilter = TEXTURE_FILTER_NEAREST;
            else if (f->m_MinFilter == TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST)
                f->m_MinFilter = TEXTURE_FILTER_LINEAR;
        }

        TextureCreationParams tcp;
        tcp.m_Width = (uint16_t)f->m_CacheWidth;
        tcp.m_Height = (uint16_t)f->m_CacheHeight;
        tcp.m_OriginalWidth = (uint16_t)f->m_CacheWidth;
        tcp.m_OriginalHeight = (uint16_t)f->m_CacheHeight;
        // The texture gets its cleared storage with the first glyph put into it: until then it samples
        // as the cleared one does (zero colour, full alpha), and a game that draws no text with this
        // font never pays for it.
        f->m_Texture = NewTexture(graphics_context, tcp);
        return f;
    }

    bool SetFontMap(HFontMap f, FontMapParams& params)
    {
        assert(f);
        // Checked before anything changes, so a refused reload leaves a working font map.
        if (!CheckLayout(params, f->m_MaxTextureSize))
        {
            free(params.m_GlyphData);
            params.m_GlyphData = 0;
            return false;
        }
        // From here on the reload goes through; a glyph that fails its check is dropped without
        // failing the rest. The old cell array has to go too, since it points at entries that
        // EnterGlyphs destroys. The texture handle and the material are kept.
        free(f->m_GlyphData);
        free(f->m_Cache);
        free(f->m_CellTempData);
        f->m_GlyphData = 0;
        f->m_Cache = 0;
        f->m_CellTempData = 0;
        CopyParams(f, params);
        EnterGlyphs(f, params.m_Glyphs);
        // The texture is refilled at once, as its size or format may have changed and its old
        // pixels belong to glyphs no longer in the table.
        ClearCacheTexture(f);
        return true;
    }

    void DeleteFontMap(HFontMap font_map)
    {
        delete font_map;
    }

    HTexture GetFontMapTexture(HFontMap font_map) { return font_map->m_Texture; }
    void SetFontMapMaterial(HFontMap font_map, HMaterial material) { font_map->m_Material = material; }
    HMaterial GetFontMapMaterial(HFontMap font_map) { return font_map->m_Material; }

    uint32_t GetFontMapResourceSize(HFontMap font_map)
    {
        uint32_t texture_size = font_map->m_Texture ? GetTextureResourceSize(font_map->m_Texture) : 0;
        // The cache counts at its full size before its storage is made.
        if (font_map->m_Texture && !font_map->m_CacheCleared)
            texture_size += font_map->m_CacheWidth * font_map->m_CacheHeight * font_map->m_GlyphChannels;
        return texture_size + 68 * font_map->m_Glyphs.Capacity() + 192;
    }

    bool VerifyFontMapMinFilter(HFontMap font_map, TextureFilter filter) { return font_map->m_MinFilter == filter; }
    bool VerifyFontMapMagFilter(HFontMap font_map, TextureFilter filter) { return font_map->m_MagFilter == filter; }

    // The result points into the glyph table. It is null when neither the character nor '~' (code
    // 126) is there, and it stays valid only until SetFontMap replaces the table or the font map
    // is deleted.
    Glyph* GetGlyph(HFontMap font_map, uint32_t code_point)
    {
        Glyph* g = font_map->m_Glyphs.Get(code_point);
        if (!g)
            g = font_map->m_Glyphs.Get(126U);
        if (!g)
            ZV_LOG_WARNING("Character code %x not supported by font, nor is fallback '~'", code_point);
        return g;
    }

    // State carried between the callbacks of one inflate run. m_Size, the filled part of m_Buffer,
    // never exceeds m_Capacity, so the subtraction in WriteInflated cannot wrap.
    struct InflateTarget
    {
        uint8_t* m_Buffer;
        uint32_t m_Capacity;
        uint32_t m_Size;
    };

    // A stream that inflates past the cell buffer is corrupt: stop it rather than write beyond.
    static bool WriteInflated(void* context, const void* buffer, uint32_t buffer_size)
    {
        InflateTarget* t = (InflateTarget*)context;
        if (buffer_size > t->m_Capacity - t->m_Size)
            return false;
        memcpy(t->m_Buffer + t->m_Size, buffer, buffer_size);
        t->m_Size += buffer_size;
        return true;
    }

    // Writes the bitmap of g, which takes cell `cell`, into the cache texture. False when the stored
    // stream does not inflate to the bitmap.
    static bool UploadGlyph(FontMap* f, Glyph* g, int16_t offset_y)
    {
        uint32_t padding = f->m_CacheCellPadding;
        uint32_t bitmap_bytes = (uint32_t)BitmapBytes(*g, padding, f->m_GlyphChannels);
        // CheckGlyph admits a glyph with neither width nor data. It has no flag byte to read, and
        // its size minus 1 would wrap.
        if (g->m_GlyphDataSize == 0)
            return false;
        const uint8_t* record = f->m_GlyphData + g->m_GlyphDataOffset;
        const uint8_t* bitmap = record + 1;
        uint32_t stored = (uint32_t)(g->m_GlyphDataSize - 1);
        if (record[0] != 0)
        {
            InflateTarget target = { f->m_CellTempData, f->m_CacheCellWidth * f->m_CacheCellHeight * 4, 0 };
            zvZlib::Result r = zvZlib::InflateBuffer(bitmap, stored, &target, WriteInflated);
            // A longer result is tolerated, as only bitmap_bytes are uploaded; a shorter one would
            // send leftover buffer contents to the texture.
            if (r != zvZlib::RESULT_OK || target.m_Size < bitmap_bytes)
                return false;
            // Each stored byte is the difference to the one before it.
            uint8_t previous = 0;
            // The sum wraps at 256, which is how a decrease is stored: 10, 5, 251 becomes 10, 15,
            // 10.
            for (uint32_t i = 0; i < target.m_Size; ++i)
            {
                previous = (uint8_t)(previous + f->m_CellTempData[i]);
                f->m_CellTempData[i] = previous;
            }
            bitmap = f->m_CellTempData;
        }

        // Storage has to exist before a partial update can be written into it. Doing this after
        // decoding means that a glyph that fails to inflate does not cause the allocation.
        if (!f->m_CacheCleared)
            ClearCacheTexture(f);
        TextureParams tp;
        tp.m_Format = f->m_CacheFormat;
        tp.m_MinFilter = f->m_MinFilter;
        tp.m_MagFilter = f->m_MagFilter;
        tp.m_Data = bitmap;
        tp.m_DataSize = bitmap_bytes;
        tp.m_MipMap = 0;
        tp.m_SubUpdate = true;
        tp.m_X = (uint32_t)g->m_X;
        tp.m_Y = (uint32_t)(g->m_Y + offset_y);
        tp.m_Width = (uint16_t)(g->m_Width + 2 * padding);
        tp.m_Height = (uint16_t)(g->m_Ascent + g->m_Descent + 2 * padding);
        SetTexture(f->m_Texture, tp);
        return true;
    }

    // Gives g a cell and uploads its bitmap there. The caller should pass a glyph that is not in
    // the cache, because that is not checked here and g could end up in two cells. When every cell
    // holds a glyph of this frame, g itself is left as it was.
    void AddGlyphToCache(HFontMap f, uint32_t frame, Glyph* g, int16_t offset_y)
    {
        assert(f && g);
        uint32_t n = f->m_CacheColumns * f->m_CacheRows;
        // A reload may leave the cursor beyond a smaller cache.
        if (f->m_CacheCursor >= n)
            f->m_CacheCursor = 0;
        uint32_t start = f->m_CacheCursor;
        int32_t cell = -1;
        // Searches round from the cursor for a cell that is free or whose glyph carries another
        // frame number, so glyphs stamped with the current frame keep their pixels. The cursor
        // moves on before the test, so the next search starts past the cell just taken. With 4
        // cells and a start at 2 the order is 2, 3, 0, 1.
        do
        {
            uint32_t c = f->m_CacheCursor;
            f->m_CacheCursor = (c + 1) % n;
            Glyph* held = f->m_Cache[c];
            if (!held || held->m_Frame != frame)
            {
                cell = (int32_t)c;
                break;
            }
        } while (f->m_CacheCursor != start);

        if (cell >= 0)
        {
            Glyph* held = f->m_Cache[cell];
            // The evicted glyph must be marked as out of the cache, or it would still claim a cell
            // that now shows g.
            if (held)
                held->m_InCache = false;
            f->m_Cache[cell] = g;
            // Cells are numbered row by row: with 3 columns and cells of 40x50, cell 4 lies in
            // column 1, row 1, at x 40, y 50.
            g->m_X = (int32_t)(((uint32_t)cell % f->m_CacheColumns) * f->m_CacheCellWidth);
            g->m_Y = (int32_t)(((uint32_t)cell / f->m_CacheColumns) * f->m_CacheCellHeight);
            g->m_Frame = frame;
            g->m_InCache = true;
            // The position is set beforehand because UploadGlyph reads m_X and m_Y. Its failures
            // are all found before it touches the texture.
            if (!UploadGlyph(f, g, offset_y))
            {
                ZV_LOG_ERROR("Failed to decompress glyph (%c)", (int)g->m_Character);
                // The cell holds nothing usable: leave it free and the glyph outside the cache.
                g->m_InCache = false;
                f->m_Cache[cell] = 0;
                return;
            }
        }
        if (f->m_CacheCursor == start)
            ZV_LOG_ERROR("Out of available cache cells! Consider increasing cache_width or cache_height for the font.");
    }
}
