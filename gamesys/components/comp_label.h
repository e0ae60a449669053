// The label component's callbacks and the operations its Lua module uses.
#ifndef GAMESYS_COMPONENTS_COMP_LABEL_H
#define GAMESYS_COMPONENTS_COMP_LABEL_H

#include "gamesys/resources/res_label.h"
#include "render/text_layout.h"
#include "zvsdk/gameobject/gameobject.h"

namespace zvGameSystem
{
    // Declares the callbacks that create, update, draw and destroy labels, along with two readers
    // for a label's text and its measurements. The type is only declared here, so other code can
    // hold a pointer to a label but must go through these functions to reach its contents.
    struct LabelComponent;

    zvGameObject::CreateResult   CompLabelNewWorld(const zvGameObject::ComponentNewWorldParams& params);
    zvGameObject::CreateResult   CompLabelDeleteWorld(const zvGameObject::ComponentDeleteWorldParams& params);
    zvGameObject::CreateResult   CompLabelCreate(const zvGameObject::ComponentCreateParams& params);
    zvGameObject::CreateResult   CompLabelDestroy(const zvGameObject::ComponentDestroyParams& params);
    zvGameObject::CreateResult   CompLabelAddToUpdate(const zvGameObject::ComponentAddToUpdateParams& params);
    // Gives the component as an untyped pointer, which can be cast to LabelComponent* for the two
    // readers below.
    void*                        CompLabelGetComponent(const zvGameObject::ComponentGetParams& params);
    zvGameObject::UpdateResult   CompLabelUpdate(const zvGameObject::ComponentsUpdateParams& params,
                                                 zvGameObject::ComponentsUpdateResult& result);
    zvGameObject::UpdateResult   CompLabelRender(const zvGameObject::ComponentsRenderParams& params);
    zvGameObject::UpdateResult   CompLabelOnMessage(const zvGameObject::ComponentOnMessageParams& params);
    void                         CompLabelOnReload(const zvGameObject::ComponentOnReloadParams& params);
    zvGameObject::PropertyResult CompLabelGetProperty(const zvGameObject::ComponentGetPropertyParams& params,
                                                      zvGameObject::PropertyDesc& out_value);
    // A return of "not found" comes from the last lookup, the material's constants, after the
    // label's own properties have been tried.
    zvGameObject::PropertyResult CompLabelSetProperty(const zvGameObject::ComponentSetPropertyParams& params);

    // The string belongs to the label and is freed when its text is replaced or the label is
    // destroyed, so copy it to keep it longer.
    const char* CompLabelGetText(const LabelComponent* component);
    void        CompLabelGetTextMetrics(const LabelComponent* component, zvRender::TextMetrics& metrics);
}

#endif
