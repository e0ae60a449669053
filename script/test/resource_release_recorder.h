// Stands in for the resource factory's Release while the resource module is not part of the build
// (ZV_SCRIPT_TEST_RESOURCE_RECORDER is set by script/CMakeLists.txt then): it records each release.
// Included once per test executable, through script_test_util.h.
#ifndef SCRIPT_TEST_RESOURCE_RELEASE_RECORDER_H
#define SCRIPT_TEST_RESOURCE_RELEASE_RECORDER_H

#include <utility>
#include <vector>

#include "zvsdk/script/script.h"

std::vector<std::pair<zvResource::HFactory, void*>> g_ReleasedResources;

namespace zvResource
{
    void Release(HFactory factory, void* resource)
    {
        g_ReleasedResources.push_back(std::make_pair(factory, resource));
    }
}

#endif
