// What the engine's units share.
#ifndef ENGINE_ENGINE_PRIVATE_H
#define ENGINE_ENGINE_PRIVATE_H

#include "engine/engine.h"

#ifndef ZV_LOG_DOMAIN
#define ZV_LOG_DOMAIN "ENGINE"
#endif

namespace zvLuaRSF { struct LuaModule; }

namespace zvEngine
{
    // The physics debug drawing callbacks; user data the render context.
    namespace PhysicsDebugRender
    {
        void DrawLines(const zvVectormath::Point3* points, uint32_t point_count, const zvVectormath::Vector4& color,
                       void* user_data);
        void DrawTriangles(const zvVectormath::Point3* points, uint32_t point_count, const zvVectormath::Vector4& color,
                           void* user_data);
    }

    // Loads a Lua module into the shared script context, or into the game object, GUI and render ones.
    void LoadLuaModule(HEngine engine, zvLuaRSF::LuaModule* module);

    UpdateResult UpdateEngine(HEngine engine);
    void GetResult(HEngine engine, int* run_action, int* exit_code, int* argc, char*** argv);
    // Frees an argument vector made by GetResult (argc strings and the array).
    void FreeArgv(int argc, char** argv);

    // The blocks linked into the executable by the build (builtins.S): the built-in archive index,
    // archive data and manifest, the built-in project text and the debug programs.
    struct EmbeddedBlock
    {
        const void* m_Data;
        uint32_t    m_Size;
    };
    EmbeddedBlock GetBuiltinArchiveIndex();
    EmbeddedBlock GetBuiltinArchiveData();
    EmbeddedBlock GetBuiltinManifest();
    EmbeddedBlock GetBuiltinProject();
    // The debug renderer's vertex and fragment programs (shader descriptions).
    EmbeddedBlock GetDebugVertexProgram();
    EmbeddedBlock GetDebugFragmentProgram();
}

#endif
