// TLS client sockets over Mbed TLS: turns an already connected, blocking TCP socket into a TLS client
// connection whose server certificate is verified against the trusted CA set and the host name. Send
// and Receive answer with socket results, so callers treat TLS and plain connections alike.
//
// Lifecycle: Initialize once per process (one shared client configuration, CA set and random
// generator), then per connection New (handshake; on success the connection owns the plain socket) ->
// Send / Receive -> Delete (close-notify, then the plain socket is closed); Finalize at process end.
#ifndef ZVLIB_SSLSOCKET_H
#define ZVLIB_SSLSOCKET_H

#include <stdint.h>

#include "zvlib/socket.h"

namespace zvSSLSocket
{
    enum Result
    {
        RESULT_OK               = 0,
        RESULT_SSL_INIT_FAILED  = -2000,
        RESULT_HANDSHAKE_FAILED = -2001,
        RESULT_WOULDBLOCK       = -2002, // the handshake ran out of time
        RESULT_CONNREFUSED      = -2003, // the server's certificate failed verification
    };

    struct SSLSocket;
    typedef SSLSocket* Socket;

    // The system's CA set (Debian's ca-certificates bundle).
    extern const char* const DEFAULT_CA_CERTIFICATES_PATH;

    struct InitializeParams
    {
        InitializeParams();
        // PEM file of the CA certificates every server chain must verify against. Default: the system
        // set. It is read when the first connection is made (New), not by Initialize; when nothing can
        // be loaded from it, every handshake fails verification.
        const char* m_CACertificatesPath;
    };

    Result Initialize();
    Result Initialize(const InitializeParams& params);
    Result Finalize();

    // timeout in microseconds bounds the handshake and each later receive; 0 means no limit. On
    // failure *sslsocket is untouched and `socket` stays open and belongs to the caller.
    Result New(zvSocket::Socket socket, const char* host, uint64_t timeout, SSLSocket** sslsocket);
    // Null is accepted.
    Result Delete(SSLSocket* socket);
    // RESULT_TRY_AGAIN asks the caller to call again; *sent_bytes is only written on success.
    zvSocket::Result Send(SSLSocket* socket, const void* buffer, int length, int* sent_bytes);
    // Reads at most length - 1 bytes and terminates them with a NUL. A close-notify from the server is
    // RESULT_CONNRESET; a time-out is RESULT_WOULDBLOCK.
    zvSocket::Result Receive(SSLSocket* socket, void* buffer, int length, int* received_bytes);
    // The longest wait of one receive, in microseconds (whole milliseconds count; 0 means no limit).
    Result SetReceiveTimeout(SSLSocket* socket, uint64_t timeout);
}

#endif
