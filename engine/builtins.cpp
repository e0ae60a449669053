// The blocks that builtins.S links into the executable.
#include "engine/engine_private.h"

extern "C" {
// A pair of symbols bounds a block: what matters is their addresses, the first byte and one past
// the last, not what is stored there. Declaring them as arrays makes the bare name yield that
// address.
extern const char zv_builtin_archive_index[], zv_builtin_archive_index_end[];
extern const char zv_builtin_archive_data[], zv_builtin_archive_data_end[];
extern const char zv_builtin_manifest[], zv_builtin_manifest_end[];
extern const char zv_builtin_project[], zv_builtin_project_end[];
extern const char zv_builtin_debug_vp[], zv_builtin_debug_vp_end[];
extern const char zv_builtin_debug_fp[], zv_builtin_debug_fp_end[];
}

namespace zvEngine
{
    // The size is the distance between the two symbols, so addresses 0x1000 and 0x1400 give 1024
    // bytes. Nothing is copied: the result points into the executable's own image, so a caller
    // must not free it.
    static EmbeddedBlock Block(const char* begin, const char* end)
    {
        EmbeddedBlock block = {begin, (uint32_t)(end - begin)};
        return block;
    }

    EmbeddedBlock GetBuiltinArchiveIndex() { return Block(zv_builtin_archive_index, zv_builtin_archive_index_end); }
    EmbeddedBlock GetBuiltinArchiveData() { return Block(zv_builtin_archive_data, zv_builtin_archive_data_end); }
    EmbeddedBlock GetBuiltinManifest() { return Block(zv_builtin_manifest, zv_builtin_manifest_end); }
    EmbeddedBlock GetBuiltinProject() { return Block(zv_builtin_project, zv_builtin_project_end); }
    EmbeddedBlock GetDebugVertexProgram() { return Block(zv_builtin_debug_vp, zv_builtin_debug_vp_end); }
    EmbeddedBlock GetDebugFragmentProgram() { return Block(zv_builtin_debug_fp, zv_builtin_debug_fp_end); }
}
