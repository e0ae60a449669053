// The label component ("labelc"): a text drawn in the world with a font, placed with its game object,
// sized by a text box with a pivot and coloured with face, outline and shadow colours. Each label keeps
// its own copy of its text, so a reloaded description never leaves it reading a released message.
#include <stdlib.h>
#include <string.h>

#include "gamesys/components/comp_label.h"
#include "gamesys/components/comp_private.h"
#include "gamesys/gamesys_private.h"
#include "rsf/rsf.h"
#include "zvlib/object_pool.h"
#include "zvlib/profile.h"
#include "zvlib/transform.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    using namespace zvVectormath;
    using namespace zvGameObject;

    // Keeps labels in a per-world pool and submits the enabled ones that were added to update as
    // world-space text at render time. Creation copies size, scale, colours and text out of the
    // resource's description, so properties and messages change one label and leave the shared
    // resource alone. Leading, tracking, line break and blend mode are read from the description
    // at each draw instead. A render pass first rebuilds world matrices, then refreshes the hash
    // where it is stale, then draws. Changes to material, font or render constants mark the hash
    // stale through m_ReHash.
    struct LabelComponent
    {
        HInstance           m_Instance;
        Point3              m_Position;
        Quat                m_Rotation;
        Vector3             m_Size;
        Vector3             m_Scale;
        Vector4             m_Color;
        Vector4             m_Outline;
        Vector4             m_Shadow;
        // Written by UpdateTransforms and read later in the same render pass. A disabled label
        // keeps whatever matrix it had last.
        Matrix4             m_World;
        uint32_t            m_Pivot;
        // Handed to DrawText with the label. It matches the current state only while m_ReHash is 0
        // and the render constants have not changed since ReHash ran.
        uint32_t            m_MixedHash;
        // Shared with other users of the resource. The description is reached through
        // m_Resource->m_RSF at each use and not cached here, which is how CompLabelOnReload finds
        // the new text.
        LabelResource*      m_Resource;
        CompRenderConstants m_RenderConstants;
        // Null means no override, so the resource's material applies. A handle set through the
        // material property is given back in CompLabelDestroy. m_FontMap follows the same rule.
        zvRender::HMaterial m_Material;
        zvRender::HFontMap  m_FontMap;
        char*               m_Text; // always a private copy
        uint16_t            m_ComponentIndex;
        uint8_t             m_Enabled : 1;
        uint8_t             m_AddedToUpdate : 1;
        uint8_t             m_UserAllocatedText : 1; // set by "set_text": a reload keeps it
        uint8_t             m_ReHash : 1;
    };

    // A component's user data is an index for this pool, not a pointer, so callbacks look the
    // component up again on each call.
    struct LabelWorld
    {
        zvObjectPool<LabelComponent> m_Components;
    };

    // Each record holds the id of the whole vector followed by the ids of its parts, so a property
    // call can address "scale" or just "scale.x".
    static const PropVector3 PROP_SCALE = {zvHashString64("scale"), zvHashString64("scale.x"), zvHashString64("scale.y"),
                                           zvHashString64("scale.z"), false};
    static const PropVector3 PROP_SIZE = {zvHashString64("size"), zvHashString64("size.x"), zvHashString64("size.y"),
                                          zvHashString64("size.z"), false};
    static const PropVector4 PROP_COLOR = {zvHashString64("color"), zvHashString64("color.x"), zvHashString64("color.y"),
                                           zvHashString64("color.z"), zvHashString64("color.w"), false};
    static const PropVector4 PROP_OUTLINE = {zvHashString64("outline"), zvHashString64("outline.x"),
                                             zvHashString64("outline.y"), zvHashString64("outline.z"),
                                             zvHashString64("outline.w"), false};
    static const PropVector4 PROP_SHADOW = {zvHashString64("shadow"), zvHashString64("shadow.x"),
                                            zvHashString64("shadow.y"), zvHashString64("shadow.z"),
                                            zvHashString64("shadow.w"), false};

    // Drawing, hashing and property access all pick the material here, so they agree on whether
    // the override or the resource's own one is in effect.
    static zvRender::HMaterial GetMaterial(const LabelComponent* c)
    {
        return c->m_Material ? c->m_Material : c->m_Resource->m_Material;
    }

    static zvRender::HFontMap GetFontMap(const LabelComponent* c)
    {
        return c->m_FontMap ? c->m_FontMap : c->m_Resource->m_FontMap;
    }

    // Replaces the private copy. On entry m_Text must be null or a heap string owned by the label,
    // and text must not point into it, because the old string is freed before the new one is
    // copied. A null text is stored as an empty string.
    static void SetText(LabelComponent* c, const char* text)
    {
        free(c->m_Text);
        c->m_Text = strdup(text ? text : "");
    }

    static Vector3 ToVector3(const Vector4& v) { return Vector3(v.getX(), v.getY(), v.getZ()); }

    zvGameObject::CreateResult CompLabelNewWorld(const ComponentNewWorldParams& params)
    {
        LabelContext* context = (LabelContext*)params.m_Context;
        LabelWorld* world = new LabelWorld;
        // The context's maximum sets how many labels the world's pool has room for.
        // CompLabelCreate reports an error when the pool gives it no component.
        world->m_Components.SetCapacity(context->m_MaxLabelCount);
        *params.m_World = world;
        return CREATE_RESULT_OK;
    }

    zvGameObject::CreateResult CompLabelDeleteWorld(const ComponentDeleteWorldParams& params)
    {
        LabelWorld* world = (LabelWorld*)params.m_World;
        zvArray<LabelComponent>& components = world->m_Components.m_Objects;
        // The texts are raw heap pointers that deleting the pool would not free, so they have to
        // go before the world does.
        for (uint32_t i = 0; i < components.Size(); ++i)
            free(components[i].m_Text);
        delete world;
        return CREATE_RESULT_OK;
    }

    zvGameObject::CreateResult CompLabelCreate(const ComponentCreateParams& params)
    {
        LabelWorld* world = (LabelWorld*)params.m_World;
        uint32_t index;
        LabelComponent* c = AllocComponent(world->m_Components, "Label", "label", &index);
        if (!c)
            return CREATE_RESULT_UNKNOWN_ERROR;
        LabelResource* resource = (LabelResource*)params.m_Resource;
        const zvGameSystemRSF::LabelDesc* desc = resource->m_RSF;
        c->m_Instance = params.m_Instance;
        c->m_Size = ToVector3(desc->m_Size);
        c->m_Scale = ToVector3(desc->m_Scale);
        // This is the component's own offset and rotation within the game object. UpdateTransforms
        // combines it with the object's world matrix at each render.
        c->m_Position = params.m_Position;
        c->m_Rotation = params.m_Rotation;
        c->m_Color = desc->m_Color;
        c->m_Outline = desc->m_Outline;
        c->m_Shadow = desc->m_Shadow;
        c->m_Resource = resource;
        c->m_Pivot = desc->m_Pivot;
        c->m_ComponentIndex = params.m_ComponentIndex;
        c->m_Enabled = 1;
        // No hash has been computed yet, so the first render has to run ReHash before it draws.
        c->m_ReHash = 1;
        SetText(c, desc->m_Text);
        *params.m_UserData = index;
        return CREATE_RESULT_OK;
    }

    static LabelComponent* GetComponent(void* world, uintptr_t* user_data)
    {
        return GetPooledComponent(((LabelWorld*)world)->m_Components, user_data);
    }

    // The text and the overrides are released while the component can still be read. Freeing the
    // pool entry comes last, since c must not be used after that.
    zvGameObject::CreateResult CompLabelDestroy(const ComponentDestroyParams& params)
    {
        LabelWorld* world = (LabelWorld*)params.m_World;
        LabelComponent* c = GetComponent(world, params.m_UserData);
        zvResource::HFactory factory = zvGameObject::GetFactory(params.m_Instance);
        free(c->m_Text);
        ReleaseOverride(factory, c->m_Material);
        ReleaseOverride(factory, c->m_FontMap);
        world->m_Components.Free((uint32_t)*params.m_UserData, true);
        return CREATE_RESULT_OK;
    }

    zvGameObject::CreateResult CompLabelAddToUpdate(const ComponentAddToUpdateParams& params)
    {
        GetComponent(params.m_World, params.m_UserData)->m_AddedToUpdate = 1;
        return CREATE_RESULT_OK;
    }

    void* CompLabelGetComponent(const ComponentGetParams& params)
    {
        return GetComponent(params.m_World, params.m_UserData);
    }

    // Nothing is done here: the matrices are computed in CompLabelRender, from the game object
    // transforms as they stand at that point.
    zvGameObject::UpdateResult CompLabelUpdate(const ComponentsUpdateParams&, ComponentsUpdateResult&)
    {
        return UPDATE_RESULT_OK;
    }

    // Returns the offset from the label's position to the lower left corner of its box. Pivot 0 is
    // the centre, so a 200 by 50 box gives (-100, -25); pivot 2 is the upper right corner and
    // gives (-200, -50). A value of 9 or more is treated as the centre.
    static Vector3 CalcPivotDelta(uint32_t pivot, float w, float h)
    {
        static const float k[9][2] = {{-0.5f, -0.5f}, {-0.5f, -1.0f}, {-1.0f, -1.0f}, {-1.0f, -0.5f}, {-1.0f, 0.0f},
                                      {-0.5f, 0.0f},  {0.0f, 0.0f},   {0.0f, -0.5f},  {0.0f, -1.0f}};
        const float* f = k[pivot < 9 ? pivot : 0];
        return Vector3(f[0] * w, f[1] * h, 0.0f);
    }

    static void UpdateTransforms(LabelWorld* world, bool sub_pixels)
    {
        ZV_PROFILE("Label", "UpdateTransforms");
        zvArray<LabelComponent>& components = world->m_Components.m_Objects;
        for (uint32_t i = 0; i < components.Size(); ++i)
        {
            LabelComponent* c = &components[i];
            if (!c->m_Enabled || !c->m_AddedToUpdate)
                continue;
            // The box is scaled here because the offset goes into the matrix before the scale
            // does, and appending the scale leaves the translation alone. With a width of 100, a
            // scale of 2 and a centre pivot, x moves by -0.5 * 200 = -100.
            Vector3 delta = CalcPivotDelta(c->m_Pivot, c->m_Scale.getX() * c->m_Size.getX(),
                                           c->m_Scale.getY() * c->m_Size.getY());
            Matrix4 local = Matrix4::rotation(c->m_Rotation);
            local.setTranslation(Vector3(c->m_Position));
            // Multiplying on the right applies the pivot offset along the label's rotated axes, so
            // the label turns about its pivot and not about a corner.
            local = local * Matrix4::translation(delta);
            const Matrix4& go = zvGameObject::GetWorldMatrix(c->m_Instance);
            // The game object decides whether its scale also acts along z. If not, MulNoScaleZ
            // takes the place of the plain matrix product.
            Matrix4 w = zvGameObject::ScaleAlongZ(c->m_Instance) ? go * local : zvTransform::MulNoScaleZ(go, local);
            // Appended last, the label's scale stretches the axes for the glyphs without moving
            // the origin worked out above.
            w = appendScale(w, c->m_Scale);
            // Truncation has to follow every other step, as it must act on the final world
            // position and not on one of its parts.
            if (!sub_pixels)
                TruncateTranslation(w);
            c->m_World = w;
        }
    }

    // Mixes the material, font and blend mode in effect with the description's colours and the
    // render constants into one value, then clears the stale flag. The colours come from the
    // description, so setting a label's own colour property does not change the hash.
    static void ReHash(LabelComponent* c)
    {
        HashState32 state;
        zvHashInit32(&state, false);
        const zvGameSystemRSF::LabelDesc* desc = c->m_Resource->m_RSF;
        ReHashDrawState(&state, GetMaterial(c), GetFontMap(c), (uint32_t)desc->m_BlendMode);
        zvHashUpdateBuffer32(&state, &desc->m_Color, sizeof(desc->m_Color));
        zvHashUpdateBuffer32(&state, &desc->m_Outline, sizeof(desc->m_Outline));
        zvHashUpdateBuffer32(&state, &desc->m_Shadow, sizeof(desc->m_Shadow));
        ReHashRenderConstants(&c->m_RenderConstants, &state);
        c->m_MixedHash = zvHashFinal32(&state);
        c->m_ReHash = 0;
    }

    // Fills the draw parameters from the label's own values and the description's layout settings.
    // The text pointer is borrowed from the label, not copied here.
    static void CreateDrawTextParams(LabelComponent* c, zvRender::DrawTextParams& p)
    {
        const zvGameSystemRSF::LabelDesc* desc = c->m_Resource->m_RSF;
        p.m_FaceColor = c->m_Color;
        p.m_OutlineColor = c->m_Outline;
        p.m_ShadowColor = c->m_Shadow;
        p.m_Text = c->m_Text;
        p.m_WorldTransform = c->m_World;
        p.m_RenderOrder = 0;
        p.m_LineBreak = desc->m_LineBreak;
        p.m_Leading = desc->m_Leading;
        p.m_Tracking = desc->m_Tracking;
        // Width and height stay unscaled, because m_WorldTransform already carries the label's
        // scale. Scaling them here as well would apply it twice.
        p.m_Width = c->m_Size.getX();
        p.m_Height = c->m_Size.getY();
        p.m_StencilTestParamsSet = 0;
        SetPivotTextAlign((uint32_t)desc->m_Pivot, p);
        // Blend modes were checked when the label resource was made.
        GetBlendFactors((uint32_t)desc->m_BlendMode, &p.m_SourceBlendFactor, &p.m_DestinationBlendFactor);
    }

    zvGameObject::UpdateResult CompLabelRender(const ComponentsRenderParams& params)
    {
        LabelContext* context = (LabelContext*)params.m_Context;
        LabelWorld* world = (LabelWorld*)params.m_World;
        zvArray<LabelComponent>& components = world->m_Components.m_Objects;
        // Without labels or a render context there is nothing to draw, so the matrices are not
        // updated either.
        if (components.Empty() || !context->m_RenderContext)
            return UPDATE_RESULT_OK;
        // This must come before the draw loop. Both loops skip the same labels, so each label
        // drawn has a matrix from this pass.
        UpdateTransforms(world, context->m_Subpixels);
        for (uint32_t i = 0; i < components.Size(); ++i)
        {
            LabelComponent* c = &components[i];
            if (!c->m_Enabled || !c->m_AddedToUpdate)
                continue;
            // Constants can change without m_ReHash being set, so they are checked separately. The
            // hash has to be current before it goes to DrawText below.
            if (c->m_ReHash || AreRenderConstantsUpdated(&c->m_RenderConstants))
                ReHash(c);
            zvRender::DrawTextParams p;
            CreateDrawTextParams(c, p);
            CopyRenderConstants(c->m_RenderConstants, p);
            zvRender::DrawText(context->m_RenderContext, GetFontMap(c), GetMaterial(c), c->m_MixedHash, p);
        }
        zvRender::FlushTexts(context->m_RenderContext, zvRender::RENDER_ORDER_WORLD, 0);
        return UPDATE_RESULT_OK;
    }

    // Handles the enable messages first, then typed messages, which are told apart by their
    // descriptor. A message without a descriptor ends at the check below, and other descriptors
    // are ignored with an OK result.
    zvGameObject::UpdateResult CompLabelOnMessage(const ComponentOnMessageParams& params)
    {
        LabelComponent* c = GetComponent(params.m_World, params.m_UserData);
        zvMessage::Message* m = params.m_Message;
        bool enable;
        if (ReadEnableMessage(m, &enable))
            c->m_Enabled = enable;
        if (!m->m_Descriptor)
            return UPDATE_RESULT_OK;
        const zvRSF::Descriptor* desc = (const zvRSF::Descriptor*)m->m_Descriptor;
        if (desc == zvGameSystemRSF::SetText::m_RSFDescriptor)
        {
            // String fields in a posted message are stored as offsets into its data. They must be
            // turned into pointers before m_Text can be read, and SetText then copies the string,
            // so the label does not depend on the message's memory.
            zvRSF::ResolvePointers(desc, m->m_Data);
            SetText(c, ((const zvGameSystemRSF::SetText*)m->m_Data)->m_Text);
            c->m_UserAllocatedText = 1;
        }
        return UPDATE_RESULT_OK;
    }

    // The description was replaced: a label that shows the description's text takes the new one.
    void CompLabelOnReload(const ComponentOnReloadParams& params)
    {
        LabelComponent* c = GetComponent(params.m_World, params.m_UserData);
        if (!c->m_UserAllocatedText)
            SetText(c, c->m_Resource->m_RSF->m_Text);
    }

    // Tries the label's own vectors first, then material and font, and hands any id that is left
    // to the material's constants. Material and font reads give the handle in effect, which is the
    // resource's own when there is no override.
    zvGameObject::PropertyResult CompLabelGetProperty(const ComponentGetPropertyParams& params, PropertyDesc& out)
    {
        LabelComponent* c = GetComponent(params.m_World, params.m_UserData);
        zvhash_t id = params.m_PropertyId;
        if (GetProperty(out, id, c->m_Scale, PROP_SCALE) == PROPERTY_RESULT_OK ||
            GetProperty(out, id, c->m_Size, PROP_SIZE) == PROPERTY_RESULT_OK ||
            GetProperty(out, id, c->m_Color, PROP_COLOR) == PROPERTY_RESULT_OK ||
            GetProperty(out, id, c->m_Outline, PROP_OUTLINE) == PROPERTY_RESULT_OK ||
            GetProperty(out, id, c->m_Shadow, PROP_SHADOW) == PROPERTY_RESULT_OK)
            return PROPERTY_RESULT_OK;
        zvResource::HFactory factory = zvGameObject::GetFactory(params.m_Instance);
        if (id == PROP_MATERIAL)
            return GetResourceProperty(factory, GetMaterial(c), out);
        if (id == PROP_FONT)
            return GetResourceProperty(factory, GetFontMap(c), out);
        return GetComponentConstant(&c->m_RenderConstants, GetMaterial(c), id, out, false);
    }

    zvGameObject::PropertyResult CompLabelSetProperty(const ComponentSetPropertyParams& params)
    {
        LabelComponent* c = GetComponent(params.m_World, params.m_UserData);
        zvhash_t id = params.m_PropertyId;
        const PropertyVar& v = params.m_Value;
        PropertyResult r = SetProperty(id, v, c->m_Scale, PROP_SCALE);
        if (r == PROPERTY_RESULT_NOT_FOUND)
            r = SetProperty(id, v, c->m_Size, PROP_SIZE);
        if (r == PROPERTY_RESULT_NOT_FOUND)
            r = SetProperty(id, v, c->m_Color, PROP_COLOR);
        if (r == PROPERTY_RESULT_NOT_FOUND)
            r = SetProperty(id, v, c->m_Outline, PROP_OUTLINE);
        if (r == PROPERTY_RESULT_NOT_FOUND)
            r = SetProperty(id, v, c->m_Shadow, PROP_SHADOW);
        // Only "not found" passes the id on to the next candidate. Any other result, success or
        // error, means the id was recognised and is final.
        if (r != PROPERTY_RESULT_NOT_FOUND)
            return r;
        zvResource::HFactory factory = zvGameObject::GetFactory(params.m_Instance);
        if (id == PROP_MATERIAL || id == PROP_FONT)
        {
            r = id == PROP_MATERIAL ? SetResourceProperty(factory, v, MATERIAL_EXT_HASH, (void**)&c->m_Material)
                                    : SetResourceProperty(factory, v, FONT_EXT_HASH, (void**)&c->m_FontMap);
            // A new material or font makes the stored hash stale. A failed set leaves the flag as
            // it was.
            if (r == PROPERTY_RESULT_OK)
                c->m_ReHash = 1;
            return r;
        }
        r = SetComponentConstant(&c->m_RenderConstants, GetMaterial(c), id, v);
        if (r == PROPERTY_RESULT_OK)
            c->m_ReHash = 1;
        return r;
    }

    const char* CompLabelGetText(const LabelComponent* c)
    {
        return c->m_Text;
    }

    // Lays the text out with the unscaled box width and the description's spacing, so the label's
    // scale is not part of the metrics.
    void CompLabelGetTextMetrics(const LabelComponent* c, zvRender::TextMetrics& metrics)
    {
        const zvGameSystemRSF::LabelDesc* desc = c->m_Resource->m_RSF;
        zvRender::GetTextMetrics(GetFontMap(c), c->m_Text, c->m_Size.getX(), desc->m_LineBreak, desc->m_Leading,
                                 desc->m_Tracking, &metrics);
    }
}
