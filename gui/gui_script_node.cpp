// The node functions of the gui Lua module: creating nodes, their vector properties, settings, text and
// pie parameters, named resources, hierarchy and order, text metrics, picking and the keyboard.
#include "gui/gui_private.h"

#include <float.h>

#include "zvsdk/script/script.h"
#include "zvsdk/script/script_vmath.h"
#include "zvlib/vmath.h"
#include "hid/hid.h"

namespace zvGui
{
    // The scene of the running script and the node argument at index 1.
    struct NodeArg
    {
        // Either check can leave through a Lua error, which may skip destructors, so the type
        // should hold nothing that needs one. The scene comes first because the functions below
        // use it together with the node handle.
        NodeArg(lua_State* L)
        {
            m_Scene = GuiScriptInstance_Check(L);
            m_Node = 0;
            m_Internal = LuaCheckNode(L, 1, &m_Node);
        }
        Scene*        m_Scene;
        HNode         m_Node;
        // The scene's own record of the node, not a copy.
        InternalNode* m_Internal;
        // Gives direct access to the stored state. A write through it skips the SetNode functions,
        // so anything they would do besides storing the value is up to the caller, as with
        // m_DirtyLocal in LuaSetProperty.
        Node&         N() { return m_Internal->m_Node; }
    };

    // ---- Creating nodes ------------------------------------------------------------------------------

    static int LuaNewBoxNode(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        Point3 position = GetPositionFromArgumentIndex(L, 1);
        // The size must be a vector3, and it is copied out of the Lua value at once. Text and font
        // stay null for a box.
        Vector3 size = *zvScript::CheckVector3(L, 2);
        return LuaDoNewNode(L, scene, position, size, NODE_TYPE_BOX, 0, 0);
    }

    // Takes the same arguments as a box; the node type is the one difference.
    static int LuaNewPieNode(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        Point3 position = GetPositionFromArgumentIndex(L, 1);
        Vector3 size = *zvScript::CheckVector3(L, 2);
        return LuaDoNewNode(L, scene, position, size, NODE_TYPE_PIE, 0, 0);
    }

    // Takes a position and a text but no size: the size is measured from the text with the default
    // font.
    static int LuaNewTextNode(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        Point3 position = GetPositionFromArgumentIndex(L, 1);
        const char* text = luaL_checkstring(L, 2);
        // The scene's own default font wins over the one of the context. Both may be null.
        void* font = scene->m_DefaultFont ? scene->m_DefaultFont : scene->m_Context->m_DefaultFont;
        // This size stays when there is no font or no metrics callback to measure with.
        Vector3 size(1.0f, 1.0f, 1.0f);
        if (font && scene->m_Context->m_GetTextMetricsCallback)
        {
            TextMetrics metrics;
            scene->m_Context->m_GetTextMetricsCallback(font, text, 0.0f, false, 1.0f, 0.0f, &metrics);
            // The height is the ascent plus the descent: a width of 80, an ascent of 12 and a
            // descent of 4 give (80, 16, 1).
            size = Vector3(metrics.m_Width, metrics.m_MaxAscent + metrics.m_MaxDescent, 1.0f);
        }
        return LuaDoNewNode(L, scene, position, size, NODE_TYPE_TEXT, text, font);
    }

    // ---- Vector properties ---------------------------------------------------------------------------

    template <Property P, bool IS_VECTOR4>
    static int LuaGetProperty(lua_State* L)
    {
        NodeArg a(L);
        // Read straight from the node, without going through GetNodeProperty as LuaGetSlice9 does.
        const Vector4& v = a.N().m_Properties[P];
        // The method table sets the flag: color, outline and shadow give scripts all four
        // components, while position, size, rotation and scale come back as a vector3 without w.
        if (IS_VECTOR4)
            zvScript::PushVector4(L, v);
        else
            zvScript::PushVector3(L, v.getXYZ());
        return 1;
    }

    // A vector3 keeps the property's w; anything else must be a vector4.
    static Vector4 ReadPropertyValue(lua_State* L, int index, const Vector4& current)
    {
        if (Vector3* v3 = zvScript::ToVector3(L, index))
            return Vector4(*v3, current.getW());
        return *zvScript::CheckVector4(L, index);
    }

    // Common setter of the vector properties in the method table. It writes into the node
    // directly, so each path that stores a value must also set m_DirtyLocal. Bone nodes are left
    // alone without an error.
    template <Property P>
    static int LuaSetProperty(lua_State* L)
    {
        NodeArg a(L);
        if (a.N().m_IsBone)
            return 0;
        // A reference into the node: assigning to it changes the property at once.
        Vector4& value = a.N().m_Properties[P];
        // Rotation is stored as Euler angles, but a script may also pass a quaternion. If the
        // argument isn't one, control falls through and it is read as a vector like any other
        // property.
        if (P == PROPERTY_ROTATION)
        {
            if (zvVectormath::Quat* q = zvScript::ToQuat(L, 2))
            {
                Vector3 euler = zvVMath::QuatToEuler(q->getX(), q->getY(), q->getZ(), q->getW());
                // The conversion yields three angles; the fourth component keeps its old value.
                value = Vector4(euler, value.getW());
                a.N().m_DirtyLocal = 1;
                return 0;
            }
        }
        // The size of an auto-sized node isn't the script's to set. The test comes before the
        // argument is read, so even a wrong type at index 2 gives just this warning on such a
        // node. Nodes in another size mode go on to the normal store.
        if (P == PROPERTY_SIZE && a.N().m_SizeMode == SIZE_MODE_AUTO)
        {
            ZV_LOG_WARNING("Can not set size on auto-sized nodes.");
            return 0;
        }
        // The old value is passed in to supply w. If the argument has a wrong type, the Lua error
        // comes before the assignment and the property keeps its value.
        value = ReadPropertyValue(L, 2, value);
        a.N().m_DirtyLocal = 1;
        return 0;
    }

    static int LuaGetSlice9(lua_State* L)
    {
        NodeArg a(L);
        zvScript::PushVector4(L, GetNodeProperty(a.m_Scene, a.m_Node, PROPERTY_SLICE9));
        return 1;
    }

    // Only a full vector4 is taken. A vector3 is refused here, although the setters built on
    // ReadPropertyValue would fill in its w.
    static int LuaSetSlice9(lua_State* L)
    {
        NodeArg a(L);
        Vector4* v = zvScript::ToVector4(L, 2);
        if (!v)
            return luaL_error(L, "invalid parameter given");
        SetNodeProperty(a.m_Scene, a.m_Node, PROPERTY_SLICE9, *v);
        return 0;
    }

    // ---- Settings ------------------------------------------------------------------------------------

    static int LuaGetText(lua_State* L)
    {
        NodeArg a(L);
        // A node may have no text at all; the script then gets nil, which it can tell from an
        // empty string.
        if (a.N().m_Text)
            lua_pushstring(L, a.N().m_Text);
        else
            lua_pushnil(L);
        return 1;
    }

    // luaL_checkstring also accepts numbers, so setting the text to 10 stores "10"; nil or a
    // missing argument raises an error.
    static int LuaSetText(lua_State* L)
    {
        NodeArg a(L);
        const char* text = luaL_checkstring(L, 2);
        SetNodeText(a.m_Scene, a.m_Node, text);
        return 0;
    }

    // Direct reads and writes of a state field: booleans as Lua truth values, numbers truncated to an
    // integer whose low BITS bits are stored. Bits that name no value the field's readers know are
    // refused: the renderer must never meet them.
#define ZV_GUI_LUA_BOOL_FIELD(GETTER, SETTER, FIELD)                                                        \
    static int GETTER(lua_State* L)                                                                          \
    {                                                                                                        \
        NodeArg a(L);                                                                                        \
        lua_pushboolean(L, a.N().FIELD != 0);                                                                \
        return 1;                                                                                            \
    }                                                                                                        \
    static int SETTER(lua_State* L)                                                                          \
    {                                                                                                        \
        NodeArg a(L);                                                                                        \
        a.N().FIELD = lua_toboolean(L, 2) ? 1 : 0;                                                           \
        return 0;                                                                                            \
    }

// BITS makes the mask: 4 bits give 15, so a script value of 17 becomes 1 and is checked and stored
// as 1. The error text shows the argument as the script gave it. BITS must not be wider than the
// field, or the value that was checked would not be the value stored. NAMES_A_VALUE must be
// declared ahead of the line that uses the macro.
#define ZV_GUI_LUA_NUMBER_FIELD(GETTER, SETTER, FIELD, BITS, NAME, NAMES_A_VALUE)                          \
    static int GETTER(lua_State* L)                                                                          \
    {                                                                                                        \
        NodeArg a(L);                                                                                        \
        lua_pushnumber(L, a.N().FIELD);                                                                      \
        return 1;                                                                                            \
    }                                                                                                        \
    static int SETTER(lua_State* L)                                                                          \
    {                                                                                                        \
        NodeArg a(L);                                                                                        \
        uint32_t bits = (uint32_t)(LuaCheckTruncatedInteger(L, 2, NAME) & ((1u << BITS) - 1));              \
        if (!NAMES_A_VALUE(bits))                                                                            \
            return luaL_error(L, "Invalid %s: %s", NAME, lua_tostring(L, 2));                                \
        a.N().FIELD = bits;                                                                                  \
        return 0;                                                                                            \
    }

    // The setters made here take any Lua value without a type check. Following Lua's rule, nil,
    // false or a missing argument clears the field and everything else sets it, the number 0
    // included.
    ZV_GUI_LUA_BOOL_FIELD(LuaGetLineBreak, LuaSetLineBreak, m_LineBreak)
    ZV_GUI_LUA_BOOL_FIELD(LuaGetClippingVisible, LuaSetClippingVisible, m_ClippingVisible)
    ZV_GUI_LUA_BOOL_FIELD(LuaGetClippingInverted, LuaSetClippingInverted, m_ClippingInverted)
    ZV_GUI_LUA_BOOL_FIELD(LuaGetInheritAlpha, LuaSetInheritAlpha, m_InheritAlpha)
    static bool IsBlendMode(uint32_t bits) { return bits <= BLEND_MODE_MULT; }
    // Clipping and adjust modes without a name draw as no clipping and as stretch.
    static bool AnyValue(uint32_t) { return true; }

    // Four bits can hold 0 to 15, so the blend mode needs IsBlendMode to refuse what lies above
    // BLEND_MODE_MULT. The two modes after it have two bits, 0 to 3, and accept all of them.
    ZV_GUI_LUA_NUMBER_FIELD(LuaGetBlendMode, LuaSetBlendMode, m_BlendMode, 4, "blend mode", IsBlendMode)
    ZV_GUI_LUA_NUMBER_FIELD(LuaGetClippingMode, LuaSetClippingMode, m_ClippingMode, 2, "clipping mode", AnyValue)
    ZV_GUI_LUA_NUMBER_FIELD(LuaGetAdjustMode, LuaSetAdjustMode, m_AdjustMode, 2, "adjust mode", AnyValue)

    static int LuaGetSizeMode(lua_State* L)
    {
        NodeArg a(L);
        lua_pushnumber(L, a.N().m_SizeMode);
        return 1;
    }

    // Goes through SetNodeSizeMode instead of writing the field as the number setters above do.
    // Just the lowest bit of the argument counts, so 2 selects mode 0 and 3 selects mode 1.
    static int LuaSetSizeMode(lua_State* L)
    {
        NodeArg a(L);
        // The mode is one bit wide.
        SetNodeSizeMode(a.m_Scene, a.m_Node, (SizeMode)(LuaCheckTruncatedInteger(L, 2, "size mode") & 1));
        return 0;
    }

    static int LuaGetXAnchor(lua_State* L)
    {
        NodeArg a(L);
        lua_pushnumber(L, GetNodeXAnchor(a.m_Scene, a.m_Node));
        return 1;
    }

    static int LuaSetXAnchor(lua_State* L)
    {
        NodeArg a(L);
        int anchor = (int)luaL_checkinteger(L, 2);
        // Tested as a plain integer before the cast, so that SetNodeXAnchor gets one of the three
        // named values and nothing else.
        if (anchor != XANCHOR_NONE && anchor != XANCHOR_LEFT && anchor != XANCHOR_RIGHT)
            return luaL_error(L, "Invalid x-anchor: %d", anchor);
        SetNodeXAnchor(a.m_Scene, a.m_Node, (XAnchor)anchor);
        return 0;
    }

    static int LuaGetYAnchor(lua_State* L)
    {
        NodeArg a(L);
        lua_pushnumber(L, GetNodeYAnchor(a.m_Scene, a.m_Node));
        return 1;
    }

    // Same rule as for the x-anchor: a value that is not one of the three named ones raises an
    // error and leaves the node as it was.
    static int LuaSetYAnchor(lua_State* L)
    {
        NodeArg a(L);
        int anchor = (int)luaL_checkinteger(L, 2);
        if (anchor != YANCHOR_NONE && anchor != YANCHOR_TOP && anchor != YANCHOR_BOTTOM)
            return luaL_error(L, "Invalid y-anchor: %d", anchor);
        SetNodeYAnchor(a.m_Scene, a.m_Node, (YAnchor)anchor);
        return 0;
    }

    static int LuaGetPivot(lua_State* L)
    {
        NodeArg a(L);
        lua_pushnumber(L, GetNodePivot(a.m_Scene, a.m_Node));
        return 1;
    }

    static int LuaSetPivot(lua_State* L)
    {
        NodeArg a(L);
        int pivot = (int)luaL_checkinteger(L, 2);
        // A range test, not a list of names: it relies on PIVOT_CENTER being the lowest pivot,
        // PIVOT_NW the highest, and the values between them having no gaps. A pivot added outside
        // that range would be refused until these bounds change.
        if (pivot < PIVOT_CENTER || pivot > PIVOT_NW)
            return luaL_error(L, "Invalid pivot: %d", pivot);
        SetNodePivot(a.m_Scene, a.m_Node, (Pivot)pivot);
        return 0;
    }

    static int LuaIsEnabled(lua_State* L)
    {
        NodeArg a(L);
        lua_pushboolean(L, IsNodeEnabled(a.m_Scene, a.m_Node));
        return 1;
    }

    // The second argument is read as a Lua truth value, so calling this with the node alone
    // disables it.
    static int LuaSetEnabled(lua_State* L)
    {
        NodeArg a(L);
        SetNodeEnabled(a.m_Scene, a.m_Node, lua_toboolean(L, 2) != 0);
        return 0;
    }

    // ---- Pie and text parameters ---------------------------------------------------------------------

    static int LuaGetFillAngle(lua_State* L)
    {
        NodeArg a(L);
        lua_pushnumber(L, GetNodePieFillAngle(a.m_Scene, a.m_Node));
        return 1;
    }

    // Degrees beyond a full turn either way are refused, not wrapped or clamped: -360 and 360
    // pass, 361 raises an error.
    static int LuaSetFillAngle(lua_State* L)
    {
        NodeArg a(L);
        float angle = (float)luaL_checknumber(L, 2);
        if (angle < -360.0f || angle > 360.0f)
            return luaL_error(L, "Fill angle out of bounds %f", (double)angle);
        SetNodePieFillAngle(a.m_Scene, a.m_Node, angle);
        return 0;
    }

    static int LuaGetPerimeterVertices(lua_State* L)
    {
        NodeArg a(L);
        lua_pushinteger(L, GetNodePerimeterVertices(a.m_Scene, a.m_Node));
        return 1;
    }

    static int LuaSetPerimeterVertices(lua_State* L)
    {
        NodeArg a(L);
        int vertices = (int)luaL_checkinteger(L, 2);
        // The test is made on the signed value. After the cast to uint32_t below, -1 would be
        // 4294967295. Both 2 and 100000 are accepted.
        if (vertices < 2 || vertices > 100000)
            return luaL_error(L, "Unreasonable number of vertices: %d", vertices);
        SetNodePerimeterVertices(a.m_Scene, a.m_Node, (uint32_t)vertices);
        return 0;
    }

    static int LuaGetInnerRadius(lua_State* L)
    {
        NodeArg a(L);
        lua_pushnumber(L, GetNodeInnerRadius(a.m_Scene, a.m_Node));
        return 1;
    }

    static int LuaSetInnerRadius(lua_State* L)
    {
        NodeArg a(L);
        float radius = (float)luaL_checknumber(L, 2);
        // Zero is allowed. There is no upper limit at this level; the radius isn't compared with
        // the node's size.
        if (radius < 0.0f)
            return luaL_error(L, "Inner radius out of bounds %f", (double)radius);
        SetNodeInnerRadius(a.m_Scene, a.m_Node, radius);
        return 0;
    }

    static int LuaGetOuterBounds(lua_State* L)
    {
        NodeArg a(L);
        lua_pushinteger(L, GetNodeOuterBounds(a.m_Scene, a.m_Node));
        return 1;
    }

    static int LuaSetOuterBounds(lua_State* L)
    {
        NodeArg a(L);
        int bounds = (int)luaL_checkinteger(L, 2);
        // PieBounds has to be one of these two before the cast; any other number raises an error.
        if (bounds != PIEBOUNDS_RECTANGLE && bounds != PIEBOUNDS_ELLIPSE)
            return luaL_error(L, "Invalid value for outer bounds! %d", bounds);
        SetNodeOuterBounds(a.m_Scene, a.m_Node, (PieBounds)bounds);
        return 0;
    }

    static int LuaGetLeading(lua_State* L)
    {
        NodeArg a(L);
        lua_pushnumber(L, GetNodeTextLeading(a.m_Scene, a.m_Node));
        return 1;
    }

    // The number is narrowed to float and handed on without a range check; tracking is treated the
    // same way.
    static int LuaSetLeading(lua_State* L)
    {
        NodeArg a(L);
        SetNodeTextLeading(a.m_Scene, a.m_Node, (float)luaL_checknumber(L, 2));
        return 0;
    }

    static int LuaGetTracking(lua_State* L)
    {
        NodeArg a(L);
        lua_pushnumber(L, GetNodeTextTracking(a.m_Scene, a.m_Node));
        return 1;
    }

    static int LuaSetTracking(lua_State* L)
    {
        NodeArg a(L);
        SetNodeTextTracking(a.m_Scene, a.m_Node, (float)luaL_checknumber(L, 2));
        return 0;
    }

    // ---- Resources by name ---------------------------------------------------------------------------

    // The text of a name argument for error messages: the string, or the hash's reverse.
    static const char* NameText(lua_State* L, int index)
    {
        // lua_type is exact, so a number isn't taken for a string and goes to CheckHash. SetNamed
        // comes here after CheckHashOrString has accepted the same argument.
        if (lua_type(L, index) == LUA_TSTRING)
            return lua_tostring(L, index);
        return zvHashReverseSafe64(zvScript::CheckHash(L, index));
    }

    // The shape shared by the setters that look up a resource by its hash, so that SetNamed can
    // serve texture, font and layer alike.
    typedef Result (*SetByName)(HScene scene, HNode node, zvhash_t id);

    // Body of set_texture, set_font and set_layer. `error` is used as a format string with the
    // name as its one argument, so it must hold exactly one %s. Every result other than RESULT_OK
    // is reported with that same message, whatever its cause.
    static int SetNamed(lua_State* L, SetByName set, const char* error)
    {
        NodeArg a(L);
        zvhash_t id = zvScript::CheckHashOrString(L, 2);
        if (set(a.m_Scene, a.m_Node, id) != RESULT_OK)
            return luaL_error(L, error, NameText(L, 2));
        return 0;
    }

    // These three adapters have exactly the type SetByName, so each can be passed to SetNamed as a
    // function pointer.
    static Result SetTextureById(HScene s, HNode n, zvhash_t id) { return SetNodeTexture(s, n, id); }
    static Result SetFontById(HScene s, HNode n, zvhash_t id) { return SetNodeFont(s, n, id); }
    static Result SetLayerById(HScene s, HNode n, zvhash_t id) { return SetNodeLayer(s, n, id); }

    static int LuaSetTexture(lua_State* L) { return SetNamed(L, SetTextureById, "Texture '%s' is not specified in scene"); }
    static int LuaSetFont(lua_State* L) { return SetNamed(L, SetFontById, "Font '%s' is not specified in scene"); }
    static int LuaSetLayer(lua_State* L) { return SetNamed(L, SetLayerById, "Layer '%s' is not specified in scene"); }

    // The texture, font and layer getters return the id as a hash, even if the script set it with
    // a string.
    static int LuaGetTexture(lua_State* L)
    {
        NodeArg a(L);
        zvScript::PushHash(L, GetNodeTextureId(a.m_Scene, a.m_Node));
        return 1;
    }

    static int LuaGetFont(lua_State* L)
    {
        NodeArg a(L);
        zvScript::PushHash(L, GetNodeFontId(a.m_Scene, a.m_Node));
        return 1;
    }

    static int LuaGetLayer(lua_State* L)
    {
        NodeArg a(L);
        zvScript::PushHash(L, GetNodeLayerId(a.m_Scene, a.m_Node));
        return 1;
    }

    static int LuaGetLayout(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        // The layout belongs to the scene, so this function takes no node argument.
        zvScript::PushHash(L, GetLayout(scene));
        return 1;
    }

    // ---- Hierarchy and order -------------------------------------------------------------------------

    static int LuaGetParent(lua_State* L)
    {
        NodeArg a(L);
        HNode parent = GetNodeParent(a.m_Scene, a.m_Node);
        // A handle of 0 means that the node has no parent; scripts see that as nil.
        if (parent)
            LuaPushNode(L, a.m_Scene, parent);
        else
            lua_pushnil(L);
        return 1;
    }

    // Arguments: node, new parent, and an optional boolean passed on to SetNodeParent. Bone nodes
    // stay where they are and the call returns without an error.
    static int LuaSetParent(lua_State* L)
    {
        NodeArg a(L);
        if (a.N().m_IsBone)
            return 0;
        HNode parent = 0;
        // With nil or no second argument the handle stays 0, the same value GetNodeParent gives
        // for a node without a parent. Anything else must be a valid node.
        if (!lua_isnoneornil(L, 2))
            LuaCheckNode(L, 2, &parent);
        // Only a real boolean true turns this on; a number or a string, although true in Lua,
        // counts as false.
        bool keep = lua_isboolean(L, 3) && lua_toboolean(L, 3);
        Result r = SetNodeParent(a.m_Scene, a.m_Node, parent, keep);
        // Reported apart from other failures because a script can cause it, for example by making
        // a node the child of its own descendant.
        if (r == RESULT_INF_RECURSION)
            return luaL_error(L, "Unable to set parent since it would cause an infinite loop");
        if (r != RESULT_OK)
            return luaL_error(L, "An unexpected error occurred");
        return 0;
    }

    static int LuaMoveAbove(lua_State* L)
    {
        NodeArg a(L);
        // The skeleton poses bone nodes by their place under their spine node: they stay there.
        if (a.N().m_IsBone)
            return 0;
        HNode reference = 0;
        // Without a reference node the handle passed on is 0; a value that is neither nil nor a
        // node raises an error.
        if (!lua_isnoneornil(L, 2))
            LuaCheckNode(L, 2, &reference);
        MoveNodeAbove(a.m_Scene, a.m_Node, reference);
        return 0;
    }

    static int LuaMoveBelow(lua_State* L)
    {
        NodeArg a(L);
        // The skeleton poses bone nodes by their place under their spine node: they stay there.
        if (a.N().m_IsBone)
            return 0;
        HNode reference = 0;
        // The reference is optional here in the same way as in LuaMoveAbove.
        if (!lua_isnoneornil(L, 2))
            LuaCheckNode(L, 2, &reference);
        MoveNodeBelow(a.m_Scene, a.m_Node, reference);
        return 0;
    }

    // Clones one node without its children; for the subtree there is LuaCloneTree.
    static int LuaClone(lua_State* L)
    {
        NodeArg a(L);
        HNode clone = 0;
        Result r = CloneNode(a.m_Scene, a.m_Node, &clone);
        if (r == RESULT_OUT_OF_RESOURCES)
            return luaL_error(L, "Not enough resources to clone the node");
        if (r != RESULT_OK)
            return luaL_error(L, "An unexpected error occurred");
        // Puts the clone directly above its original instead of wherever CloneNode left it in the
        // order.
        MoveNodeAbove(a.m_Scene, clone, a.m_Node);
        LuaPushNode(L, a.m_Scene, clone);
        return 1;
    }

    // Clones node and its subtree into the table on top of the stack, keyed by the originals' ids.
    static Result CloneNodeToTable(lua_State* L, HScene scene, InternalNode* n, HNode* out_clone)
    {
        HNode clone = 0;
        Result r = CloneNode(scene, GetNodeHandle(n), &clone);
        if (r != RESULT_OK)
            return r;
        // Key and value go on top of the table, which then lies at -3. lua_rawset takes both off
        // again, so the table is back on top, as the recursive calls below expect.
        zvScript::PushHash(L, n->m_NameHash);
        LuaPushNode(L, scene, clone);
        lua_rawset(L, -3);
        // Children form a list linked by node index, which INVALID_INDEX ends.
        uint16_t index = n->m_ChildHead;
        while (index != INVALID_INDEX)
        {
            InternalNode* child = &scene->m_Nodes[index];
            // Moves on before the deleted test, because the `continue` below would otherwise loop
            // on the same child for ever.
            index = child->m_NextIndex;
            if (child->m_Deleted)
                continue;
            HNode child_clone = 0;
            // Goes down depth first, one level of C++ recursion per level of the tree. Take a node
            // A with children B and C, where B has a child D: the clones are made in the order A,
            // B, D, C.
            r = CloneNodeToTable(L, scene, child, &child_clone);
            if (r != RESULT_OK)
                return r;
            // The child's own subtree is already attached to it at this point, so hanging it under
            // the clone brings the whole branch along.
            SetNodeParent(scene, child_clone, clone, false);
        }
        *out_clone = clone;
        // *out_clone is written on full success alone; callers must not use it after any other
        // result.
        return RESULT_OK;
    }

    // With a node, clones it and everything below it; with nil or no argument, clones every root
    // that isn't deleted, with its subtree. The result is a table from the original's id to its
    // clone. Ids act as keys, so if two originals share one, the later clone replaces the earlier
    // in the table.
    static int LuaCloneTree(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        lua_newtable(L);
        // The entries are keyed by hash. Lua calls HashTableIndex, through this metatable, for a
        // key that isn't found among them directly.
        lua_newtable(L);
        lua_pushcfunction(L, HashTableIndex);
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -2);

        // Starts as success, so a scene without any roots returns an empty table, not an error.
        Result r = RESULT_OK;
        if (!lua_isnoneornil(L, 1))
        {
            InternalNode* n = LuaCheckNode(L, 1, 0);
            HNode clone = 0;
            r = CloneNodeToTable(L, scene, n, &clone);
            if (r == RESULT_OK)
            {
                // The clone goes under the same parent as its original, or gets handle 0 if the
                // original is a root. CloneNodeToTable attaches the levels below but leaves the
                // topmost clone to its caller.
                HNode parent = n->m_ParentIndex != INVALID_INDEX ? GetNodeHandle(&scene->m_Nodes[n->m_ParentIndex]) : 0;
                SetNodeParent(scene, clone, parent, false);
            }
        }
        else
        {
            // The roots as they are now: clones join the root list behind them. (A block of its own: the
            // Lua errors below must not jump over the array's destructor.)
            zvArray<uint16_t> roots;
            // There can't be more roots than node slots, so this is room enough for every Push
            // below. The 1 keeps the capacity above zero for an empty scene.
            roots.SetCapacity(scene->m_Nodes.Size() > 0 ? scene->m_Nodes.Size() : 1);
            // The list is copied before any cloning. Walking it while clones are added to it would
            // meet the new clones too and clone them in turn.
            for (uint16_t index = scene->m_RenderHead; index != INVALID_INDEX; index = scene->m_Nodes[index].m_NextIndex)
            {
                if (!scene->m_Nodes[index].m_Deleted)
                    roots.Push(index);
            }
            // The test of r ends the loop at the first root that fails, and its result is what
            // gets reported.
            for (uint32_t i = 0; i < roots.Size() && r == RESULT_OK; ++i)
            {
                // Not used afterwards: the clone of a root needs no parent.
                HNode clone = 0;
                r = CloneNodeToTable(L, scene, &scene->m_Nodes[roots[i]], &clone);
            }
        }
        if (r != RESULT_OK)
        {
            // Takes the partly filled table off the stack; the script gets the error instead of an
            // incomplete result.
            lua_pop(L, 1);
            if (r == RESULT_OUT_OF_RESOURCES)
                return luaL_error(L, "Not enough resources to clone the node tree");
            return luaL_error(L, "An unexpected error occurred");
        }
        return 1;
    }

    static int LuaResetNodes(lua_State* L)
    {
        ResetNodes(GuiScriptInstance_Check(L));
        return 0;
    }

    static int LuaSetRenderOrder(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        // Clamped while still a signed int: -3 becomes 0 and 20 becomes 15, each with a warning.
        // Cast to uint16_t first, -1 would turn into 65535 and end up at the wrong end of the
        // range.
        int order = (int)luaL_checkinteger(L, 1);
        if (order < 0 || order > 15)
            ZV_LOG_WARNING("Render must be in range [0,15]");
        order = order < 0 ? 0 : (order > 15 ? 15 : order);
        SetRenderOrder(scene, (uint16_t)order);
        return 0;
    }

    // ---- Queries and devices -------------------------------------------------------------------------

    static int LuaGetScreenPosition(lua_State* L)
    {
        // Gives the position of the node's centre, not of its pivot.
        NodeArg a(L);
        Matrix4 transform;
        CalculateNodeTransform(a.m_Scene, a.m_Internal,
                               CALCULATE_NODE_BOUNDARY | CALCULATE_NODE_INCLUDE_SIZE | CALCULATE_NODE_RESET_PIVOT,
                               transform);
        // With the size included in the transform, the node covers the unit square, and (0.5, 0.5)
        // is the middle of it. For a node 200 wide and 100 high that is 100 and 50 from its
        // corner, before rotation and scale.
        Vector4 p = transform * Point3(0.5f, 0.5f, 0.0f);
        zvScript::PushVector3(L, p.getXYZ());
        return 1;
    }

    // Both coordinates are required; the script gets back a plain boolean.
    static int LuaPickNode(lua_State* L)
    {
        NodeArg a(L);
        float x = (float)luaL_checknumber(L, 2);
        float y = (float)luaL_checknumber(L, 3);
        lua_pushboolean(L, PickNode(a.m_Scene, a.m_Node, x, y));
        return 1;
    }

    // This is the scene's stored width, and LuaGetHeight reads the height beside it. Neither takes
    // an argument.
    static int LuaGetWidth(lua_State* L)
    {
        lua_pushnumber(L, GuiScriptInstance_Check(L)->m_Width);
        return 1;
    }

    static int LuaGetHeight(lua_State* L)
    {
        lua_pushnumber(L, GuiScriptInstance_Check(L)->m_Height);
        return 1;
    }

    // Common end of the two text metrics functions: measures the text and leaves one table on the
    // stack. Any failure of GetTextMetrics is reported as a missing font, with the name taken from
    // the hash.
    static int PushTextMetrics(lua_State* L, Scene* scene, zvhash_t font, const char* text, float width,
                               bool line_break, float leading, float tracking)
    {
        TextMetrics metrics;
        if (GetTextMetrics(scene, text, font, width, line_break, leading, tracking, &metrics) != RESULT_OK)
            return luaL_error(L, "Font '%s' is not specified in scene", zvHashReverseSafe64(font));
        // Made with room for the four named fields set below; a field added there should raise
        // this count as well.
        lua_createtable(L, 0, 4);
        lua_pushnumber(L, metrics.m_Width);
        lua_setfield(L, -2, "width");
        lua_pushnumber(L, metrics.m_Height);
        lua_setfield(L, -2, "height");
        lua_pushnumber(L, metrics.m_MaxAscent);
        lua_setfield(L, -2, "max_ascent");
        lua_pushnumber(L, metrics.m_MaxDescent);
        lua_setfield(L, -2, "max_descent");
        return 1;
    }

    static int LuaGetTextMetrics(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        zvhash_t font = zvScript::CheckHashOrString(L, 1);
        const char* text = luaL_checkstring(L, 2);
        // By default the width is the largest float, so no line is too long for it.
        float width = LuaUtilGetDefaultFloat(L, 3, FLT_MAX);
        bool line_break = LuaUtilGetDefaultBool(L, 4, false);
        float leading = LuaUtilGetDefaultFloat(L, 5, 1.0f);
        float tracking = LuaUtilGetDefaultFloat(L, 6, 0.0f);
        return PushTextMetrics(L, scene, font, text, width, line_break, leading, tracking);
    }

    // Measures the node's text as the node is set up: its font, its line break setting, its
    // leading and tracking, and the x of its size as the width. A node without text is measured as
    // an empty string.
    static int LuaGetTextMetricsFromNode(lua_State* L)
    {
        NodeArg a(L);
        Node& n = a.N();
        return PushTextMetrics(L, a.m_Scene, n.m_FontHash, n.m_Text ? n.m_Text : "",
                               n.m_Properties[PROPERTY_SIZE].getX(), n.m_LineBreak,
                               GetNodeTextLeading(a.m_Scene, a.m_Node), GetNodeTextTracking(a.m_Scene, a.m_Node));
    }

    // Takes the keyboard type and whether it closes by itself. Both are checked before the device
    // is looked at, so wrong arguments raise an error even where there is no input device.
    static int LuaShowKeyboard(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        // Kept as lua_Integer until the range test below has passed, so that the comparison sees
        // the number as Lua delivered it and not one already forced into the enum.
        lua_Integer type = luaL_checkinteger(L, 1);
        luaL_checktype(L, 2, LUA_TBOOLEAN);
        bool autoclose = lua_toboolean(L, 2) != 0;
        // A type the device layer does not know shows the default keyboard.
        zvHID::KeyboardType keyboard = type >= zvHID::KEYBOARD_TYPE_DEFAULT && type <= zvHID::KEYBOARD_TYPE_PASSWORD
                                           ? (zvHID::KeyboardType)type
                                           : zvHID::KEYBOARD_TYPE_DEFAULT;
        // The context may have no HID context; the call then does nothing and the script isn't
        // told. Hiding and resetting the keyboard follow the same rule.
        if (scene->m_Context->m_HidContext)
            zvHID::ShowKeyboard((zvHID::HContext)scene->m_Context->m_HidContext, keyboard, autoclose);
        return 0;
    }

    static int LuaHideKeyboard(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        if (scene->m_Context->m_HidContext)
            zvHID::HideKeyboard((zvHID::HContext)scene->m_Context->m_HidContext);
        return 0;
    }

    static int LuaResetKeyboard(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        if (scene->m_Context->m_HidContext)
            zvHID::ResetKeyboard((zvHID::HContext)scene->m_Context->m_HidContext);
        return 0;
    }

    // The strings are the names scripts use. The vector properties have no functions of their own
    // but instances of LuaGetProperty and LuaSetProperty, where the second template argument of
    // the getter picks vector4 (true) or vector3 (false). The closing pair of zeros ends the list,
    // so new entries go before it.
    const luaL_Reg Gui_node_methods[] = {
        { "new_box_node", LuaNewBoxNode },
        { "new_text_node", LuaNewTextNode },
        { "new_pie_node", LuaNewPieNode },
        { "get_text", LuaGetText },
        { "set_text", LuaSetText },
        { "set_line_break", LuaSetLineBreak },
        { "get_line_break", LuaGetLineBreak },
        { "get_blend_mode", LuaGetBlendMode },
        { "set_blend_mode", LuaSetBlendMode },
        { "get_clipping_mode", LuaGetClippingMode },
        { "set_clipping_mode", LuaSetClippingMode },
        { "get_clipping_visible", LuaGetClippingVisible },
        { "set_clipping_visible", LuaSetClippingVisible },
        { "get_clipping_inverted", LuaGetClippingInverted },
        { "set_clipping_inverted", LuaSetClippingInverted },
        { "get_texture", LuaGetTexture },
        { "set_texture", LuaSetTexture },
        { "get_font", LuaGetFont },
        { "set_font", LuaSetFont },
        { "get_layer", LuaGetLayer },
        { "set_layer", LuaSetLayer },
        { "get_layout", LuaGetLayout },
        { "get_text_metrics", LuaGetTextMetrics },
        { "get_text_metrics_from_node", LuaGetTextMetricsFromNode },
        { "get_xanchor", LuaGetXAnchor },
        { "set_xanchor", LuaSetXAnchor },
        { "get_yanchor", LuaGetYAnchor },
        { "set_yanchor", LuaSetYAnchor },
        { "get_pivot", LuaGetPivot },
        { "set_pivot", LuaSetPivot },
        { "get_width", LuaGetWidth },
        { "get_height", LuaGetHeight },
        { "get_slice9", LuaGetSlice9 },
        { "set_slice9", LuaSetSlice9 },
        { "pick_node", LuaPickNode },
        { "is_enabled", LuaIsEnabled },
        { "set_enabled", LuaSetEnabled },
        { "get_adjust_mode", LuaGetAdjustMode },
        { "set_adjust_mode", LuaSetAdjustMode },
        { "get_size_mode", LuaGetSizeMode },
        { "set_size_mode", LuaSetSizeMode },
        { "move_above", LuaMoveAbove },
        { "move_below", LuaMoveBelow },
        { "get_parent", LuaGetParent },
        { "set_parent", LuaSetParent },
        { "clone", LuaClone },
        { "clone_tree", LuaCloneTree },
        { "show_keyboard", LuaShowKeyboard },
        { "hide_keyboard", LuaHideKeyboard },
        { "reset_keyboard", LuaResetKeyboard },
        { "get_screen_position", LuaGetScreenPosition },
        { "reset_nodes", LuaResetNodes },
        { "set_render_order", LuaSetRenderOrder },
        { "set_fill_angle", LuaSetFillAngle },
        { "get_fill_angle", LuaGetFillAngle },
        { "set_perimeter_vertices", LuaSetPerimeterVertices },
        { "get_perimeter_vertices", LuaGetPerimeterVertices },
        { "set_inner_radius", LuaSetInnerRadius },
        { "get_inner_radius", LuaGetInnerRadius },
        { "set_outer_bounds", LuaSetOuterBounds },
        { "get_outer_bounds", LuaGetOuterBounds },
        { "set_leading", LuaSetLeading },
        { "get_leading", LuaGetLeading },
        { "set_tracking", LuaSetTracking },
        { "get_tracking", LuaGetTracking },
        { "set_size", LuaSetProperty<PROPERTY_SIZE> },
        { "get_size", LuaGetProperty<PROPERTY_SIZE, false> },
        { "get_inherit_alpha", LuaGetInheritAlpha },
        { "set_inherit_alpha", LuaSetInheritAlpha },
        { "get_position", LuaGetProperty<PROPERTY_POSITION, false> },
        { "set_position", LuaSetProperty<PROPERTY_POSITION> },
        { "get_rotation", LuaGetProperty<PROPERTY_ROTATION, false> },
        { "set_rotation", LuaSetProperty<PROPERTY_ROTATION> },
        { "get_scale", LuaGetProperty<PROPERTY_SCALE, false> },
        { "set_scale", LuaSetProperty<PROPERTY_SCALE> },
        { "get_color", LuaGetProperty<PROPERTY_COLOR, true> },
        { "set_color", LuaSetProperty<PROPERTY_COLOR> },
        { "get_outline", LuaGetProperty<PROPERTY_OUTLINE, true> },
        { "set_outline", LuaSetProperty<PROPERTY_OUTLINE> },
        { "get_shadow", LuaGetProperty<PROPERTY_SHADOW, true> },
        { "set_shadow", LuaSetProperty<PROPERTY_SHADOW> },
        { 0, 0 },
    };
}
