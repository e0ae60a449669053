// Drawing of GUI scenes: the scene hands its visible nodes sorted by render key; consecutive nodes of
// equal batch key become one render object whose vertices go into the world's one client vertex array
// (uploaded whole into one vertex buffer), text nodes go to the font renderer, and each scene's render
// objects become render-list entries drawn after the world.
//
// Render-list entries name their render object by its index in the world's list, so the list may grow
// while the frame is built: a run of scenes never needs more objects or vertices than it was given room
// for up front.
#include <assert.h>
#include <math.h>
#include <string.h>

#include "gamesys/components/comp_gui.h"
#include "gamesys/resources/res_textureset.h"
#include "rig/rig.h"
#include "zvlib/profile.h"
#include "zvlib/transform.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    using namespace zvVectormath;

    // Particle effect blend modes to GUI blend modes: the same four values.
    static const zvGui::BlendMode rsf_blendmode_map[] = {
        zvGui::BLEND_MODE_ALPHA, zvGui::BLEND_MODE_ADD, zvGui::BLEND_MODE_ADD_ALPHA, zvGui::BLEND_MODE_MULT,
    };

    // The slice-9 texture coordinate order, plain and mirrored for a flipped frame.
    static const uint32_t uvIndex[2][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}};

    // Floor for one growth step of the client vertex array, so that a string of small runs does
    // not reallocate it once per run.
    static const uint32_t MIN_VERTEX_GROWTH = 128;
    // Nine quads of two triangles with three vertices each: 9 * 2 * 3 = 54. It is also the upper
    // bound for the plain quad, which writes 6.
    static const uint32_t SLICE9_VERTICES = 54;

    // The scene's render order fills the upper 16 bits and the position among the draws the lower
    // 16, so scene order wins and the sub order breaks ties: scene 2, sub order 5 gives 131077.
    // The ranges of two scenes stay apart as long as sub_order is below 65536. Text flushes and
    // render-list entries both number through here, which is what lets them sort against each
    // other.
    static uint32_t MakeFinalRenderOrder(uint32_t scene_order, uint32_t sub_order)
    {
        return scene_order * 65536 + sub_order;
    }

    // Resolves both kinds of node texture to a graphics handle. A texture set hands out its
    // resource, whose m_Texture is the handle; for other types the pointer is the handle itself.
    // The type must be looked at before the cast, as the void pointer does not tell them apart.
    // The result is 0 for a node without a texture, and callers choose their own fallback.
    static zvGraphics::HTexture GetNodeTexture(zvGui::HScene scene, zvGui::HNode node)
    {
        zvGui::NodeTextureType type;
        void* texture = zvGui::GetNodeTexture(scene, node, &type);
        if (type == zvGui::NODE_TEXTURE_TYPE_TEXTURE_SET)
            return texture ? ((TextureSetResource*)texture)->m_Texture : 0;
        return (zvGraphics::HTexture)texture;
    }

    static void SetBlendMode(zvRender::RenderObject& ro, uint32_t blend_mode)
    {
        // Scene nodes only ever hold alpha, add, add-alpha or multiply (the values the drawing
        // components share): scene files and scripts are checked before a value reaches a node. Should
        // another value get there all the same, it draws as alpha: the frame goes on.
        if (blend_mode > zvGui::BLEND_MODE_MULT)
            ZV_LOG_ERROR("Unknown blend mode: %d\n", (int)blend_mode);
        // m_SetBlendFactors marks the two factors just written as the ones this object sets, so
        // both belong together with the flag.
        GetBlendFactors(blend_mode, &ro.m_SourceBlendFactor, &ro.m_DestinationBlendFactor);
        ro.m_SetBlendFactors = 1;
    }

    // Fills the stencil state for one draw, shared by render objects and by text parameters. It
    // also changes the pass context: the first clipped draw uses up m_FirstStencil, so it must be
    // called once per draw and in drawing order.
    static void ApplyStencilClipping(RenderGuiContext* gc, const zvGui::StencilScope* scope,
                                     zvRender::StencilTestParams& p)
    {
        if (scope)
        {
            // Pixels pass where the stencil value under the test mask equals the scope's reference
            // value. A failed stencil test leaves the buffer alone, while a pixel that passes it
            // writes the reference through the write mask whatever the depth test says. The colour
            // mask comes from the scope too, so a scope can write stencil without showing colour.
            p.m_Func = zvGraphics::COMPARE_FUNC_EQUAL;
            p.m_OpSFail = zvGraphics::STENCIL_OP_KEEP;
            p.m_OpDPFail = zvGraphics::STENCIL_OP_REPLACE;
            p.m_OpDPPass = zvGraphics::STENCIL_OP_REPLACE;
            p.m_Ref = scope->m_RefVal;
            p.m_RefMask = scope->m_TestMask;
            p.m_BufferMask = scope->m_WriteMask;
            p.m_ColorBufferMask = scope->m_ColorMask;
            // The first clipped draw of a scene asks for the stencil clear and later ones keep
            // what has been written. Clearing again would wipe the clippers that following nodes
            // test against.
            p.m_ClearBuffer = gc->m_FirstStencil ? 1 : 0;
            gc->m_FirstStencil = false;
        }
        else
        {
            // Without a scope the test passes everywhere, the buffer is kept and all four colour
            // channels (0xf) are written. m_FirstStencil stays untouched here, so unclipped draws
            // ahead of the first clipper do not use up the clear.
            p.m_Func = zvGraphics::COMPARE_FUNC_ALWAYS;
            p.m_OpSFail = zvGraphics::STENCIL_OP_KEEP;
            p.m_OpDPFail = zvGraphics::STENCIL_OP_KEEP;
            p.m_OpDPPass = zvGraphics::STENCIL_OP_KEEP;
            p.m_Ref = 0;
            p.m_RefMask = 0xff;
            p.m_BufferMask = 0xff;
            p.m_ColorBufferMask = 0xf;
            p.m_ClearBuffer = 0;
        }
    }

    static void ApplyStencilClipping(RenderGuiContext* gc, const zvGui::StencilScope* scope, zvRender::RenderObject& ro)
    {
        ApplyStencilClipping(gc, scope, ro.m_StencilTestParams);
        ro.m_SetStencilTest = 1;
    }

    // Room for `count` more vertices in the client array; it grows by at least 128.
    static void ReserveVertices(GuiWorld* world, uint32_t count)
    {
        zvArray<BoxVertex>& v = world->m_ClientVertexBuffer;
        if (v.Remaining() < count)
        {
            // Only the shortfall counts: with 10 places left and 64 wanted the shortfall is 54,
            // which is raised to 128; with 500 wanted it is 490 and taken as it is. Growing may
            // move the storage, so pointers into the array must be fetched after this call.
            uint32_t grow = count - v.Remaining();
            v.OffsetCapacity(grow > MIN_VERTEX_GROWTH ? grow : MIN_VERTEX_GROWTH);
        }
    }

    // The common start of the vertex drawers: a fresh render object at the end of the world's list.
    static zvRender::RenderObject& BeginRenderObject(RenderGuiContext* gc, zvGraphics::PrimitiveType primitive,
                                                      zvGraphics::HTexture texture, const zvGui::StencilScope* scope)
    {
        // The returned reference points into the world's list and holds until the next object is
        // begun, since that may grow the list. A drawer therefore begins one object, appends its
        // vertices and sets the count before it returns.
        GuiWorld* world = gc->m_GuiWorld;
        // Growth by half plus 16 works from a capacity of 0 as well: 0 becomes 16, then 16 + 8 +
        // 16 = 40.
        if (world->m_GuiRenderObjects.Full())
            world->m_GuiRenderObjects.OffsetCapacity(world->m_GuiRenderObjects.Capacity() / 2 + 16);
        world->m_GuiRenderObjects.SetSize(world->m_GuiRenderObjects.Size() + 1);
        GuiRenderObject& gro = world->m_GuiRenderObjects.Back();
        // The number is taken at the moment of drawing, from the same counter that text flushes
        // use, so boxes, text and effects of a scene keep the order in which their runs were
        // drawn.
        gro.m_SortOrder = gc->m_NextSortOrder++;
        zvRender::RenderObject& ro = gro.m_RenderObject;
        ro.Init();
        ro.m_VertexDeclaration = world->m_VertexDeclaration;
        ro.m_VertexBuffer = world->m_VertexBuffer;
        ro.m_PrimitiveType = primitive;
        // The object covers the vertices appended from here on. The count stays 0 until the drawer
        // has written them, so nothing else may append to the client array in between.
        ro.m_VertexStart = world->m_ClientVertexBuffer.Size();
        ro.m_VertexCount = 0;
        ro.m_Material = gc->m_Material;
        ro.m_Textures[0] = texture;
        ApplyStencilClipping(gc, scope, ro);
        return ro;
    }

    // The same for a run of nodes drawn like its first: that node's texture (white without one) and blend mode.
    static zvRender::RenderObject& BeginNodeRenderObject(RenderGuiContext* gc, zvGui::HScene scene, zvGui::HNode first,
                                                          zvGraphics::PrimitiveType primitive,
                                                          const zvGui::StencilScope* scope)
    {
        // The first node can speak for the whole run because RenderNodes splits runs wherever
        // texture, blend mode or stencil scope differ.
        zvGraphics::HTexture texture = GetNodeTexture(scene, first);
        zvRender::RenderObject& ro =
            BeginRenderObject(gc, primitive, texture ? texture : gc->m_GuiWorld->m_WhiteTexture, scope);
        SetBlendMode(ro, zvGui::GetNodeBlendMode(scene, first));
        return ro;
    }

    // The alpha of the colour property is replaced by the opacity that came with the entry, not
    // multiplied by it: colour (1, 0, 0, 0.5) with opacity 0.8 gives (1, 0, 0, 0.8).
    static Vector4 NodeColor(zvGui::HScene scene, zvGui::HNode node, float opacity)
    {
        Vector4 c = zvGui::GetNodeProperty(scene, node, zvGui::PROPERTY_COLOR);
        return Vector4(c.getXYZ(), opacity);
    }

    static bool IsBone(zvGui::HScene scene, zvGui::HNode node) { return zvGui::GetNodeIsBone(scene, node); }

    // The sprite geometry a box node draws with, or null: only without slice-9 margins and with a
    // texture set that has geometries, at a frame the set has.
    static const zvGameSystemRSF::SpriteGeometry* GetBoxGeometry(zvGui::HScene scene, zvGui::HNode node)
    {
        zvGui::TextureSetAnimDesc* anim = zvGui::GetNodeTextureSet(scene, node);
        // Each early return sends the node to the quad or slice-9 path. The sizing loop and the
        // drawing loop of RenderBoxNodes both ask this function, so its answer must not change
        // between them.
        if (!anim || !anim->m_TextureSet)
            return 0;
        Vector4 slice9 = zvGui::GetNodeSlice9(scene, node);
        if (slice9.getX() + slice9.getY() + slice9.getZ() + slice9.getW() != 0.0f)
            return 0;
        const zvGameSystemRSF::TextureSet* set = (const zvGameSystemRSF::TextureSet*)anim->m_TextureSet;
        if (set->m_Geometries.m_Count == 0)
            return 0;
        int32_t frame = zvGui::GetNodeAnimationFrame(scene, node);
        // The frame is checked for being negative before the cast to unsigned, and the geometry
        // index read from the table is bounded in turn, so neither table is read outside its
        // count.
        if (frame < 0 || (uint32_t)frame >= set->m_FrameIndices.m_Count)
            return 0;
        uint32_t g = set->m_FrameIndices.m_Data[frame];
        return g < set->m_Geometries.m_Count ? &set->m_Geometries.m_Data[g] : 0;
    }

    // Draws a run of box nodes into one triangle-list object, in two passes: the first adds up the
    // vertices needed, the second writes them. A node takes one of three shapes: a plain quad of 6
    // vertices, the sprite geometry of its frame, or a slice-9 grid of 54.
    static void RenderBoxNodes(zvGui::HScene scene, const zvGui::RenderEntry* entries, const Matrix4* transforms,
                               const float* opacities, const zvGui::StencilScope** scopes, uint32_t count,
                               RenderGuiContext* gc)
    {
        GuiWorld* world = gc->m_GuiWorld;
        zvGui::HNode first = entries[0].m_Node;
        zvRender::RenderObject& ro = BeginNodeRenderObject(gc, scene, first, zvGraphics::PRIMITIVE_TRIANGLES, scopes[0]);
        // Kept apart from the object's texture, which is white when the node has none:
        // node_texture decides whether texture coordinates and geometry matter at all.
        zvGraphics::HTexture node_texture = GetNodeTexture(scene, first);
        zvGraphics::HTexture texture = ro.m_Textures[0]; // the node's, or white

        // The run's exact need: a sprite geometry writes one vertex per index, anything else at most 54.
        uint32_t need = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            if (IsBone(scene, entries[i].m_Node))
                continue;
            const zvGameSystemRSF::SpriteGeometry* g = node_texture ? GetBoxGeometry(scene, entries[i].m_Node) : 0;
            need += g ? g->m_Indices.m_Count : SLICE9_VERTICES;
        }
        // All room is made before the first push, so the storage stays where it is while the run
        // is written.
        ReserveVertices(world, need);
        zvArray<BoxVertex>& out = world->m_ClientVertexBuffer;
        uint32_t start = out.Size();

        // Slice-9 margins are given in texels, so they are divided by the texture's original size
        // to become texture coordinates. A size of 0 is replaced by 1 to keep the later divisions
        // finite.
        float W = texture ? (float)zvGraphics::GetOriginalTextureWidth(texture) : 1.0f;
        float H = texture ? (float)zvGraphics::GetOriginalTextureHeight(texture) : 1.0f;
        W = W > 0.0f ? W : 1.0f;
        H = H > 0.0f ? H : 1.0f;

        for (uint32_t i = 0; i < count; ++i)
        {
            zvGui::HNode node = entries[i].m_Node;
            if (IsBone(scene, node))
                continue;
            const Matrix4& m = transforms[i];
            Vector4 color = NodeColor(scene, node, opacities[i]);
            // Eight floats, u and v for four corners in the order bottom left, top left, top
            // right, bottom right, as the fallback array shows. The indices into tc further down
            // rely on this order: tc[0] and tc[1] are the bottom left corner, tc[4] and tc[5] the
            // top right.
            const float* frame = zvGui::GetNodeFlipbookAnimUV(scene, node);
            static const float whole[8] = {0, 0, 0, 1, 1, 1, 1, 0};
            const float* tc = frame ? frame : whole;
            Vector4 slice9 = zvGui::GetNodeSlice9(scene, node);
            bool use_slice9 = slice9.getX() + slice9.getY() + slice9.getZ() + slice9.getW() != 0.0f;

            // Taken when there is nothing to map: no texture at all, or neither margins nor an
            // animation frame. The unit square is then one quad showing the whole texture.
            if (!node_texture || (!use_slice9 && !frame))
            {
                Vector4 p[4] = {m * Vector4(0, 0, 0, 1), m * Vector4(1, 0, 0, 1), m * Vector4(0, 1, 0, 1),
                                m * Vector4(1, 1, 0, 1)};
                static const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
                // The corners are numbered row by row, bottom left, bottom right, top left, top
                // right; both triangles share the diagonal from 0 to 3.
                static const int order[6] = {0, 1, 3, 0, 3, 2};
                for (int k : order)
                    out.Push(BoxVertex(p[k], uv[k][0], uv[k][1], color));
                continue;
            }

            bool flip_x = false, flip_y = false;
            if (frame)
                zvGui::GetNodeFlipbookAnimUVFlip(scene, node, flip_x, flip_y);

            const zvGameSystemRSF::SpriteGeometry* g = GetBoxGeometry(scene, node);
            if (g)
            {
                // One mirror alone turns the winding of the triangles around, two cancel out.
                // Counting the points from the far end turns it back for an outline listed in
                // order around its edge: with 4 points, index 0 reads point 3.
                bool reverse = flip_x != flip_y;
                float sx = flip_x ? -1.0f : 1.0f;
                float sy = flip_y ? -1.0f : 1.0f;
                uint32_t points = g->m_Vertices.m_Count / 2;
                for (uint32_t k = 0; k < g->m_Indices.m_Count; ++k)
                {
                    uint32_t index = g->m_Indices.m_Data[k];
                    uint32_t point = reverse ? points - 1 - index : index;
                    // The texture set checked every index against its points when it was loaded.
                    const float* xy = &g->m_Vertices.m_Data[point * 2];
                    const float* uv = &g->m_Uvs.m_Data[point * 2];
                    // Geometry points lie around the origin, so the mirror is applied first and
                    // the shift by 0.5 then places them in the node's unit square. A point at x =
                    // 0.3 lands at 0.8, or at 0.2 when flipped. Its texture coordinates travel
                    // with the point.
                    Vector4 p = m * Vector4(xy[0] * sx + 0.5f, xy[1] * sy + 0.5f, 0.0f, 1.0f);
                    out.Push(BoxVertex(p, uv[0], uv[1], color));
                }
                continue;
            }

            Vector4 size = zvGui::GetNodeProperty(scene, node, zvGui::PROPERTY_SIZE);
            float su = 1.0f / W, sv = 1.0f / H;
            // The grid is built in the unit square, so margins are divided by the node's size: a
            // margin of 20 on a width of 200 puts the first inner column at 0.1. For a size of
            // about 0 or below the factor is 0, which collapses the margins instead of dividing by
            // zero.
            float sx = size.getX() > 0.001f ? 1.0f / size.getX() : 0.0f;
            float sy = size.getY() > 0.001f ? 1.0f / size.getY() : 0.0f;
            float left = slice9.getX(), top = slice9.getY(), right = slice9.getZ(), bottom = slice9.getW();
            // In an upright frame the two left corners share u and the two top corners share v.
            // When both pairs differ, the frame lies turned by a quarter in its texture, and u
            // then runs along the node's height and v along its width.
            bool rotated = tc[0] != tc[2] && tc[3] != tc[5];
            float u[4], v[4];
            if (!rotated)
            {
                // The index table decides which grid line receives which coordinate. Unflipped,
                // u[0] is tc[0] and u[3] is tc[4]; flipped, u[0] is tc[4] and u[3] is tc[0], so
                // the picture mirrors while the positions stay. A left margin of 8 in a texture
                // 256 wide is 8 / 256 = 0.03125 in u.
                const uint32_t* ur = uvIndex[flip_x ? 1 : 0];
                const uint32_t* vr = uvIndex[flip_y ? 1 : 0];
                u[ur[0]] = tc[0];
                u[ur[1]] = tc[0] + su * left;
                u[ur[2]] = tc[4] - su * right;
                u[ur[3]] = tc[4];
                v[vr[0]] = tc[1];
                v[vr[1]] = tc[1] + sv * bottom;
                v[vr[2]] = tc[3] - sv * top;
                v[vr[3]] = tc[3];
            }
            else
            {
                // The flips swap roles with the axes: a vertical flip reorders u and a horizontal
                // one reorders v. The top and bottom margins are therefore scaled by the texture's
                // width and the left and right ones by its height. The signs for v are opposite to
                // the upright case, as v falls from tc[1] to tc[5] along the node's width.
                const uint32_t* ur = uvIndex[flip_y ? 1 : 0];
                const uint32_t* vr = uvIndex[flip_x ? 1 : 0];
                u[ur[0]] = tc[0];
                u[ur[1]] = tc[0] + su * bottom;
                u[ur[2]] = tc[2] - su * top;
                u[ur[3]] = tc[2];
                v[vr[0]] = tc[1];
                v[vr[1]] = tc[1] - sv * left;
                v[vr[2]] = tc[5] + sv * right;
                v[vr[3]] = tc[5];
            }
            float xs[4] = {0.0f, sx * left, 1.0f - sx * right, 1.0f};
            float ys[4] = {0.0f, sy * bottom, 1.0f - sy * top, 1.0f};
            // The 16 grid points are transformed once and shared by neighbouring cells, so the
            // nine quads meet without gaps.
            Vector4 pts[4][4];
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    pts[r][c] = m * Vector4(xs[c], ys[r], 0.0f, 1.0f);
            for (int r = 0; r < 3; ++r)
            {
                for (int c = 0; c < 3; ++c)
                {
                    BoxVertex q[4];
                    if (!rotated)
                    {
                        q[0] = BoxVertex(pts[r][c], u[c], v[r], color);
                        q[1] = BoxVertex(pts[r][c + 1], u[c + 1], v[r], color);
                        q[2] = BoxVertex(pts[r + 1][c], u[c], v[r + 1], color);
                        q[3] = BoxVertex(pts[r + 1][c + 1], u[c + 1], v[r + 1], color);
                    }
                    else
                    {
                        // Here u is picked by row and v by column, the reverse of the upright
                        // case, matching how the two arrays were filled.
                        q[0] = BoxVertex(pts[r][c], u[r], v[c], color);
                        q[1] = BoxVertex(pts[r][c + 1], u[r], v[c + 1], color);
                        q[2] = BoxVertex(pts[r + 1][c], u[r + 1], v[c], color);
                        q[3] = BoxVertex(pts[r + 1][c + 1], u[r + 1], v[c + 1], color);
                    }
                    // Same split as the plain quad: triangles 0, 1, 3 and 0, 3, 2.
                    out.Push(q[0]);
                    out.Push(q[1]);
                    out.Push(q[3]);
                    out.Push(q[0]);
                    out.Push(q[3]);
                    out.Push(q[2]);
                }
            }
        }
        ro.m_VertexCount = out.Size() - start;
    }

    // A pie has at least four segments, whatever the node asks for. Sizing and drawing both read
    // the count through here, so they agree on the reservation.
    static uint32_t PiePerimeter(zvGui::HScene scene, zvGui::HNode node)
    {
        uint32_t n = zvGui::GetNodePerimeterVertices(scene, node);
        return n > 4 ? n : 4;
    }

    // Vertices one pie node may write: a degenerate start, an inner and outer vertex per step (the
    // steps, the closing step and up to four repeated corner steps) and a degenerate end.
    static uint32_t ComputeRequiredVertices(uint32_t perimeter)
    {
        // For a full circle with N segments there are N + 1 steps and at most 4 corner steps, two
        // vertices each, plus one vertex at either end: 2 * (N + 5) + 2 = 2N + 12. With 32
        // segments that makes 76.
        return perimeter * 2 + 12;
    }

    // Draws a run of pie nodes as one triangle strip. Each node walks its angle from 0 to the fill
    // angle and emits an inner and an outer vertex per step. The first inner and last outer vertex
    // are doubled, so the triangles that join two nodes have no area; a node that completes its
    // walk writes an even number of vertices, which keeps the winding of the next one.
    static void RenderPieNodes(zvGui::HScene scene, const zvGui::RenderEntry* entries, const Matrix4* transforms,
                               const float* opacities, const zvGui::StencilScope** scopes, uint32_t count,
                               RenderGuiContext* gc)
    {
        GuiWorld* world = gc->m_GuiWorld;
        zvGui::HNode first = entries[0].m_Node;
        zvRender::RenderObject& ro =
            BeginNodeRenderObject(gc, scene, first, zvGraphics::PRIMITIVE_TRIANGLE_STRIP, scopes[0]);
        uint32_t need = 0;
        for (uint32_t i = 0; i < count; ++i)
            need += ComputeRequiredVertices(PiePerimeter(scene, entries[i].m_Node));
        ReserveVertices(world, need);
        zvArray<BoxVertex>& out = world->m_ClientVertexBuffer;
        uint32_t start = out.Size();
        const float PI = 3.14159265f;

        for (uint32_t i = 0; i < count; ++i)
        {
            zvGui::HNode node = entries[i].m_Node;
            if (IsBone(scene, node))
                continue;
            Vector4 size = zvGui::GetNodeProperty(scene, node, zvGui::PROPERTY_SIZE);
            // The inner radius is divided by the width below, so a node without width is left out.
            // The reservation has counted it all the same, which merely leaves room over.
            if (fabsf(size.getX()) < 0.001f)
                continue;
            const Matrix4& m = transforms[i];
            Vector4 color = NodeColor(scene, node, opacities[i]);
            uint32_t N = PiePerimeter(scene, node);
            // Radius as a share of the width, used on both axes of the unit square: 25 on a width
            // of 100 is 0.25. The hole therefore stretches with the node's height.
            float inner = zvGui::GetNodeInnerRadius(scene, node) / size.getX();
            float a = 6.2831855f / (float)N;
            float f = zvGui::GetNodePieFillAngle(scene, node);
            bool backwards = f < 0.0f;
            if (backwards)
                f = -f;
            f = (f < 360.0f ? f : 360.0f) * PI / 180.0f;
            // Counts the steps including both ends; the 0.999 rounds a started segment up. With 32
            // segments of 11.25 degrees, 90 degrees give 8 + 1 = 9 steps; 95 degrees give 10, the
            // last one landing on 95 instead of a full segment further.
            int32_t G = (int32_t)floorf(f / a + 0.999f) + 1;
            bool ellipse = zvGui::GetNodeOuterBounds(scene, node) == zvGui::PIEBOUNDS_ELLIPSE;

            const float* tc = zvGui::GetNodeFlipbookAnimUV(scene, node);
            bool rotated = false;
            // Texture coordinates are a start and a span per axis. The values here cover the whole
            // texture without a frame: v is 1 - (1 - y), which is y again.
            float U0 = 0.0f, DU = 1.0f, V0 = 1.0f, DV = -1.0f;
            if (tc)
            {
                bool flip_x, flip_y;
                zvGui::GetNodeFlipbookAnimUVFlip(scene, node, flip_x, flip_y);
                rotated = tc[0] != tc[2] && tc[3] != tc[5];
                U0 = tc[0];
                DU = tc[4] - tc[0];
                if (rotated ? flip_y : flip_x)
                {
                    // A flip negates the span and starts from the other end: for u from 0.25 to
                    // 0.75 the span becomes -0.5 and the start 0.25 + 0.5 = 0.75.
                    DU = -(tc[4] - tc[0]);
                    U0 = tc[0] - DU;
                }
                // Upright, v starts at the top corner (tc[3]) and runs down to tc[1], which is why
                // it is scaled by 1 - y below. In a turned frame it starts at tc[1], runs to tc[5]
                // and follows x instead.
                uint32_t i0 = rotated ? 1 : 3, i1 = rotated ? 5 : 1;
                V0 = tc[i0];
                DV = tc[i1] - tc[i0];
                if (rotated ? flip_x : flip_y)
                {
                    DV = -(tc[i1] - tc[i0]);
                    V0 = tc[i0] - DV;
                }
            }
            uint32_t limit = out.Size() + ComputeRequiredVertices(N);
            bool first_step = true;
            float corner = PI / 4.0f;
            float last = 0.0f;
            for (int32_t k = 0; k < G; ++k)
            {
                // The last step takes the fill angle itself and not a multiple of the segment, so
                // the pie ends exactly where it was told to.
                float angle = k == G - 1 ? f : a * (float)k;
                // With rectangular bounds a segment that passes a corner of the square would cut
                // it off. The step is then moved to the corner at 45, 135, 225 or 315 degrees, and
                // stepping k back makes the loop visit the planned angle again. As k has dropped,
                // the checks for the last step below do not take the corner for the end.
                if (!ellipse && last < corner && angle >= corner)
                {
                    angle = corner;
                    corner += PI / 2.0f;
                    --k;
                }
                last = angle;
                float s = sinf(backwards ? -angle : angle);
                float c = cosf(backwards ? -angle : angle);
                // Distance from the centre to the outline. On an ellipse it is 0.5; for a
                // rectangle the ray is lengthened until it meets the side: at 45 degrees it is 0.5
                // / 0.7071 = 0.7071, which puts the vertex at (1, 1).
                float d = ellipse ? 0.5f : 0.5f / fmaxf(fabsf(s), fabsf(c));
                float ix = 0.5f + inner * c, iy = 0.5f + inner * s;
                float ox = 0.5f + d * c, oy = 0.5f + d * s;
                BoxVertex vi(m * Vector4(ix, iy, 0, 1), U0 + (rotated ? iy : ix) * DU,
                             V0 + (rotated ? ix : 1.0f - iy) * DV, color);
                BoxVertex vo(m * Vector4(ox, oy, 0, 1), U0 + (rotated ? oy : ox) * DU,
                             V0 + (rotated ? ox : 1.0f - oy) * DV, color);
                // A node never writes past its share of the reservation.
                uint32_t step = 2 + (first_step ? 1 : 0) + (k == G - 1 ? 1 : 0);
                if (out.Size() + step > limit)
                    break;
                if (first_step)
                    out.Push(vi);
                first_step = false;
                out.Push(vi);
                out.Push(vo);
                if (k == G - 1)
                    out.Push(vo);
            }
        }
        ro.m_VertexCount = out.Size() - start;
    }

    // Queues a run of text nodes with the renderer, which needs no render object or client
    // vertices from here, and then flushes them together under one sort order. Stencil state and
    // colours are set per text, not per run.
    static void RenderTextNodes(zvGui::HScene scene, const zvGui::RenderEntry* entries, const Matrix4* transforms,
                                const float* opacities, const zvGui::StencilScope** scopes, uint32_t count,
                                RenderGuiContext* gc)
    {
        uint16_t scene_order = zvGui::GetRenderOrder(scene);
        for (uint32_t i = 0; i < count; ++i)
        {
            zvGui::HNode node = entries[i].m_Node;
            if (IsBone(scene, node))
                continue;
            zvRender::HFontMap font = (zvRender::HFontMap)zvGui::GetNodeFont(scene, node);
            // Falls back to the scene's default font; a node for which neither exists is skipped
            // and the rest of the run still draws.
            if (!font)
                font = (zvRender::HFontMap)zvGui::GetSceneDefaultFont(scene);
            if (!font)
                continue;
            float opacity = opacities[i];
            Vector4 color = zvGui::GetNodeProperty(scene, node, zvGui::PROPERTY_COLOR);
            Vector4 outline = zvGui::GetNodeProperty(scene, node, zvGui::PROPERTY_OUTLINE);
            Vector4 shadow = zvGui::GetNodeProperty(scene, node, zvGui::PROPERTY_SHADOW);
            Vector4 size = zvGui::GetNodeProperty(scene, node, zvGui::PROPERTY_SIZE);
            zvRender::DrawTextParams p;
            // The face takes the entry's opacity as its alpha, while outline and shadow multiply
            // their own alpha with it: an outline of 0.5 at opacity 0.5 is drawn with 0.25.
            p.m_FaceColor = Vector4(color.getXYZ(), opacity);
            p.m_OutlineColor = Vector4(outline.getXYZ(), outline.getW() * opacity);
            p.m_ShadowColor = Vector4(shadow.getXYZ(), shadow.getW() * opacity);
            p.m_Text = zvGui::GetNodeText(scene, node);
            p.m_WorldTransform = transforms[i];
            p.m_RenderOrder = scene_order;
            p.m_LineBreak = zvGui::GetNodeLineBreak(scene, node);
            p.m_Leading = zvGui::GetNodeTextLeading(scene, node);
            p.m_Tracking = zvGui::GetNodeTextTracking(scene, node);
            p.m_Width = size.getX();
            p.m_Height = size.getY();
            SetPivotTextAlign((uint32_t)zvGui::GetNodePivot(scene, node), p);
            ApplyStencilClipping(gc, scopes[i], p.m_StencilTestParams);
            p.m_StencilTestParamsSet = 1;
            p.m_TagListKey = gc->m_TextTagListKey;
            zvRender::DrawText(gc->m_RenderContext, font, 0, 0, p);
        }
        // The flush must follow each run. Text left queued would fall under a later number and
        // draw above nodes that belong on top of it. The counter moves on even when each node of
        // the run was skipped; a gap in the numbers does no harm to the order.
        zvRender::FlushTexts(gc->m_RenderContext, zvRender::RENDER_ORDER_AFTER_WORLD,
                             MakeFinalRenderOrder(scene_order, gc->m_NextSortOrder++));
    }

    // Draws a run of spine nodes into one triangle-list object. The rig library writes straight
    // into reserved memory past the end of the array, and the array's size is set afterwards from
    // how far the write pointer has come.
    static void RenderSpineNodes(zvGui::HScene scene, const zvGui::RenderEntry* entries, const Matrix4* transforms,
                                 const float* opacities, const zvGui::StencilScope** scopes, uint32_t count,
                                 RenderGuiContext* gc)
    {
        GuiWorld* world = gc->m_GuiWorld;
        zvGui::HNode first = entries[0].m_Node;
        zvRender::RenderObject& ro = BeginNodeRenderObject(gc, scene, first, zvGraphics::PRIMITIVE_TRIANGLES, scopes[0]);
        uint32_t need = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            zvRig::HRigInstance rig = (zvRig::HRigInstance)zvGui::GetNodeRigInstance(scene, entries[i].m_Node);
            if (rig && !IsBone(scene, entries[i].m_Node))
                need += zvRig::GetVertexCount(rig);
        }
        ReserveVertices(world, need);
        zvArray<BoxVertex>& out = world->m_ClientVertexBuffer;
        uint32_t start = out.Size();
        // Fetched after the reservation, which may have moved the storage. It stays valid through
        // the loop because nothing in there grows the array.
        BoxVertex* write = out.End();
        for (uint32_t i = 0; i < count; ++i)
        {
            zvGui::HNode node = entries[i].m_Node;
            zvRig::HRigInstance rig = (zvRig::HRigInstance)zvGui::GetNodeRigInstance(scene, node);
            if (!rig || IsBone(scene, node))
                continue;
            // The skeleton stands at the node's position, rotation and scale: the entry's transform, which
            // places a box's unit square by the node's size and pivot, would move and stretch it.
            write = (BoxVertex*)zvRig::GenerateVertexData(world->m_RigContext, rig,
                                                           zvGui::GetNodeWorldTransform(scene, node),
                                                           Matrix4::identity(), NodeColor(scene, node, opacities[i]),
                                                           zvRig::RIG_VERTEX_FORMAT_SPINE, write);
        }
        // The pointer difference counts whole vertices, so the rig's vertex format must have the
        // same layout and size as BoxVertex.
        out.SetSize((uint32_t)(write - out.Begin()));
        ro.m_VertexCount = out.Size() - start;
    }

    // Draws a run of emitters into one triangle-list object. The first pass places the effects and
    // counts their vertices, the second generates them within the byte budget left. Texture, blend
    // mode and constants come from the first emitter, which the emitter key in the batch key
    // allows for.
    static void RenderParticlefxNodes(zvGui::HScene scene, const zvGui::RenderEntry* entries,
                                      const Matrix4* transforms, const float* opacities,
                                      const zvGui::StencilScope** scopes, uint32_t count, RenderGuiContext* gc)
    {
        GuiWorld* world = gc->m_GuiWorld;
        zvParticle::HParticleContext pc = world->m_ParticleContext;
        const zvParticle::EmitterRenderData* first = (const zvParticle::EmitterRenderData*)entries[0].m_RenderData;
        uint64_t max_size = zvParticle::GetMaxVertexBufferSize(pc, zvParticle::PARTICLE_GUI);
        // Compared before subtracting, since the values are unsigned: a used-up budget must give 0
        // and not a huge number.
        uint64_t room = max_size > world->m_RenderedParticlesSize ? max_size - world->m_RenderedParticlesSize : 0;
        zvRender::RenderObject& ro =
            BeginRenderObject(gc, zvGraphics::PRIMITIVE_TRIANGLES, (zvGraphics::HTexture)first->m_Texture, scopes[0]);

        uint32_t vertex_count = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            if (IsBone(scene, entries[i].m_Node))
                continue;
            const zvParticle::EmitterRenderData* data = (const zvParticle::EmitterRenderData*)entries[i].m_RenderData;
            vertex_count += zvParticle::GetEmitterVertexCount(pc, data->m_Instance, data->m_EmitterIndex);
            // The effect stands at the node's position, rotation and scale, not on the box of its size and pivot.
            zvTransform::Transform t =
                zvTransform::ToTransform(zvGui::GetNodeWorldTransform(scene, entries[i].m_Node));
            zvParticle::SetPosition(pc, data->m_Instance, Point3(t.GetTranslation()));
            zvParticle::SetRotation(pc, data->m_Instance, t.GetRotation());
            // The effect takes a single scale factor, so x stands for all axes: a node scaled (2,
            // 3, 1) draws its effect at 2.
            zvParticle::SetScale(pc, data->m_Instance, t.GetScale().getX());
        }
        uint64_t limit = room / zvParticle::VERTEX_SIZE;
        // Cut to the whole vertices that fit the budget. Both the reservation and the byte limit
        // handed to the generator follow from this number, so generation stays inside the memory
        // reserved here.
        vertex_count = vertex_count < limit ? vertex_count : (uint32_t)limit;
        ReserveVertices(world, vertex_count);
        zvArray<BoxVertex>& out = world->m_ClientVertexBuffer;
        uint32_t start = out.Size();
        uint8_t* base = (uint8_t*)out.End();
        uint32_t bytes_room = vertex_count * zvParticle::VERTEX_SIZE;
        uint32_t written = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            zvGui::HNode node = entries[i].m_Node;
            if (IsBone(scene, node))
                continue;
            const zvParticle::EmitterRenderData* data = (const zvParticle::EmitterRenderData*)entries[i].m_RenderData;
            // The base pointer is the same for each emitter; written carries the running byte
            // offset across the calls and ends as the total of the run.
            zvParticle::GenerateVertexData(pc, world->m_DT, data->m_Instance, data->m_EmitterIndex,
                                           NodeColor(scene, node, opacities[i]), base, bytes_room, &written,
                                           zvParticle::PARTICLE_GUI);
        }
        uint32_t vertices = written / zvParticle::VERTEX_SIZE;
        world->m_RenderedParticlesSize += vertices * zvParticle::VERTEX_SIZE;
        // The array counts in BoxVertex, so this holds while the particle vertex size equals the
        // size of that struct. The size comes from the bytes really written, which may be fewer
        // than were reserved.
        out.SetSize(start + vertices);
        ro.m_VertexCount = vertices;
        uint32_t blend = (uint32_t)first->m_BlendMode;
        // Emitters bring a blend mode of their own, so the node's is not used. A value outside the
        // table is drawn as alpha.
        SetBlendMode(ro, blend < 4 ? rsf_blendmode_map[blend] : zvGui::BLEND_MODE_ALPHA);
        for (uint32_t i = 0; i < first->m_RenderConstantsSize; ++i)
            zvRender::EnableRenderObjectConstant(&ro, first->m_RenderConstants[i].m_NameHash,
                                                 first->m_RenderConstants[i].m_Value);
    }

    // The arrays run in parallel and are already offset to the run, so index 0 is its first node
    // in all of them.
    typedef void (*DrawRun)(zvGui::HScene, const zvGui::RenderEntry*, const Matrix4*, const float*,
                            const zvGui::StencilScope**, uint32_t, RenderGuiContext*);

    static void DrawRunOf(zvGui::HScene scene, zvGui::NodeType type, const zvGui::RenderEntry* entries,
                          const Matrix4* transforms, const float* opacities, const zvGui::StencilScope** scopes,
                          uint32_t count, RenderGuiContext* gc)
    {
        // Indexed by node type, so the order must follow the enum. A null slot marks a type that
        // draws nothing.
        static const DrawRun drawers[zvGui::NODE_TYPE_COUNT] = {
            RenderBoxNodes, RenderTextNodes, RenderPieNodes, 0, RenderSpineNodes, RenderParticlefxNodes,
        };
        if (count == 0 || (uint32_t)type >= zvGui::NODE_TYPE_COUNT || !drawers[type])
            return;
        drawers[type](scene, entries, transforms, opacities, scopes, count, gc);
    }

    // Everything a run must have in common to be drawn as one object. Colour, opacity and
    // transform are missing on purpose, as they go into the vertices or are passed per text.
    struct BatchKey
    {
        bool operator!=(const BatchKey& o) const
        {
            // Scopes are compared by address. Two scopes with equal values still split a run, and
            // nodes of one scope stay together, which is what lets the vertex drawers take the
            // stencil state from the first entry.
            return m_Type != o.m_Type || m_BlendMode != o.m_BlendMode || m_Texture != o.m_Texture ||
                   m_Font != o.m_Font || m_Scope != o.m_Scope || m_EmitterKey != o.m_EmitterKey;
        }
        zvGui::NodeType             m_Type;
        uint32_t                    m_BlendMode;
        void*                       m_Texture;
        void*                       m_Font;
        const zvGui::StencilScope* m_Scope;
        uint32_t                    m_EmitterKey;
    };

    static BatchKey MakeBatchKey(zvGui::HScene scene, const zvGui::RenderEntry& entry, const zvGui::StencilScope* scope)
    {
        BatchKey key;
        key.m_Type = zvGui::GetNodeType(scene, entry.m_Node);
        key.m_BlendMode = (uint32_t)zvGui::GetNodeBlendMode(scene, entry.m_Node);
        key.m_Texture = GetNodeTexture(scene, entry.m_Node);
        key.m_Font = zvGui::GetNodeFont(scene, entry.m_Node);
        key.m_Scope = scope;
        // Emitters differ in ways the node does not show, so their own key joins the comparison.
        // It is 0 for other node types and for an entry without render data.
        key.m_EmitterKey = key.m_Type == zvGui::NODE_TYPE_PARTICLEFX && entry.m_RenderData
                               ? ((const zvParticle::EmitterRenderData*)entry.m_RenderData)->m_MixedHashNoMaterial
                               : 0;
        return key;
    }

    // The scene's drawing callback. It walks the sorted entries once, closes a run whenever the
    // batch key changes and hands each run to the drawer of its type, then uploads the vertices.
    // Entries are not reordered, so nodes with equal keys stay in separate runs when something
    // different lies between them.
    void RenderNodes(zvGui::HScene scene, const zvGui::RenderEntry* entries, const Matrix4* transforms,
                     const float* opacities, const zvGui::StencilScope** stencil_scopes, uint32_t count, void* context)
    {
        ZV_PROFILE("Gui", "RenderNodes");
        if (count == 0)
            return;
        RenderGuiContext* gc = (RenderGuiContext*)context;
        GuiWorld* world = gc->m_GuiWorld;
        // Particle budget and stencil clear start afresh with each call, while the vertex array
        // and the sort order run on from the scene before.
        world->m_RenderedParticlesSize = 0;
        gc->m_FirstStencil = true;

        BatchKey running = MakeBatchKey(scene, entries[0], stencil_scopes[0]);
        uint32_t run_start = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            // A bone neither ends a run nor begins a new one. It stays inside the run's range so
            // that the parallel arrays can be passed as plain offsets, and the drawers step over
            // it.
            if (IsBone(scene, entries[i].m_Node))
                continue;
            BatchKey key = MakeBatchKey(scene, entries[i], stencil_scopes[i]);
            if (i > 0 && key != running)
            {
                DrawRunOf(scene, running.m_Type, entries + run_start, transforms + run_start, opacities + run_start,
                          stencil_scopes + run_start, i - run_start, gc);
                run_start = i;
            }
            running = key;
        }
        // The last run has no following key to close it, so it is drawn here.
        DrawRunOf(scene, running.m_Type, entries + run_start, transforms + run_start, opacities + run_start,
                  stencil_scopes + run_start, count - run_start, gc);

        zvArray<BoxVertex>& vertices = world->m_ClientVertexBuffer;
        // The upload covers the array from its beginning, including the vertices of scenes drawn
        // earlier in this world. Their objects point into the same buffer by vertex offset, so
        // sending just the new part would take their data away. After the last scene with nodes
        // the buffer holds the whole frame.
        if (world->m_VertexBuffer)
            zvGraphics::SetVertexBufferData(world->m_VertexBuffer, vertices.Size() * sizeof(BoxVertex), vertices.Begin(),
                                            zvGraphics::BUFFER_USAGE_STREAM_DRAW);
        ZV_COUNTER("Gui.VertexCount", vertices.Size());
    }

    // Turns sorted render-list entries back into render objects. The index is read from the
    // entry's user data and looked up now, so it does not matter whether the list has moved since
    // the entry was made.
    static void RenderListDispatch(zvRender::RenderListDispatchParams& params)
    {
        // The other operations need no work, as the entries carry all of their state in the render
        // object.
        if (params.m_Operation != zvRender::RENDER_LIST_OPERATION_BATCH)
            return;
        GuiWorld* world = (GuiWorld*)params.m_UserData;
        for (uint32_t* i = params.m_Begin; i != params.m_End; ++i)
        {
            uint64_t index = params.m_Buf[*i].m_UserData;
            if (index < world->m_GuiRenderObjects.Size())
                zvRender::AddToRender(params.m_Context, &world->m_GuiRenderObjects[(uint32_t)index].m_RenderObject);
        }
    }

    // Draws the enabled scenes of one world: it empties the shared lists, lets each scene append
    // its objects and vertices, and submits one render-list entry per new object. The lists must
    // stay filled after the return, because the dispatch reads them when the render list is drawn.
    zvGameObject::UpdateResult CompGuiRender(const zvGameObject::ComponentsRenderParams& params)
    {
        GuiContext* context = (GuiContext*)params.m_Context;
        GuiWorld* world = (GuiWorld*)params.m_World;
        zvRender::HRenderContext rc = context->m_RenderContext;
        if (!rc)
            return zvGameObject::UPDATE_RESULT_OK;
        RenderGuiContext gc;
        gc.m_RenderContext = rc;
        gc.m_Material = 0;
        gc.m_GuiWorld = world;
        // Numbered on from the GUI worlds drawn before this one in the frame: scenes of one render order
        // in two worlds would otherwise interleave too.
        gc.m_NextSortOrder = context->m_NextSortOrder;
        gc.m_FirstStencil = true;
        gc.m_TextTagListKey = 0;
        zvGui::RenderSceneParams scene_params;
        scene_params.m_RenderNodes = RenderNodes;
        scene_params.m_NewTexture = NewTexture;
        scene_params.m_DeleteTexture = DeleteTexture;
        scene_params.m_SetTextureData = SetTextureData;

        uint32_t total = 0;
        for (uint32_t i = 0; i < world->m_Components.Size(); ++i)
        {
            GuiComponent* c = world->m_Components[i];
            // The same condition as in the drawing loop below, so the estimate counts the scenes
            // that will be drawn.
            if (c->m_Enabled && c->m_AddedToUpdate)
                total += zvGui::GetNodeCount(c->m_Scene) + zvGui::GetParticlefxCount(c->m_Scene);
        }
        // Two objects per node or effect plus an eighth: 100 give 212. Effects are counted on top
        // of their nodes because one effect can bring several emitters. It is a starting size, as
        // BeginRenderObject grows the list when it is full.
        uint32_t estimate = 2 * total + total / 8;
        if (world->m_GuiRenderObjects.Capacity() < estimate)
            world->m_GuiRenderObjects.SetCapacity(estimate);
        // Cleared once per world and not per scene: entries of earlier scenes refer to objects and
        // vertices by index and offset.
        world->m_GuiRenderObjects.SetSize(0);
        world->m_ClientVertexBuffer.SetSize(0);

        for (uint32_t i = 0; i < world->m_Components.Size(); ++i)
        {
            GuiComponent* c = world->m_Components[i];
            if (!c->m_Enabled || !c->m_AddedToUpdate)
                continue;
            // The sort order runs on across the scenes of the pass: scenes of one render order would
            // otherwise interleave in the render list, and one scene's stencil clear would land between
            // another's clipper and what it clips.
            gc.m_Material = c->m_Material ? c->m_Material : c->m_Resource->m_Material;
            // A "material" override other than the built-in one leaves the scene's text to its fonts' tags.
            gc.m_TextTagListKey = gc.m_Material == c->m_Resource->m_Material && c->m_Resource->m_TextInGuiPass
                                      ? zvRender::GetMaterialTagListKey(gc.m_Material)
                                      : 0;
            // Objects from this index on belong to the scene about to be drawn; the difference in
            // size afterwards tells how many it added.
            uint32_t first = world->m_GuiRenderObjects.Size();
            zvGui::RenderScene(c->m_Scene, scene_params, &gc);
            uint32_t added = world->m_GuiRenderObjects.Size() - first;
            // A scene of text alone adds no objects. Its text has already been flushed by the
            // drawer, so there is nothing left to submit.
            if (added == 0)
                continue;
            zvRender::RenderListEntry* entries = zvRender::RenderListAlloc(rc, added);
            zvRender::HRenderListDispatch dispatch = zvRender::RenderListMakeDispatch(rc, RenderListDispatch, world);
            uint16_t scene_order = zvGui::GetRenderOrder(c->m_Scene);
            for (uint32_t k = 0; k < added; ++k)
            {
                uint32_t index = first + k;
                GuiRenderObject& gro = world->m_GuiRenderObjects[index];
                zvRender::RenderListEntry& e = entries[k];
                // Clears the fields that are not set below, so the entry does not carry leftovers
                // of the allocation into sorting.
                memset((void*)&e, 0, sizeof(e));
                e.m_MinorOrder = 0;
                e.m_MajorOrder = zvRender::RENDER_ORDER_AFTER_WORLD;
                e.m_Order = MakeFinalRenderOrder(scene_order, gro.m_SortOrder);
                e.m_UserData = index;
                // The index is different for each object of the world, so two of its entries do
                // not share a batch key. Merging has already been done when the runs were formed.
                e.m_BatchKey = index;
                // Taken from the object's material, so the entry is filtered by the tags of the
                // material it draws with, override or not.
                e.m_TagListKey = zvRender::GetMaterialTagListKey(gro.m_RenderObject.m_Material);
                e.m_Dispatch = dispatch;
            }
            zvRender::RenderListSubmit(rc, entries, entries + added);
        }
        // Handed back so that the next world goes on from here. The early return above leaves the
        // counter as it was.
        context->m_NextSortOrder = gc.m_NextSortOrder;
        return zvGameObject::UPDATE_RESULT_OK;
    }

    // Maps an image type to its texture format and to the bytes per pixel that SetTextureData
    // needs for the data size, keeping the two in one place.
    static zvGraphics::TextureFormat FormatOf(zvImage::Type type, uint32_t* bytes_per_pixel)
    {
        switch (type)
        {
        case zvImage::TYPE_RGB: *bytes_per_pixel = 3; return zvGraphics::TEXTURE_FORMAT_RGB;
        case zvImage::TYPE_RGBA: *bytes_per_pixel = 4; return zvGraphics::TEXTURE_FORMAT_RGBA;
        case zvImage::TYPE_LUMINANCE: *bytes_per_pixel = 1; return zvGraphics::TEXTURE_FORMAT_LUMINANCE;
        default:
            // With asserts compiled out, an unknown type goes on as RGBA with 4 bytes per pixel.
            assert(false && "unknown image type");
            *bytes_per_pixel = 4;
            return zvGraphics::TEXTURE_FORMAT_RGBA;
        }
    }

    // Replaces the pixels of an existing texture, and NewTexture fills a fresh one through it too.
    // The buffer must hold tightly packed rows: 64 by 32 pixels in RGB are 3 * 64 * 32 = 6144
    // bytes. Width and height are stored in 16 bits.
    void SetTextureData(zvGui::HScene, void* texture, uint32_t width, uint32_t height, zvImage::Type type,
                        const void* buffer, void*)
    {
        uint32_t bpp;
        zvGraphics::TextureParams tp;
        tp.m_Format = FormatOf(type, &bpp);
        tp.m_MinFilter = zvGraphics::TEXTURE_FILTER_LINEAR;
        tp.m_MagFilter = zvGraphics::TEXTURE_FILTER_LINEAR;
        tp.m_Data = buffer;
        tp.m_DataSize = bpp * width * height;
        tp.m_Width = (uint16_t)width;
        tp.m_Height = (uint16_t)height;
        zvGraphics::SetTexture((zvGraphics::HTexture)texture, tp);
    }

    // Creates the texture from its dimensions first and uploads the pixels in a second step. The
    // handle is returned as a plain pointer for the scene to keep and comes back through the two
    // other texture callbacks, which cast it again.
    void* NewTexture(zvGui::HScene scene, uint32_t width, uint32_t height, zvImage::Type type, const void* buffer,
                     void* context)
    {
        RenderGuiContext* gc = (RenderGuiContext*)context;
        zvGraphics::TextureCreationParams tcp;
        tcp.m_Type = zvGraphics::TEXTURE_TYPE_2D;
        tcp.m_Width = (uint16_t)width;
        tcp.m_Height = (uint16_t)height;
        tcp.m_OriginalWidth = (uint16_t)width;
        tcp.m_OriginalHeight = (uint16_t)height;
        zvGraphics::HTexture texture =
            zvGraphics::NewTexture(zvRender::GetGraphicsContext(gc->m_RenderContext), tcp);
        SetTextureData(scene, texture, width, height, type, buffer, context);
        return texture;
    }

    void DeleteTexture(zvGui::HScene, void* texture, void*)
    {
        zvGraphics::DeleteTexture((zvGraphics::HTexture)texture);
    }
}
