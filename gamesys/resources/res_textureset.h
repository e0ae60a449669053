// The texture set record that sprites (and later tile maps, GUI nodes and particles) draw from: the
// texture, the loaded description, the animation index by id hash and the tile collision hulls.
// Every frame slot, animation range, geometry and hull of the description was checked against its
// arrays when the set was loaded, so holders index them without further checks.
#ifndef GAMESYS_RESOURCES_RES_TEXTURESET_H
#define GAMESYS_RESOURCES_RES_TEXTURESET_H

#include "gamesys/proto/texture_set_rsf.h"
#include "graphics/graphics.h"
#include "physics/physics.h"
#include "zvlib/hashtable.h"
#include "zvsdk/zvlib/array.h"
#include "zvsdk/zvlib/hash.h"

namespace zvGameSystem
{
    struct TextureSetResource
    {
        TextureSetResource() : m_Texture(0), m_TexturePath(0), m_TextureSet(0), m_HullSet(0), m_HullGeneration(0), m_GeometryVertexMax(0), m_GeometryIndexMax(0) {}

        ~TextureSetResource();

        zvArray<zvhash_t>            m_HullCollisionGroups;
        // Hull sets replaced by reloads: tile map grid shapes made over them, and the physics objects
        // made from those, keep reading them until they are rebuilt, so they live as long as the set.
        zvArray<zvPhysics::HHullSet2D> m_RetiredHullSets;
        zvHashTable<zvhash_t, uint32_t> m_AnimationIds;
        zvGraphics::HTexture         m_Texture;
        zvhash_t                     m_TexturePath;
        zvGameSystemRSF::TextureSet* m_TextureSet;
        zvPhysics::HHullSet2D        m_HullSet;
        // Counts the reloads that replaced m_HullSet: tile maps compare it with the one their grid
        // shapes were made at.
        uint32_t                     m_HullGeneration;
        // The most vertices and indices of any one sprite geometry, for the buffers of sprite worlds.
        uint32_t                     m_GeometryVertexMax;
        uint32_t                     m_GeometryIndexMax;
    };

    // The table of which corner's texture coordinates each drawn corner takes, by flip (1 horizontal
    // plus 2 vertical): the corners of the triangles 0-1-2 and 2-3-0.
    extern const uint8_t TEX_COORD_ORDER[4][6];
}

#endif
