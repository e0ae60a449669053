// A graphics adapter that draws nothing and records every call of the function table, with its
// arguments, in order. Registered in the adapter registry like the OpenGL adapter, it lets rendering
// tests and benchmarks see the device calls without a window.
//
// Handles are small increasing numbers (contexts, textures and declarations are fake pointers that the
// front end never reads); every texture format is supported, and textures report the size and original
// size they were made with. A vertex or fragment program takes its uniforms from the ShaderDesc::Shader's
// `uniforms` list; a linked program has the vertex program's uniforms followed by the fragment
// program's (a name in both counts once), at locations 0, 1, 2 ... in that order.
//
// Include in one source per executable; call RecordingDevice::Select() before zvGraphics::Initialize.
#ifndef RENDER_TEST_RECORDING_DEVICE_H
#define RENDER_TEST_RECORDING_DEVICE_H

#include <string.h>

#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "graphics/graphics_adapter.h"

namespace zvRenderTest
{
    using namespace zvGraphics;

    // One recorded device call. An argument keeps its position in both arrays: argument i lands in
    // m_U[i] or m_F[i] according to its type, and the other array holds 0 there. Pointers are kept
    // as addresses only, so what they pointed to may be gone when a test looks at the call.
    struct Call
    {
        // Store writes by index without checking this bound, so a recorded call may have at most
        // this many arguments.
        static constexpr uint32_t MAX_ARGS = 8;
        // Not copied: the name has to outlive the recording, which the string literals passed in
        // this class do.
        const char* m_Name;
        uint32_t    m_ArgCount;
        uint64_t    m_U[MAX_ARGS]; // integers, enums, bools and pointers
        double      m_F[MAX_ARGS]; // floats
        // Stays all zero for other calls, because Record appends a value-initialized Call.
        float       m_Data[16];    // the values of SetConstantV4 (4) and SetConstantM4 (16)

        // Signed values were widened to 64 bits, so a location of -1 reads back as
        // 0xFFFFFFFFFFFFFFFF; cast to int32_t to compare it.
        uint64_t U(uint32_t i) const { return m_U[i]; }
        double   F(uint32_t i) const { return m_F[i]; }
    };

    // A uniform as the front end can query it. Its location is its index in the program's list, so
    // it isn't stored here.
    struct FakeUniform
    {
        std::string m_Name;
        Type        m_Type;
    };

    class RecordingDevice
    {
    public:
        // The function table holds plain functions with no instance argument, so every handler
        // reaches its state through this one object. Tests in the same process share it, and state
        // left by one is seen by the next unless Reset is called.
        static RecordingDevice& Get()
        {
            static RecordingDevice device;
            return device;
        }

        // Registers the adapter once per process; the registry selects it at the first Initialize.
        static void Select()
        {
            // Static because the registry is handed its address, which has to stay valid after
            // Select returns.
            static GraphicsAdapter adapter;
            // Guards against registering the same adapter again when several tests call Select.
            static bool registered = false;
            if (!registered)
            {
                RegisterGraphicsAdapter(&adapter, &IsSupported, &Functions, 0);
                registered = true;
            }
        }

        // Drops only the calls. Programs, texture sizes and the fail switches stay, so a test can
        // set up its resources, clear, and then look at just the calls of the step it is testing.
        void Clear() { m_Calls.clear(); }

        // Forgets calls and programs and restores the defaults.
        void Reset()
        {
            // m_NextHandle is deliberately absent from this list of resets: handles keep counting
            // up, so one made before a Reset can't be mistaken for one made after it. Textures
            // made earlier report size 0 from here on, and earlier programs have no uniforms.
            m_Calls.clear();
            m_Programs.clear();
            m_Shaders.clear();
            m_FailVertexPrograms = false;
            m_FailFragmentPrograms = false;
            m_FailLink = false;
            m_Language = ShaderDesc::LANGUAGE_GLSL_SM140;
            m_Recording = true;
            m_MaxTextureSize = 0;
            m_TextureSizes.clear();
            m_OriginalTextureSizes.clear();
        }

        size_t Count(const char* name) const
        {
            // Compares text rather than pointers, since equal literals in different places need
            // not share an address. Each match adds 1 to the count.
            size_t n = 0;
            for (const Call& call : m_Calls)
                n += strcmp(call.m_Name, name) == 0;
            return n;
        }

        // Returns copies in recording order, so the result stays usable after Clear or further
        // calls.
        std::vector<Call> Calls(const char* name) const
        {
            std::vector<Call> out;
            for (const Call& call : m_Calls)
                if (strcmp(call.m_Name, name) == 0)
                    out.push_back(call);
            return out;
        }

        // The names of the calls in order, leaving out those not in `only` (when given).
        std::vector<std::string> Names(const std::vector<std::string>& only = {}) const
        {
            std::vector<std::string> out;
            for (const Call& call : m_Calls)
            {
                // An empty filter keeps everything. Otherwise a call is kept once if its name
                // equals at least one entry, so duplicates in the filter don't duplicate the
                // output.
                bool keep = only.empty();
                for (const std::string& name : only)
                    keep = keep || name == call.m_Name;
                if (keep)
                    out.push_back(call.m_Name);
            }
            return out;
        }

        std::vector<Call>    m_Calls;
        // When false, calls leave no trace, but handles, uniforms and texture sizes still work as
        // usual. This keeps m_Calls from growing during long runs.
        bool                 m_Recording = true;
        // The fail switches make the matching creation call return handle 0. The attempt is still
        // recorded, and no handle number is used up.
        bool                 m_FailVertexPrograms = false;
        bool                 m_FailFragmentPrograms = false;
        bool                 m_FailLink = false;
        ShaderDesc::Language m_Language = ShaderDesc::LANGUAGE_GLSL_SM140;
        // What GetMaxTextureSize reports (0, as every unset answer, unless a test sets it); textures
        // report the size they were created with.
        uint32_t             m_MaxTextureSize = 0;
        // Width and height by texture handle, filled by NewTexture and read by TextureSize.
        std::map<uintptr_t, std::pair<uint32_t, uint32_t>> m_TextureSizes;
        std::map<uintptr_t, std::pair<uint32_t, uint32_t>> m_OriginalTextureSizes; // the size when none given

        // Argument capture.
        template <typename T>
        static void Store(Call& call, uint32_t i, const T& value)
        {
            // Decay strips references and const and turns arrays into pointers, so a string
            // literal is stored as an address.
            typedef typename std::decay<T>::type V;
            // Both slots are cleared first, so a value of a type with no branch below, such as a
            // struct, is recorded as 0 but still takes up its position.
            call.m_U[i] = 0;
            call.m_F[i] = 0.0;
            if constexpr (std::is_floating_point<V>::value)
                call.m_F[i] = (double)value;
            else if constexpr (std::is_integral<V>::value || std::is_enum<V>::value)
                call.m_U[i] = (uint64_t)value;
            else if constexpr (std::is_pointer<V>::value)
                call.m_U[i] = (uint64_t)(uintptr_t)value;
        }

        // Appends a call and returns it so the caller can add data, or returns null when recording
        // is off. The pointer is good only until the next Record or Clear, because growing the
        // vector can move its elements.
        template <typename... A>
        Call* Record(const char* name, const A&... args)
        {
            if (!m_Recording)
                return 0;
            m_Calls.emplace_back();
            Call& call = m_Calls.back();
            call.m_Name = name;
            call.m_ArgCount = (uint32_t)sizeof...(A);
            // The fold over the comma operator runs left to right, so the first argument gets
            // index 0, the second index 1, and so on.
            uint32_t i = 0;
            (Store(call, i++, args), ...);
            return &call;
        }

        // The default behaviour of a table slot: record the arguments and answer with a
        // value-initialized R, which is 0, false or null, and is also valid when R is void.
        template <typename R>
        struct Recorder
        {
            const char* m_Name;
            template <typename... A>
            R operator()(const A&... args) const
            {
                Get().Record(m_Name, args...);
                return R();
            }
        };

        // Keyed by handle. Vertex and fragment programs can share one map because all handles come
        // from the same counter.
        std::map<uintptr_t, std::vector<FakeUniform>> m_Shaders;  // vertex and fragment programs
        std::map<uintptr_t, std::vector<FakeUniform>> m_Programs; // linked programs
        // Starts at 1 because 0 means failure. For example, a vertex program, a fragment program
        // and their linked program made first get 1, 2 and 3.
        uintptr_t                                     m_NextHandle = 1;

    private:
        static bool IsSupported() { return true; }

        static Type UniformType(ShaderDesc::ShaderDataType type)
        {
            switch (type)
            {
                case ShaderDesc::SHADER_TYPE_FLOAT:        return TYPE_FLOAT;
                case ShaderDesc::SHADER_TYPE_VEC4:         return TYPE_FLOAT_VEC4;
                case ShaderDesc::SHADER_TYPE_MAT4:         return TYPE_FLOAT_MAT4;
                case ShaderDesc::SHADER_TYPE_SAMPLER2D:    return TYPE_SAMPLER_2D;
                case ShaderDesc::SHADER_TYPE_SAMPLER_CUBE: return TYPE_SAMPLER_CUBE;
                default: break;
            }
            // A data type without a case gets a value outside the named ones, so it can't pass for
            // a supported type.
            return (Type)~0u;
        }

        // Shared by both program kinds. It records before testing `fail`, so failed attempts are
        // counted too. The uniform names are copied into strings, so later queries don't need rsf
        // to stay alive.
        static uintptr_t NewShader(const char* name, bool fail, ShaderDesc::Shader* rsf)
        {
            RecordingDevice& d = Get();
            d.Record(name, rsf);
            if (fail)
                return 0;
            uintptr_t handle = d.m_NextHandle++;
            std::vector<FakeUniform>& uniforms = d.m_Shaders[handle];
            for (uint32_t i = 0; i < rsf->m_Uniforms.m_Count; ++i)
                uniforms.push_back({ rsf->m_Uniforms.m_Data[i].m_Name, UniformType(rsf->m_Uniforms.m_Data[i].m_Type) });
            return handle;
        }

        static HVertexProgram NewVertexProgram(HContext, ShaderDesc::Shader* rsf)
        {
            return NewShader("NewVertexProgram", Get().m_FailVertexPrograms, rsf);
        }

        static HFragmentProgram NewFragmentProgram(HContext, ShaderDesc::Shader* rsf)
        {
            return NewShader("NewFragmentProgram", Get().m_FailFragmentPrograms, rsf);
        }

        // Links by merging the two uniform lists. With { view_proj, tint } in the vertex program
        // and { tint, tex } in the fragment program, the result is view_proj at 0, tint at 1 and
        // tex at 2. A 0 handle from a failed program makes the link fail as well.
        static HProgram NewProgram(HContext context, HVertexProgram vp, HFragmentProgram fp)
        {
            RecordingDevice& d = Get();
            d.Record("NewProgram", context, vp, fp);
            if (d.m_FailLink || !vp || !fp)
                return 0;
            HProgram program = d.m_NextHandle++;
            std::vector<FakeUniform>& uniforms = d.m_Programs[program];
            for (uintptr_t shader : { vp, fp })
            {
                for (const FakeUniform& u : d.m_Shaders[shader])
                {
                    // The linear search keeps the first occurrence, so its type wins when both
                    // programs declare the name.
                    bool known = false;
                    for (const FakeUniform& v : uniforms)
                        known = known || v.m_Name == u.m_Name;
                    if (!known)
                        uniforms.push_back(u);
                }
            }
            return program;
        }

        static uint32_t GetUniformCount(HProgram program)
        {
            RecordingDevice& d = Get();
            d.Record("GetUniformCount", program);
            // Indexing the map adds an empty list for an unknown handle, so the count is then 0.
            return (uint32_t)d.m_Programs[program].size();
        }

        // Records the program and index, but not the buffer or its size. `size` must be at least
        // 1, because the last byte is always written.
        static uint32_t GetUniformName(HProgram program, uint32_t index, char* buffer, uint32_t size, Type* type)
        {
            RecordingDevice& d = Get();
            d.Record("GetUniformName", program, index);
            // at() throws std::out_of_range for an index at or past the count, so a bad query
            // stops the test.
            const FakeUniform& u = d.m_Programs[program].at(index);
            // strncpy leaves no terminator when the name fills the buffer, hence the write after
            // it. With size 8, "view_proj" becomes "view_pr" and 7 is returned, the truncated
            // length.
            strncpy(buffer, u.m_Name.c_str(), size);
            buffer[size - 1] = 0;
            *type = u.m_Type;
            return (uint32_t)strlen(buffer);
        }

        // Only the program is recorded, not the name asked for. An unknown name gives -1.
        static int32_t GetUniformLocation(HProgram program, const char* name)
        {
            RecordingDevice& d = Get();
            d.Record("GetUniformLocation", program);
            const std::vector<FakeUniform>& uniforms = d.m_Programs[program];
            for (size_t i = 0; i < uniforms.size(); ++i)
                if (uniforms[i].m_Name == name)
                    return (int32_t)i;
            return -1;
        }

        // Records context as argument 0 and location as argument 1, then copies the values
        // themselves, since the caller may reuse its memory after the call. `floats` may not
        // exceed the 16 that m_Data holds: a matrix copies 16 * 4 = 64 bytes.
        static void SetConstant(const char* name, HContext context, const zvVectormath::Vector4* data, int location,
                                uint32_t floats)
        {
            Call* call = Get().Record(name, context, location);
            // Null when recording is off.
            if (call)
                memcpy(call->m_Data, data, floats * sizeof(float));
        }

        static void SetConstantV4(HContext context, const zvVectormath::Vector4* data, int location)
        {
            SetConstant("SetConstantV4", context, data, location, 4);
        }

        static void SetConstantM4(HContext context, const zvVectormath::Vector4* data, int location)
        {
            SetConstant("SetConstantM4", context, data, location, 16);
        }

        static ShaderDesc::Language GetShaderProgramLanguage(HContext context)
        {
            Get().Record("GetShaderProgramLanguage", context);
            return Get().m_Language;
        }

        // For creation calls that need nothing beyond a fresh handle: records the arguments and
        // casts the next number to H. It never fails and always consumes a number.
        template <typename H, typename... A>
        static H NewHandle(const char* name, const A&... args)
        {
            RecordingDevice& d = Get();
            d.Record(name, args...);
            return (H)(d.m_NextHandle++);
        }

        static bool Initialize() { Get().Record("Initialize"); return true; }
        // The params are not passed on, so the recorded call has no arguments.
        static HContext NewContext(const ContextParams&) { return NewHandle<HContext>("NewContext"); }
        static HVertexBuffer NewVertexBuffer(HContext context, uint32_t size, const void* data, BufferUsage usage)
        {
            return NewHandle<HVertexBuffer>("NewVertexBuffer", context, size, data, usage);
        }
        static HIndexBuffer NewIndexBuffer(HContext context, uint32_t size, const void* data, BufferUsage usage)
        {
            return NewHandle<HIndexBuffer>("NewIndexBuffer", context, size, data, usage);
        }
        static HVertexDeclaration NewVertexDeclaration(HContext context, VertexElement* elements, uint32_t count)
        {
            return NewHandle<HVertexDeclaration>("NewVertexDeclaration", context, elements, count);
        }
        static HVertexDeclaration NewVertexDeclarationStride(HContext context, VertexElement* elements, uint32_t count,
                                                             uint32_t stride)
        {
            return NewHandle<HVertexDeclaration>("NewVertexDeclarationStride", context, elements, count, stride);
        }
        static HTexture NewTexture(HContext context, const TextureCreationParams& params)
        {
            // Only the context is recorded; the dimensions are seen through the size queries
            // instead.
            HTexture texture = NewHandle<HTexture>("NewTexture", context);
            Get().m_TextureSizes[(uintptr_t)texture] = std::make_pair((uint32_t)params.m_Width, (uint32_t)params.m_Height);
            // The original width alone decides. A 64x32 texture with original size 100x50 reports
            // 100x50, and with an original width of 0 it reports 64x32.
            Get().m_OriginalTextureSizes[(uintptr_t)texture] =
                params.m_OriginalWidth ? std::make_pair((uint32_t)params.m_OriginalWidth, (uint32_t)params.m_OriginalHeight)
                                       : std::make_pair((uint32_t)params.m_Width, (uint32_t)params.m_Height);
            return texture;
        }
        static uint32_t GetMaxTextureSize(HContext context)
        {
            Get().Record("GetMaxTextureSize", context);
            return Get().m_MaxTextureSize;
        }
        static uint32_t TextureSize(const char* name, HTexture texture, bool width)
        {
            Get().Record(name, texture);
            // find rather than indexing, so asking about an unknown texture returns 0 without
            // adding an entry.
            auto it = Get().m_TextureSizes.find((uintptr_t)texture);
            if (it == Get().m_TextureSizes.end())
                return 0;
            return width ? it->second.first : it->second.second;
        }
        static uint32_t GetTextureWidth(HTexture texture) { return TextureSize("GetTextureWidth", texture, true); }
        static uint32_t GetTextureHeight(HTexture texture) { return TextureSize("GetTextureHeight", texture, false); }
        static uint32_t OriginalTextureSize(const char* name, HTexture texture, bool width)
        {
            Get().Record(name, texture);
            auto it = Get().m_OriginalTextureSizes.find((uintptr_t)texture);
            if (it == Get().m_OriginalTextureSizes.end())
                return 0;
            return width ? it->second.first : it->second.second;
        }
        static uint32_t GetOriginalTextureWidth(HTexture texture)
        {
            return OriginalTextureSize("GetOriginalTextureWidth", texture, true);
        }
        static uint32_t GetOriginalTextureHeight(HTexture texture)
        {
            return OriginalTextureSize("GetOriginalTextureHeight", texture, false);
        }
        // The texture and creation params are ignored; a test sees only the context and flags.
        static HRenderTarget NewRenderTarget(HContext context, uint32_t flags, const TextureCreationParams*,
                                             const TextureParams*)
        {
            return NewHandle<HRenderTarget>("NewRenderTarget", context, flags);
        }

        // Builds the table in two passes: a recorder for every slot in the list, then handlers for
        // the slots whose answer or side data matters.
        static GraphicsAdapterFunctionTable Functions()
        {
            GraphicsAdapterFunctionTable table;
// Each slot gets a lambda without captures, which can convert to a plain function pointer. The
// slot's own name, turned into a string, becomes the name to search for in Count, Calls and Names.
#define ZV_RECORDING_SLOT(kind, ret, slot, front, suffix, params, args) \
    table.m_##slot = [] params -> ret { return Recorder<ret>{ #slot } args; };
            // Has to come before the assignments below, which it would otherwise overwrite with
            // plain recorders.
            ZV_GRAPHICS_SLOTS(ZV_RECORDING_SLOT)
#undef ZV_RECORDING_SLOT
            table.m_Initialize = &Initialize;
            table.m_NewContext = &NewContext;
            table.m_NewVertexBuffer = &NewVertexBuffer;
            table.m_NewIndexBuffer = &NewIndexBuffer;
            table.m_NewVertexDeclaration = &NewVertexDeclaration;
            table.m_NewVertexDeclarationStride = &NewVertexDeclarationStride;
            table.m_NewTexture = &NewTexture;
            table.m_GetMaxTextureSize = &GetMaxTextureSize;
            table.m_GetTextureWidth = &GetTextureWidth;
            table.m_GetTextureHeight = &GetTextureHeight;
            // Unlike the other replacements, this one records nothing, so format queries never
            // show up among the calls.
            table.m_IsTextureFormatSupported = [](HContext, TextureFormat) { return true; };
            table.m_GetOriginalTextureWidth = &GetOriginalTextureWidth;
            table.m_GetOriginalTextureHeight = &GetOriginalTextureHeight;
            table.m_NewRenderTarget = &NewRenderTarget;
            table.m_NewVertexProgram = &NewVertexProgram;
            table.m_NewFragmentProgram = &NewFragmentProgram;
            table.m_NewProgram = &NewProgram;
            table.m_GetUniformCount = &GetUniformCount;
            table.m_GetUniformName = &GetUniformName;
            table.m_GetUniformLocation = &GetUniformLocation;
            table.m_SetConstantV4 = &SetConstantV4;
            table.m_SetConstantM4 = &SetConstantM4;
            table.m_GetShaderProgramLanguage = &GetShaderProgramLanguage;
            return table;
        }
    };
}

#endif
