// Message bus: a process-wide table of named sockets, each with a first-in first-out queue of messages.
// Any thread may post to any socket; the socket's owner dispatches the queue on its own thread, in
// posting order, to a callback. A message carries its sender and receiver URLs, a 64-bit id (the hash
// of its snake_case name), two words of the poster's (user data and the payload's rsf descriptor), an
// optional destroy callback and at most 3984 payload bytes, copied into pages the socket owns.
//
// Lifecycle: NewSocket (or GetSocket for a handle that may not exist yet), then Post from any thread
// and Dispatch / DispatchBlocking / Consume from the owner's thread, then DeleteSocket. A deleted
// socket's name is free at once; its record lives on until the last operation using it is done.
//
// Locks: the socket table's spin lock is held for lookups and reference counts only, a socket's lock
// only while a message's room is reserved (the message is written after the unlock) or the queue is
// taken by a dispatch; no callback runs under either, so callbacks may post to any socket (their own
// included) and create, delete and look up sockets.
#ifndef ZVSDK_ZVLIB_MESSAGE_H
#define ZVSDK_ZVLIB_MESSAGE_H

#include <stdint.h>

#include "zvsdk/zvlib/hash.h"

namespace zvMessage
{
    // The 64-bit hash of the socket's name; 0 is never a socket.
    typedef uint64_t HSocket;

    enum Result
    {
        RESULT_OK = 0,
        RESULT_SOCKET_EXISTS = -1,
        RESULT_SOCKET_NOT_FOUND = -2,
        RESULT_SOCKET_OUT_OF_RESOURCES = -3,
        RESULT_INVALID_SOCKET_NAME = -4,
        RESULT_MALFORMED_URL = -5,
        RESULT_NAME_OK_SOCKET_NOT_FOUND = -6,
    };

    struct URL
    {
        URL();
        HSocket  m_Socket;          // 0: none
        int32_t  m_FunctionRef;     // a script callback reference, used by the script runtime
        int32_t  _padding;
        zvhash_t m_Path;
        zvhash_t m_Fragment;
    };

    // The three parts of a URL text "socket:path#fragment". The pointers point into the parsed text,
    // which is not copied; the parts are not NUL-terminated.
    struct StringURL
    {
        StringURL();
        const char* m_Socket;       // null without a ':'
        uint32_t    m_SocketSize;
        const char* m_Path;
        uint32_t    m_PathSize;
        const char* m_Fragment;     // null without a '#'
        uint32_t    m_FragmentSize;
    };

    struct Message;
    // The message and its payload are valid only during these calls.
    typedef void (*DispatchCallback)(Message* message, void* user_ptr);
    typedef void (*MessageDestroyCallback)(Message* message);

    // Header of a queued message; the payload follows directly, 16-byte aligned.
    struct Message
    {
        URL       m_Sender;         // all zero when posted without a sender
        URL       m_Receiver;
        zvhash_t  m_Id;
        uintptr_t m_UserData;
        uintptr_t m_Descriptor;     // rsf descriptor of the payload, or 0
        uint32_t  m_DataSize;
        Message*  m_Next;           // internal: null (the queue is kept in the order of the socket's pages)
        MessageDestroyCallback m_DestroyCallback;
        alignas(16) uint8_t m_Data[0];
    };

    // Payload limit: a message and its header fill at most one page.
    static const uint32_t MAX_MESSAGE_DATA_SIZE = 4096 - 112;

    // name: non-empty, without ':' and '#'. Names longer than 63 characters cannot appear in a URL text.
    Result NewSocket(const char* name, HSocket* socket);
    // Writes the name's hash for any valid name, also when no socket has it (RESULT_NAME_OK_SOCKET_NOT_FOUND).
    Result GetSocket(const char* name, HSocket* out_socket);
    Result DeleteSocket(HSocket socket);
    // The socket's own copy of its name, valid while the socket exists; null for an unknown socket.
    const char* GetSocketName(HSocket socket);
    bool IsSocketValid(HSocket socket);
    bool HasMessages(HSocket socket);

    // Queues a copy of the message on the receiver's socket. sender may be null; message_data may be
    // null when message_data_size is 0. A payload above MAX_MESSAGE_DATA_SIZE is an assertion failure.
    Result Post(const URL* sender, const URL* receiver, zvhash_t message_id, uintptr_t user_data,
                uintptr_t descriptor, const void* message_data, uint32_t message_data_size,
                MessageDestroyCallback destroy_callback);

    // Dispatches every message queued when the call starts (messages posted meanwhile wait for the next
    // call) and returns their count; 0 at once for an empty queue or an unknown socket. A socket is
    // dispatched by one thread at a time, never from inside its own callbacks.
    uint32_t Dispatch(HSocket socket, DispatchCallback dispatch_callback, void* user_ptr);
    // As Dispatch, but on an empty queue first waits once for a post (or a spurious wake-up): call it in
    // a loop.
    uint32_t DispatchBlocking(HSocket socket, DispatchCallback dispatch_callback, void* user_ptr);
    // Drops every queued message; destroy callbacks still run.
    void Consume(HSocket socket);

    // Splits "socket:path#fragment" without copying; a null uri gives the empty StringURL.
    Result ParseURL(const char* uri, StringURL* out_url);
    void ResetURL(URL* url);
}

#endif
