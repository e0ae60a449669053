// Nodes, layers and layouts of a scene from its compiled description (zvGuiRSF::SceneDesc, "guic").
//
// The owner registers the scene's fonts (its own resources) first, then calls ApplySceneDesc on an
// empty scene. Values from the file are checked: an enumeration value without a meaning, a parent that
// is missing or would make a cycle, or a full scene gives a result code and a log line naming the node,
// never an assertion. A node's texture string names the owner's textures and flipbook animations: the
// owner binds it (and reports its failures) itself; a node description leaves the node untextured.
#ifndef GUI_GUI_SCENE_DESC_H
#define GUI_GUI_SCENE_DESC_H

#include "gui/gui.h"
#include "gui/proto/gui_rsf.h"

namespace zvGui
{
    // Applies every property of one node description to an existing node (also the SetNodeCallback of
    // layouts); RESULT_DATA_ERROR for a value without a meaning, the node keeping its old value there.
    Result ApplyNodeDesc(HScene scene, HNode node, const zvGuiRSF::NodeDesc* desc);
    // SetNodeCallback form of ApplyNodeDesc.
    void   SetNodeDescCallback(HScene scene, HNode node, const void* desc);
    // Adjust reference, layers, layouts, nodes with ids and parents. Stops at the first failure.
    Result ApplySceneDesc(HScene scene, const zvGuiRSF::SceneDesc* desc);
}

#endif
