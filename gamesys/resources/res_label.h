// The label description record ("labelc"): the loaded description with its material and font.
#ifndef GAMESYS_RESOURCES_RES_LABEL_H
#define GAMESYS_RESOURCES_RES_LABEL_H

#include "gamesys/proto/label_rsf.h"
#include "render/render.h"

namespace zvGameSystem
{
    struct LabelResource
    {
        zvGameSystemRSF::LabelDesc* m_RSF;
        zvRender::HMaterial         m_Material;
        zvRender::HFontMap          m_FontMap;
    };
}

#endif
