// What the rig resource, model and spine model tests share: the numpy reference values computed from
// the compiled test content, the log capture and reference counts by path.
#ifndef GAMESYS_TEST_RIG_TEST_UTIL_H
#define GAMESYS_TEST_RIG_TEST_UTIL_H

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "resource/resource.h"
#include "zvlib/test/log_capture.h"
#include "zvlib/test/test_util.h"

namespace zvRigTest
{
    // rig_oracle.py's values: name -> floats.
    static inline std::vector<float> Oracle(const std::string& name)
    {
        static const std::map<std::string, std::vector<float>> values =
            zvTest::ReadNamedRows(std::string(ZV_RIG_CONTENT) + "/oracle.txt");
        auto it = values.find(name);
        EXPECT_TRUE(it != values.end()) << name;
        return it == values.end() ? std::vector<float>() : it->second;
    }

    // References the factory holds on a path; 0 when it is not loaded.
    static inline uint32_t RefCount(zvResource::HFactory factory, const char* path)
    {
        zvResource::SResourceDescriptor descriptor;
        if (zvResource::GetDescriptor(factory, path, &descriptor) != zvResource::RESULT_OK)
            return 0;
        return descriptor.m_ReferenceCount;
    }
}

#endif
