// Fuzzer of the manifest loader: an input is a manifest file. A manifest that loads has every path
// looked up against an empty archive and its bundled resources checked against it, the readers that
// trust the digest lengths the loader checked.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "resource/manifest.h"
#include "resource/resource_archive.h"
#include "resource/resource_bundle.h"
#include "zvsdk/zvlib/log.h"

// Quiet: the lines of refused inputs would cost more than the parsing.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    zvLib::SetDebugMode(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t* buffer = (uint8_t*)malloc(size ? size : 1);
    memcpy(buffer, data, size);
    zvResource::Manifest* manifest = 0;
    if (zvResourceArchive::LoadManifestFromBuffer(buffer, (uint32_t)size, &manifest) == zvResourceArchive::RESULT_OK)
    {
        static uint8_t empty_index[48] = {0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                          0, 0, 0, 0, 0, 0, 0, 48, 0, 0, 0, 48, 0, 0, 0, 20};
        zvResourceArchive::WrapArchiveBuffer(empty_index, sizeof(empty_index), true, 0, 0, true, &manifest->m_ArchiveIndex);
        zvResourceArchive::SetDefaultReader(manifest->m_ArchiveIndex);
        zvResource::LoadBufferType load_buffer;
        const zvLiveUpdateRSF::ManifestData* md = manifest->m_RSFData;
        for (uint32_t i = 0; i < md->m_Resources.m_Count; ++i)
        {
            uint32_t resource_size = 0;
            if (md->m_Resources.m_Data[i].m_Url)
                zvResource::LoadFromManifest(manifest, md->m_Resources.m_Data[i].m_Url, &resource_size, &load_buffer);
        }
        zvResource::VerifyResourcesBundled(manifest->m_ArchiveIndex, manifest);
        char hex[zvResource::MANIFEST_PROJ_ID_LEN];
        zvResource::BytesToHexString(md->m_Header.m_ProjectIdentifier.m_Data.m_Data, 20, hex, sizeof(hex));
        zvResourceArchive::Delete(manifest->m_ArchiveIndex);
        zvResource::DeleteManifest(manifest);
    }
    free(buffer);
    return 0;
}
