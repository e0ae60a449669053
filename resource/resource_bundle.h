// The factory's seam to bundles: the built-in archive embedded in the executable and the "zvmanif:"
// base URI, both a manifest (path hash -> content digest) over a chain of archives. The factory calls
// only these five functions; the bundle code (resource_bundle.cpp, manifest.h) defines them together
// with the Manifest record.
#ifndef RESOURCE_RESOURCE_BUNDLE_H
#define RESOURCE_RESOURCE_BUNDLE_H

#include "resource/resource_private.h"

namespace zvResource
{
    // "zvmanif:" base: loads the manifest at manifest_path and mounts its archives into m_Manifest and
    // m_ArchiveMountInfo. Logs its own failures; any failure means no factory.
    Result MountBundle(HFactory factory, const char* manifest_path);
    void   UnmountBundle(HFactory factory);

    // Makes the embedded blocks of params the built-in source (m_BuiltinsManifest). A failure is logged
    // and leaves the factory without built-ins.
    void MountBuiltins(HFactory factory, const NewFactoryParams* params);
    void UnmountBuiltins(HFactory factory);

    // The bytes of `path` (as requested, not canonicalised) from the manifest's archive chain, into the
    // buffer: RESULT_RESOURCE_NOT_FOUND when neither the manifest nor the archives hold it,
    // RESULT_IO_ERROR when reading fails.
    Result LoadFromManifest(const Manifest* manifest, const char* path, uint32_t* resource_size,
                            LoadBufferType* buffer);
}

#endif
