// What the rig resource, model and spine model tests share: the numpy reference values computed from
// the compiled test content, a log capture and reference counts by path.
#ifndef GAMESYS_TEST_RIG_TEST_UTIL_H
#define GAMESYS_TEST_RIG_TEST_UTIL_H

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "resource/resource.h"
#include "zvsdk/zvlib/log.h"

namespace zvRigTest
{
    // rig_oracle.py's values: name -> floats.
    static inline std::vector<float> Oracle(const std::string& name)
    {
        static std::map<std::string, std::vector<float>> values;
        if (values.empty())
        {
            std::ifstream in(std::string(ZV_RIG_CONTENT) + "/oracle.txt");
            std::string line;
            while (std::getline(in, line))
            {
                std::istringstream words(line);
                std::string key;
                words >> key;
                float v;
                while (words >> v)
                    values[key].push_back(v);
            }
        }
        auto it = values.find(name);
        EXPECT_TRUE(it != values.end()) << name;
        return it == values.end() ? std::vector<float>() : it->second;
    }

    struct LogCapture
    {
        LogCapture() { zvSetCustomLogCallback(Callback, this); }
        ~LogCapture() { zvSetCustomLogCallback(0, 0); }
        static void Callback(void* user, const char* line) { ((LogCapture*)user)->m_Lines += line; }
        size_t Count(const std::string& text) const
        {
            size_t n = 0;
            for (size_t at = m_Lines.find(text); at != std::string::npos; at = m_Lines.find(text, at + 1))
                ++n;
            return n;
        }
        std::string m_Lines;
    };

    // References the factory holds on a path; 0 when it is not loaded.
    static inline uint32_t RefCount(zvResource::HFactory factory, const char* path)
    {
        zvResource::SResourceDescriptor descriptor;
        if (zvResource::GetDescriptor(factory, path, &descriptor) != zvResource::RESULT_OK)
            return 0;
        return descriptor.m_ReferenceCount;
    }

    static inline std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
}

#endif
