// The data endpoints of an attached engine instance: "/resources_data", "/gameobjects_data",
// "/profile_strings", "/profile_frame" (binary chunks), "/scene_graph" (JSON) and the profiler page.
//
// Binary answers are little-endian streams of strings (u16 byte count, then the bytes), ids (u64),
// u16 and u32 values, without padding; each chunk begins with a 4-letter tag string, and the string
// "ENDD" ends each record list of "PROF".
#include "engine/service/engine_service_private.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "zvsdk/zvlib/hash.h"
#include "zvsdk/zvlib/log.h"

// Serves live engine state by walking it while the request is handled: a handler passes the shared
// caller and instance checks, sends its headers, then streams records into the answer from
// iterator callbacks or a recursive walk. Binary records are chains of Send helpers joined by &&,
// so a record stops at its first failed field, while the scene graph goes through a buffered JSON
// writer. What outlives a request sits in the EngineService passed as user data: the attached
// factory and register, and the table of profile ids that lets a reader match "/profile_frame"
// records to the names from "/profile_strings".
#define ZV_LOG_DOMAIN "ENGINE"

namespace zvEngineService
{
    using namespace zvGameObject;

    // ---- binary items ----

    static bool SendData(zvWebServer::Request* request, const void* data, uint32_t size, bool log = true)
    {
        // With log false a failure shows only in the return value. The "/profile_strings" name
        // records use that, so a client that hangs up midway does not cause a warning for each
        // remaining name.
        zvWebServer::Result r = zvWebServer::Send(request, data, size);
        if (r != zvWebServer::RESULT_OK && log)
            ZV_LOG_WARNING("Unexpected http-server when transmitting profile data (%d)", r);
        return r == zvWebServer::RESULT_OK;
    }

    static bool SendU16(zvWebServer::Request* request, uint16_t value, bool log = true)
    {
        // Shifting instead of copying the value's memory fixes the byte order whatever the host
        // uses: 0x1234 goes out as 0x34, 0x12.
        uint8_t b[2] = { (uint8_t)value, (uint8_t)(value >> 8) };
        return SendData(request, b, sizeof(b), log);
    }

    static bool SendU32(zvWebServer::Request* request, uint32_t value, bool log = true)
    {
        uint8_t b[4];
        for (int i = 0; i < 4; ++i)
            b[i] = (uint8_t)(value >> (8 * i));
        return SendData(request, b, sizeof(b), log);
    }

    static bool SendU64(zvWebServer::Request* request, uint64_t value, bool log = true)
    {
        uint8_t b[8];
        for (int i = 0; i < 8; ++i)
            b[i] = (uint8_t)(value >> (8 * i));
        return SendData(request, b, sizeof(b), log);
    }

    // A text longer than a u16 count can say is cut, so the stream stays readable.
    static bool SendString(zvWebServer::Request* request, const char* text, bool log = true)
    {
        // The clamp is applied before the count is sent, so count and bytes agree: a text of 70000
        // bytes goes out as the count 65535 and its first 65535 bytes.
        size_t length = strlen(text);
        uint16_t count = length > 0xFFFF ? 0xFFFF : (uint16_t)length;
        if (!SendU16(request, count, log))
            return false;
        // An empty text is complete with its zero count, so no send of zero bytes is made.
        return count == 0 || SendData(request, text, count, log);
    }

    // Gives an address a stable id: the first sight stores the next number, and later calls with
    // the same address return it. The strings and frame answers both come through here, which is
    // what makes their ids match across requests.
    uint64_t GetProfileId(EngineService* service, const void* address)
    {
        uint64_t key = (uint64_t)(uintptr_t)address;
        uint64_t* id = service->m_ProfileIds.Get(key);
        if (id)
            return *id;
        // Grows before Put, which needs a free slot: a full table of 64 entries is resized to 129
        // buckets and room for 128. Doubling a capacity of 0 leaves 0, so the table must have been
        // given a capacity before the first call.
        if (service->m_ProfileIds.Full())
            service->m_ProfileIds.SetCapacity(service->m_ProfileIds.Capacity() * 2 + 1,
                                              service->m_ProfileIds.Capacity() * 2);
        uint64_t new_id = service->m_NextProfileId++;
        service->m_ProfileIds.Put(key, new_id);
        return new_id;
    }

    // The answers are snapshots of a running game, so a cached copy would be stale. Call this
    // before the first body byte, since HTTP headers precede the body.
    static void SendDataHeaders(zvWebServer::Request* request)
    {
        zvWebServer::SendAttribute(request, "Cache-Control", "no-store");
    }

    // Which part of the attached instance a handler reads, and so which null pointer earns a 503.
    // The profiler handlers use NEEDS_NOTHING because they depend on the profile frame, which
    // BeginProfileRequest checks.
    enum Needs
    {
        NEEDS_NOTHING,
        NEEDS_FACTORY,
        NEEDS_REGISTER,
    };

    // The handlers' common start: the caller checks, and an attached engine for those that read one.
    static EngineService* BeginDataRequest(void* user_data, zvWebServer::Request* request, Needs needs)
    {
        EngineService* service = (EngineService*)user_data;
        // CheckCaller has already answered a refused request. A null result here always means that
        // an answer was sent, so the handler must return without sending anything more.
        if (!CheckCaller(service, request))
            return 0;
        // These endpoints take nothing from the body, so it is dropped before the answer begins
        // instead of being left unread on the connection.
        SlurpHttpContent(request);
        if ((needs == NEEDS_FACTORY && !service->m_Factory) || (needs == NEEDS_REGISTER && !service->m_Register))
        {
            SendText(request, 503, "No engine instance is running");
            return 0;
        }
        return service;
    }

    // The start of the scene graph answers: the register's root node, or the answer that there is none.
    static bool BeginSceneRequest(void* user_data, zvWebServer::Request* request, SceneNode* root)
    {
        EngineService* service = BeginDataRequest(user_data, request, NEEDS_REGISTER);
        if (!service)
            return false;
        // The 200 is set only once the root is known, because the failure path sends a status of
        // its own. When this function returns false, root must not be used.
        if (!TraverseGetRoot(service->m_Register, root))
        {
            SendText(request, 500, "Failed to get root node");
            return false;
        }
        zvWebServer::SetStatusCode(request, 200);
        return true;
    }

    // ---- "/resources_data" ----

    static bool SendResource(const zvResource::IteratorResource& resource, void* context)
    {
        zvWebServer::Request* request = (zvWebServer::Request*)context;
        const char* path = zvHashReverseSafe64(resource.m_Id);
        // The extension keeps its dot: "/main/hero.texturec" sends ".texturec". A path without a
        // dot sends an empty string, so the record still has its five fields and the reader stays
        // in step.
        const char* extension = strrchr(path, '.');
        return SendString(request, path) && SendString(request, extension ? extension : "") &&
               SendU32(request, resource.m_Size) && SendU32(request, resource.m_SizeOnDisc) &&
               SendU32(request, resource.m_RefCount);
    }

    static void HttpResourceRequestCallback(void* user_data, zvWebServer::Request* request)
    {
        EngineService* service = BeginDataRequest(user_data, request, NEEDS_FACTORY);
        if (!service)
            return;
        SendDataHeaders(request);
        // If even the tag cannot be sent, the walk over the resources is skipped. No count or end
        // mark follows the records, so a reader takes records until the answer ends.
        if (!SendString(request, "RESS"))
            return;
        zvResource::IterateResources(service->m_Factory, SendResource, request);
    }

    // ---- "/gameobjects_data" ----

    struct GameObjectWalk
    {
        zvWebServer::Request* m_Request;
        // The next index to hand out. It starts at 1 because parent index 0 means that the node
        // has no parent, as for the root.
        uint32_t              m_Counter;
        // Hashed once per request, so matching property names costs integer compares at each node.
        zvhash_t              m_IdHash, m_ResourceHash, m_TypeHash;
    };

    // Walks depth first and sends a node before its children, so a parent index refers to a node
    // already visited. A root with children A and B, where A has a child C, gives root 1 (parent
    // 0), A 2 (parent 1), C 3 (parent 2), B 4 (parent 1).
    static void SendGameObjectNode(GameObjectWalk* walk, SceneNode* node, uint32_t parent_index)
    {
        // Returning here leaves out the whole subtree below the subcomponent and uses up no index.
        if (node->m_Type == SCENE_NODE_TYPE_SUBCOMPONENT)
            return;
        // A property the node lacks stays 0 and is sent as the text for hash 0, so the record's
        // layout does not change.
        zvhash_t id = 0, resource = 0, type = 0;
        SceneNodePropertyIterator pit = TraverseIterateProperties(node);
        while (TraverseIteratePropertiesNext(&pit))
        {
            const SceneNodeProperty& p = pit.m_Property;
            if (p.m_Type != SCENE_NODE_PROPERTY_TYPE_HASH)
                continue;
            if (p.m_NameHash == walk->m_IdHash)
                id = p.m_Value.m_Hash;
            else if (p.m_NameHash == walk->m_ResourceHash)
                resource = p.m_Value.m_Hash;
            else if (p.m_NameHash == walk->m_TypeHash)
                type = p.m_Value.m_Hash;
        }
        // The index is taken before anything is sent, so the numbering of later nodes does not
        // depend on whether this record went out.
        uint32_t index = walk->m_Counter++;
        zvWebServer::Request* request = walk->m_Request;
        // A failed send skips the rest of this record only.
        SendString(request, zvHashReverseSafe64(id)) && SendString(request, zvHashReverseSafe64(resource)) &&
            SendString(request, zvHashReverseSafe64(type)) && SendU32(request, index) && SendU32(request, parent_index);

        SceneNodeIterator it = TraverseIterateChildren(node);
        while (TraverseIterateNext(&it))
            SendGameObjectNode(walk, &it.m_Node, index);
    }

    static void HttpGameObjectRequestCallback(void* user_data, zvWebServer::Request* request)
    {
        SceneNode root;
        if (!BeginSceneRequest(user_data, request, &root))
            return;
        SendDataHeaders(request);
        SendString(request, "GOBJ");
        GameObjectWalk walk = { request, 1, zvHashString64("id"), zvHashString64("resource"), zvHashString64("type") };
        SendGameObjectNode(&walk, &root, 0);
    }

    // ---- "/profile_strings", "/profile_frame" ----

    struct ProfileContext
    {
        EngineService*        m_Service;
        zvWebServer::Request* m_Request;
    };

    static void SendIdAndName(ProfileContext* c, const void* address, const char* name)
    {
        // A null name becomes an empty string so that the id is still followed by a string. If the
        // id fails, the name is not tried.
        SendU64(c->m_Request, GetProfileId(c->m_Service, address), false) &&
            SendString(c->m_Request, name ? name : "", false);
    }

    static void SendStringRecord(void* context, const uint64_t* key, const char** value)
    {
        // The key is used as the string's address, the same kind of value SendSampleRecord passes
        // for a sample's m_Name, so both lead to the same id.
        SendIdAndName((ProfileContext*)context, (const void*)(uintptr_t)*key, *value);
    }

    static void SendScopeRecord(void* context, const zvProfile::Scope* scope)
    {
        SendIdAndName((ProfileContext*)context, scope, scope->m_Name);
    }

    static void SendCounterRecord(void* context, const zvProfile::Counter* counter)
    {
        SendIdAndName((ProfileContext*)context, counter, counter->m_Name);
    }

    // The start of the profiler answers: the service when this frame has a profile frame.
    static EngineService* BeginProfileRequest(void* user_data, zvWebServer::Request* request)
    {
        EngineService* service = BeginDataRequest(user_data, request, NEEDS_NOTHING);
        // The profile frame is null when Update was given none, and this check keeps the iterators
        // from being called with it. As with BeginDataRequest, null means the request is already
        // answered.
        if (service && !service->m_Profile)
        {
            SendText(request, 500, "Error. The profiler was not active!");
            return 0;
        }
        return service;
    }

    static void HttpProfileSendStrings(void* user_data, zvWebServer::Request* request)
    {
        EngineService* service = BeginProfileRequest(user_data, request);
        if (!service)
            return;
        // Recording is paused while the names are walked. The Pause(false) at the end must be
        // reached, so do not add a return between the two.
        zvProfile::Pause(true);
        SendDataHeaders(request);
        SendString(request, "STRS");
        ProfileContext context = { service, request };
        // Strings, scopes and counters follow one another without a separator. All three have the
        // same layout and share one id space, so a reader can put them into a single map.
        zvProfile::IterateStrings(service->m_Profile, &context, SendStringRecord);
        zvProfile::IterateScopes(service->m_Profile, &context, SendScopeRecord);
        zvProfile::IterateCounters(service->m_Profile, &context, SendCounterRecord);
        zvProfile::Pause(false);
    }

    static void SendSampleRecord(void* context, const zvProfile::Sample* sample)
    {
        ProfileContext* c = (ProfileContext*)context;
        // A fixed record of 26 bytes: two u64 ids, two u32 times and a u16 thread. Names are left
        // out, and the reader looks up the ids in the "/profile_strings" answer.
        SendU64(c->m_Request, GetProfileId(c->m_Service, sample->m_Name)) &&
            SendU64(c->m_Request, GetProfileId(c->m_Service, sample->m_Scope)) &&
            SendU32(c->m_Request, sample->m_Start) && SendU32(c->m_Request, sample->m_Elapsed) &&
            SendU16(c->m_Request, sample->m_ThreadId);
    }

    static void SendScopeDataRecord(void* context, const zvProfile::ScopeData* data)
    {
        ProfileContext* c = (ProfileContext*)context;
        // A fixed record of 16 bytes: the scope's id, then its elapsed time and count.
        SendU64(c->m_Request, GetProfileId(c->m_Service, data->m_Scope)) && SendU32(c->m_Request, data->m_Elapsed) &&
            SendU32(c->m_Request, data->m_Count);
    }

    static void SendCounterDataRecord(void* context, const zvProfile::CounterData* data)
    {
        ProfileContext* c = (ProfileContext*)context;
        SendU64(c->m_Request, GetProfileId(c->m_Service, data->m_Counter)) &&
            SendU32(c->m_Request, (uint32_t)data->m_Value);
    }

    static void HttpProfileSendFrame(void* user_data, zvWebServer::Request* request)
    {
        EngineService* service = BeginProfileRequest(user_data, request);
        if (!service)
            return;
        SendDataHeaders(request);
        SendString(request, "PROF");
        // The tick rate goes ahead of the records so the reader can turn tick counts into time.
        SendU32(request, (uint32_t)zvProfile::GetTicksPerSecond());
        ProfileContext context = { service, request };
        // The lists carry no names of their own, so their order is part of the format: samples,
        // scopes, counters. An empty list is just its "ENDD".
        zvProfile::IterateSamples(service->m_Profile, &context, true, SendSampleRecord);
        SendString(request, "ENDD");
        zvProfile::IterateScopeData(service->m_Profile, &context, true, SendScopeDataRecord);
        SendString(request, "ENDD");
        zvProfile::IterateCounterData(service->m_Profile, &context, SendCounterDataRecord);
        SendString(request, "ENDD");
    }

    // ---- "/scene_graph" ----

    // Collects the JSON text and sends it in pieces. Every string goes through the JSON escape and
    // every number that is not finite is written as null, so the document is valid whatever the game's
    // names, texts and transforms hold.
    struct JsonWriter
    {
        zvWebServer::Request* m_Request;
        uint32_t              m_Size;
        // Once set, it stays set: Flush then discards text instead of sending it, so the walk runs
        // to its end on a broken connection with a single warning.
        bool                  m_Failed;
        char                  m_Buffer[4096];

        void Flush()
        {
            if (m_Size > 0 && !m_Failed && !SendData(m_Request, m_Buffer, m_Size))
                m_Failed = true;
            // The buffer is emptied even after a failure. Otherwise Raw would find it full on
            // every pass, copy 0 bytes and never finish.
            m_Size = 0;
        }

        // Fills the buffer to the brim and flushes only when more text is waiting, so a text may
        // be split between sends: with 4090 bytes held, 10 new ones go in as 6, a flush, then 4.
        void Raw(const char* text, uint32_t length)
        {
            while (length > 0)
            {
                if (m_Size == sizeof(m_Buffer))
                    Flush();
                uint32_t n = sizeof(m_Buffer) - m_Size;
                if (n > length)
                    n = length;
                memcpy(m_Buffer + m_Size, text, n);
                m_Size += n;
                text += n;
                length -= n;
            }
        }

        void Raw(const char* text) { Raw(text, (uint32_t)strlen(text)); }

        void Indent(uint32_t level)
        {
            for (uint32_t i = 0; i < level; ++i)
                Raw("    ", 4);
        }

        // Bytes that are not UTF-8 become U+FFFD, so the document stays valid UTF-8 as JSON requires.
        void String(const char* text, size_t length)
        {
            Raw("\"", 1);
            const uint8_t* p = (const uint8_t*)text;
            const uint8_t* end = p + length;
            while (p < end)
            {
                uint8_t c = *p;
                char escape[8];
                if (c == '"' || c == '\\')
                {
                    escape[0] = '\\';
                    escape[1] = (char)c;
                    Raw(escape, 2);
                    ++p;
                    continue;
                }
                if (c < 0x20)
                {
                    snprintf(escape, sizeof(escape), "\\u%04x", c);
                    Raw(escape, 6);
                    ++p;
                    continue;
                }
                uint32_t n = Utf8SequenceLength(p, end);
                if (n == 0)
                {
                    // Skips one byte only, so reading resumes at the next possible start: the
                    // bytes E2 82 41 give two replacements and then the letter A.
                    Raw("\\ufffd", 6);
                    ++p;
                    continue;
                }
                Raw((const char*)p, n);
                p += n;
            }
            Raw("\"", 1);
        }

        void String(const char* text) { String(text, strlen(text)); }

        // The length of a well-formed UTF-8 sequence at p (shortest form, no surrogates), or 0.
        static uint32_t Utf8SequenceLength(const uint8_t* p, const uint8_t* end)
        {
            // Reads p[0] unchecked, so p must be before end.
            uint8_t c = p[0];
            if (c < 0x80)
                return 1;
            uint32_t n;
            uint32_t code;
            // C0 and C1 could only begin overlong two-byte forms, so refusing them here is why the
            // range test below has no case for n == 2. For C3 A9, code starts as 3 and ends as
            // 0xE9.
            if (c >= 0xC2 && c <= 0xDF) { n = 2; code = c & 0x1F; }
            else if (c >= 0xE0 && c <= 0xEF) { n = 3; code = c & 0x0F; }
            else if (c >= 0xF0 && c <= 0xF4) { n = 4; code = c & 0x07; }
            else return 0;
            // Must come before the loop, which reads up to p[n - 1]. A sequence cut off by the end
            // of the text counts as malformed.
            if ((uint32_t)(end - p) < n)
                return 0;
            for (uint32_t i = 1; i < n; ++i)
            {
                if ((p[i] & 0xC0) != 0x80)
                    return 0;
                code = (code << 6) | (p[i] & 0x3F);
            }
            // These values can be told only after decoding: E0 80 80 yields 0, an overlong form,
            // and ED A0 80 yields 0xD800, a surrogate.
            if ((n == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
                (n == 4 && (code < 0x10000 || code > 0x10FFFF)))
                return 0;
            return n;
        }

        // "%f" writes every finite double whole (up to about 320 characters), so nothing is cut.
        void Number(double value)
        {
            // JSON has no notation for NaN or infinity, and "%f" would print them as words that
            // break the document.
            if (!isfinite(value))
            {
                Raw("null", 4);
                return;
            }
            char text[512];
            snprintf(text, sizeof(text), "%f", value);
            Raw(text);
        }

        void Vector(const float* v, uint32_t count)
        {
            Raw("[", 1);
            for (uint32_t i = 0; i < count; ++i)
            {
                if (i > 0)
                    Raw(", ", 2);
                Number(v[i]);
            }
            Raw("]", 1);
        }
    };

    static void WriteProperty(JsonWriter* out, const SceneNodeProperty& p, uint32_t indent)
    {
        out->Indent(indent);
        out->String(zvHashReverseSafe64(p.m_NameHash));
        out->Raw(": ", 2);
        switch (p.m_Type)
        {
        case SCENE_NODE_PROPERTY_TYPE_NUMBER: out->Number(p.m_Value.m_Number); break;
        case SCENE_NODE_PROPERTY_TYPE_HASH:
        {
            // The plain reverse lookup returns null for an unknown hash, which then appears as its
            // value: 0x1F is written as "0x000000000000001F". That is 18 characters and a
            // terminator, within the 24 bytes of hex.
            const char* text = (const char*)zvHashReverse64(p.m_Value.m_Hash, 0);
            char hex[24];
            if (!text)
            {
                snprintf(hex, sizeof(hex), "0x%016llX", (unsigned long long)p.m_Value.m_Hash);
                text = hex;
            }
            out->String(text);
            break;
        }
        case SCENE_NODE_PROPERTY_TYPE_URL:
            // The URL is held in a fixed array, so strnlen keeps the read inside it even when no
            // terminator is found.
            out->String(p.m_Value.m_URL, strnlen(p.m_Value.m_URL, sizeof(p.m_Value.m_URL)));
            break;
        case SCENE_NODE_PROPERTY_TYPE_VECTOR3: out->Vector(p.m_Value.m_V4, 3); break;
        case SCENE_NODE_PROPERTY_TYPE_VECTOR4:
        case SCENE_NODE_PROPERTY_TYPE_QUAT: out->Vector(p.m_Value.m_V4, 4); break;
        // Booleans are written as the numbers 1 and 0, not as true and false, so clients must not
        // compare them with JSON booleans.
        case SCENE_NODE_PROPERTY_TYPE_BOOLEAN: out->Raw(p.m_Value.m_Bool ? "1" : "0", 1); break;
        case SCENE_NODE_PROPERTY_TYPE_TEXT:
            if (p.m_Value.m_Text)
                out->String(p.m_Value.m_Text);
            else
                out->Raw("null", 4);
            break;
        // A key has already been written, so an unhandled type still needs a value to keep the
        // object valid.
        default: out->Raw("null", 4); break;
        }
    }

    // Writes one node as an object and calls itself for the children, so stack use grows with the
    // depth of the scene. "children" is written for leaves too, as an empty array, and comes last.
    static void WriteNode(JsonWriter* out, SceneNode* node, uint32_t indent)
    {
        out->Indent(indent);
        out->Raw("{\n", 2);
        bool any = false;
        SceneNodePropertyIterator pit = TraverseIterateProperties(node);
        while (TraverseIteratePropertiesNext(&pit))
        {
            if (any)
                out->Raw(",\n", 2);
            WriteProperty(out, pit.m_Property, indent + 1);
            any = true;
        }
        // The comma before "children" is needed only if a property was written. A node without
        // properties would otherwise start with a comma, which is not valid JSON.
        if (any)
            out->Raw(",\n", 2);
        out->Indent(indent + 1);
        out->Raw("\"children\": [");
        bool first = true;
        SceneNodeIterator it = TraverseIterateChildren(node);
        while (TraverseIterateNext(&it))
        {
            out->Raw(first ? "\n" : ",\n");
            WriteNode(out, &it.m_Node, indent + 1);
            first = false;
        }
        out->Raw("]\n", 2);
        out->Indent(indent);
        out->Raw("}", 1);
    }

    static void HttpSceneGraphRequestCallback(void* user_data, zvWebServer::Request* request)
    {
        SceneNode root;
        if (!BeginSceneRequest(user_data, request, &root))
            return;
        zvWebServer::SendAttribute(request, "Content-Type", "application/json");
        SendDataHeaders(request);
        // The parentheses matter: they zero the members, so m_Size starts at 0 and m_Failed at
        // false. Allocating the writer also keeps its 4096 byte buffer off the stack that
        // WriteNode recurses on.
        JsonWriter* out = new JsonWriter();
        out->m_Request = request;
        WriteNode(out, &root, 0);
        // Raw flushes only a full buffer, so the end of the document is still held here and would
        // be lost without this call.
        out->Flush();
        delete out;
    }

    // ---- "/" ----

    static void ProfileHandler(void* user_data, zvWebServer::Request* request)
    {
        // The page itself is static and needs neither an instance nor a profile frame, so only the
        // caller check can stop it.
        if (!BeginDataRequest(user_data, request, NEEDS_NOTHING))
            return;
        zvWebServer::SetStatusCode(request, 200);
        zvWebServer::SendAttribute(request, "Content-Type", "text/html");
        zvWebServer::SendAttribute(request, "Cache-Control", "no-store");
        zvWebServer::Send(request, PROFILER_PAGE, PROFILER_PAGE_SIZE);
    }

    void AddDataHandlers(EngineService* service)
    {
        // "/" comes last: the web server gives a request to the first prefix that matches.
        static const HandlerEntry HANDLERS[] = {
            { "/resources_data", HttpResourceRequestCallback },
            { "/gameobjects_data", HttpGameObjectRequestCallback },
            { "/profile_strings", HttpProfileSendStrings },
            { "/profile_frame", HttpProfileSendFrame },
            { "/scene_graph", HttpSceneGraphRequestCallback },
            { "/", ProfileHandler },
        };
        // The count comes from the array, so a new endpoint needs only a row above "/", whose
        // prefix matches every path. The service is the user data that each handler casts back.
        AddHandlers(service->m_WebServer, service, HANDLERS, sizeof(HANDLERS) / sizeof(HANDLERS[0]));
    }
}
