// TLS client connections over Mbed TLS with one process-wide configuration. The connection's I/O goes
// through our own callbacks: receive waits with poll() (any descriptor value, bounded by the
// connection's time-out), and send never raises SIGPIPE.
#include "zvlib/sslsocket.h"

#include <assert.h>
#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/error.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/mutex.h"
#include "zvsdk/zvlib/time.h"

#define ZV_LOG_DOMAIN "ZVLIB"

// Ends every line that carries an Mbed TLS code: name, decimal, sign and at least four hex digits.
#define MBEDTLS_CODE_FORMAT "%s - %d (%c0x%04X)"
// Expands to the four arguments MBEDTLS_CODE_FORMAT takes, in that order. It evaluates ret several
// times, so pass a plain variable and not a call. With ret = -9984 the line ends in
// "MBEDTLS_ERR_X509_CERT_VERIFY_FAILED - -9984 (-0x2700)"; the sign is printed apart so that the
// hex digits match the library's headers.
#define MBEDTLS_CODE_ARGS(ret) MbedTlsToString(ret), (ret), ((ret) < 0 ? '-' : ' '), (unsigned)((ret) < 0 ? -(ret) : (ret))

namespace zvSSLSocket
{
    const char* const DEFAULT_CA_CERTIFICATES_PATH = "/etc/ssl/certs/ca-certificates.crt";

    // Same for every process: the entropy source makes each seed unique.
    static const unsigned char PERSONALISATION[17] = { 'z', 'v', 'l', 'i', 'b', '-', 's', 's', 'l', 's', 'o', 'c', 'k', 'e', 't', '-', '1' };

    // State shared by all connections. Once Initialize has filled it, only the generator and the
    // CA chain still change, and each has its own lock; the configuration itself is only read.
    struct SSLSocketContext
    {
        mbedtls_entropy_context  m_MbedEntropy;
        mbedtls_ctr_drbg_context m_MbedCtrDrbg;
        mbedtls_ssl_config       m_MbedConf;
        mbedtls_x509_crt         m_CACertificates;
        // Connections on different threads draw from the one generator; the lock keeps that safe
        // whether or not Mbed TLS was built with its own threading support.
        zvMutex::HMutex          m_RandomMutex;
        // The CA bundle is parsed when the first connection needs it (a few milliseconds that most
        // runs of a game never need); the lock makes one thread do it while the others wait.
        zvMutex::HMutex          m_CAMutex;
        // Copied from the parameters because the file is opened only at the first New, when the
        // caller's string may be gone.
        char                     m_CACertificatesPath[1024];
        // Means that loading was attempted, not that it succeeded.
        bool                     m_CALoaded;
        // Set before the steps of Initialize that can fail, so Finalize also cleans up after a
        // failed Initialize.
        bool                     m_Initialized;
    };

    // Static storage starts out zeroed, so Finalize before any Initialize sees m_Initialized false
    // and does nothing.
    static SSLSocketContext g_SSLSocketContext;

    struct CustomNetContext
    {
        mbedtls_net_context m_Context; // first, so Mbed TLS's own callbacks could take this record too
        uint64_t            m_Timeout; // longest wait of one receive in microseconds; 0: no limit
    };

    // One heap record per connection. Mbed TLS keeps raw pointers to it (for the timer) and to
    // m_SSLNetContext (for the I/O), so neither may move or be freed while the TLS context is
    // still in use.
    struct SSLSocket
    {
        mbedtls_ssl_context* m_SSLContext;
        CustomNetContext*    m_SSLNetContext;
        uint64_t             m_TimeStart;  // microseconds, when the timer was last set
        uint64_t             m_TimeLimit1; // intermediate delay, milliseconds
        uint64_t             m_TimeLimit2; // final delay, milliseconds; 0: cancelled
    };

    InitializeParams::InitializeParams()
    : m_CACertificatesPath(DEFAULT_CA_CERTIFICATES_PATH)
    {
    }

    // Names the X509 and NET codes only. Others, such as MBEDTLS_ERR_SSL_TIMEOUT, come out as
    // "Unknown error", and the number printed beside the name has to identify them. A sum of a
    // high-level and a low-level code matches no case either.
    static const char* MbedTlsToString(int ret)
    {
#define ZV_MBEDTLS_CODE(name) case name: return #name;
        switch (ret)
        {
            ZV_MBEDTLS_CODE(MBEDTLS_ERR_X509_FEATURE_UNAVAILABLE)
            ZV_MBEDTLS_CODE(MBEDTLS_ERR_X509_UNKNOWN_OID)
            ZV_MBEDTLS_CODE(MBEDTLS_ERR_X509_INVALID_FORMAT)
            ZV_MBEDTLS_CODE(MBEDTLS_ERR_X509_INVALID_VERSION)
            ZV_MBEDTLS_CODE(MBEDTLS_ERR_X509_INVALID_SERIAL)
            ZV_MBEDTLS_CODE(MBEDTLS_ERR_X509_INVALID_ALG)
            ZV_MBEDTLS_CODE(MBEDTLS_ERR_X509_INVALID_NAME)
            ZV_MBEDTLS_CODE(MBEDTLS_ERR_X509_INVALID_DATE)
            ZV_MBEDTLS_CODE(MBEDTLS_ERR_X509_INVALID_SIGNATURE)
            ZV_MBEDTLS_CODE(MBEDTLS_ERR_X509_INVALID_EXTENSIONS)
            ZV_MBEDTLS_CODE(MBEDTLS_ERR_X509_UNKNOWN_VERSION)
            ZV_MBEDTLS_CODE(MBEDTLS_ERR_X509_UNKNOWN_SIG_ALG)
            ZV_MBEDTLS_CODE(MBEDTLS_ERR_X509_SIG_MISMATCH)
            ZV_MBEDTLS_CODE(MBEDTLS_ERR_X509_CERT_VERIFY_FAILED)
            ZV_MBEDTLS_CODE(MBEDTLS_ERR_X509_CERT_UNKNOWN_FORMAT)
            ZV_MBEDTLS_CODE(MBEDTLS_ERR_X509_BAD_INPUT_DATA)
            ZV_MBEDTLS_CODE(MBEDTLS_ERR_X509_ALLOC_FAILED)
            ZV_MBEDTLS_CODE(MBEDTLS_ERR_X509_FILE_IO_ERROR)
            ZV_MBEDTLS_CODE(MBEDTLS_ERR_X509_BUFFER_TOO_SMALL)
            ZV_MBEDTLS_CODE(MBEDTLS_ERR_X509_FATAL_ERROR)
            ZV_MBEDTLS_CODE(MBEDTLS_ERR_NET_SOCKET_FAILED)
            ZV_MBEDTLS_CODE(MBEDTLS_ERR_NET_BUFFER_TOO_SMALL)
            ZV_MBEDTLS_CODE(MBEDTLS_ERR_NET_CONNECT_FAILED)
            ZV_MBEDTLS_CODE(MBEDTLS_ERR_NET_INVALID_CONTEXT)
            ZV_MBEDTLS_CODE(MBEDTLS_ERR_NET_BIND_FAILED)
            ZV_MBEDTLS_CODE(MBEDTLS_ERR_NET_POLL_FAILED)
            ZV_MBEDTLS_CODE(MBEDTLS_ERR_NET_LISTEN_FAILED)
            ZV_MBEDTLS_CODE(MBEDTLS_ERR_NET_BAD_INPUT_DATA)
            ZV_MBEDTLS_CODE(MBEDTLS_ERR_NET_ACCEPT_FAILED)
            ZV_MBEDTLS_CODE(MBEDTLS_ERR_NET_RECV_FAILED)
            ZV_MBEDTLS_CODE(MBEDTLS_ERR_NET_SEND_FAILED)
            ZV_MBEDTLS_CODE(MBEDTLS_ERR_NET_CONN_RESET)
            ZV_MBEDTLS_CODE(MBEDTLS_ERR_NET_UNKNOWN_HOST)
        }
#undef ZV_MBEDTLS_CODE
        return "Unknown error";
    }

    // Translates the codes Send and Receive don't handle themselves. A code without a case is
    // logged and becomes RESULT_UNKNOWN, so a new code that callers should react to needs its own
    // case here.
    static zvSocket::Result SSLToSocket(int r)
    {
        switch (r)
        {
            case MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY:
            case MBEDTLS_ERR_SSL_CLIENT_RECONNECT:
            case MBEDTLS_ERR_NET_CONN_RESET:
                return zvSocket::RESULT_CONNRESET;
            case MBEDTLS_ERR_SSL_TIMEOUT:
                return zvSocket::RESULT_WOULDBLOCK;
            case MBEDTLS_ERR_NET_RECV_FAILED:
                return zvSocket::RESULT_TRY_AGAIN;
        }
        ZV_LOG_WARNING("Unhandled ssl status code: " MBEDTLS_CODE_FORMAT, MBEDTLS_CODE_ARGS(r));
        return zvSocket::RESULT_UNKNOWN;
    }

    // Each draw changes the generator's state, so it must happen under the lock. This is the
    // function the configuration hands to every connection; calling mbedtls_ctr_drbg_random on the
    // shared generator directly would bypass the lock.
    static int RandomLocked(void* ctx, unsigned char* output, size_t length)
    {
        zvMutex::ScopedLock lock(g_SSLSocketContext.m_RandomMutex);
        return mbedtls_ctr_drbg_random(ctx, output, length);
    }

    Result Initialize()
    {
        return Initialize(InitializeParams());
    }

    // Must not be called twice without Finalize in between, even when the first call failed,
    // because m_Initialized is already set by then. The CA file isn't touched here, so a wrong
    // path shows up only in the log of the first New.
    Result Initialize(const InitializeParams& params)
    {
        SSLSocketContext& c = g_SSLSocketContext;
        assert(!c.m_Initialized);
        // All four init calls come before anything that can fail, so that Finalize may free each
        // structure whichever step returned early.
        mbedtls_ssl_config_init(&c.m_MbedConf);
        mbedtls_ctr_drbg_init(&c.m_MbedCtrDrbg);
        mbedtls_entropy_init(&c.m_MbedEntropy);
        mbedtls_x509_crt_init(&c.m_CACertificates);
        c.m_RandomMutex = zvMutex::New();
        c.m_CAMutex = zvMutex::New();
        c.m_CALoaded = false;
        c.m_Initialized = true;

        int ret = mbedtls_ctr_drbg_seed(&c.m_MbedCtrDrbg, mbedtls_entropy_func, &c.m_MbedEntropy,
                                        PERSONALISATION, sizeof(PERSONALISATION));
        if (ret != 0)
        {
            ZV_LOG_ERROR("mbedtls_ctr_drbg_seed failed: " MBEDTLS_CODE_FORMAT, MBEDTLS_CODE_ARGS(ret));
            return RESULT_SSL_INIT_FAILED;
        }

        ret = mbedtls_ssl_config_defaults(&c.m_MbedConf, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM,
                                          MBEDTLS_SSL_PRESET_DEFAULT);
        if (ret != 0)
        {
            ZV_LOG_ERROR("mbedtls_ssl_config_defaults failed: " MBEDTLS_CODE_FORMAT, MBEDTLS_CODE_ARGS(ret));
            return RESULT_SSL_INIT_FAILED;
        }
        // The generator is passed as the context that RandomLocked receives; the mutex is reached
        // through the global.
        mbedtls_ssl_conf_rng(&c.m_MbedConf, RandomLocked, &c.m_MbedCtrDrbg);

        const char* path = params.m_CACertificatesPath ? params.m_CACertificatesPath : DEFAULT_CA_CERTIFICATES_PATH;
        zvStrlCpy(c.m_CACertificatesPath, path, sizeof(c.m_CACertificatesPath));
        mbedtls_ssl_conf_ca_chain(&c.m_MbedConf, &c.m_CACertificates, 0);
        // A certificate that doesn't verify makes the handshake itself fail with
        // MBEDTLS_ERR_X509_CERT_VERIFY_FAILED, which New reports as RESULT_CONNREFUSED.
        mbedtls_ssl_conf_authmode(&c.m_MbedConf, MBEDTLS_SSL_VERIFY_REQUIRED);
        return RESULT_OK;
    }

    // Delete every connection first: their TLS contexts point at the configuration freed here and
    // draw from its generator under m_RandomMutex. A second call returns RESULT_OK at once, and
    // Initialize may follow again.
    Result Finalize()
    {
        SSLSocketContext& c = g_SSLSocketContext;
        if (!c.m_Initialized)
            return RESULT_OK;
        mbedtls_ssl_config_free(&c.m_MbedConf);
        mbedtls_x509_crt_free(&c.m_CACertificates);
        mbedtls_ctr_drbg_free(&c.m_MbedCtrDrbg);
        mbedtls_entropy_free(&c.m_MbedEntropy);
        zvMutex::Delete(c.m_RandomMutex);
        c.m_RandomMutex = 0;
        zvMutex::Delete(c.m_CAMutex);
        c.m_CAMutex = 0;
        c.m_Initialized = false;
        return RESULT_OK;
    }

    // Mbed TLS's plain send uses write(), which raises SIGPIPE when the server has gone; send() with
    // MSG_NOSIGNAL reports it as a reset instead.
    static int NetSend(void* ctx, const unsigned char* buf, size_t len)
    {
        int fd = ((CustomNetContext*)ctx)->m_Context.fd;
        if (fd < 0)
            return MBEDTLS_ERR_NET_INVALID_CONTEXT;
        ssize_t n = send(fd, buf, len, MSG_NOSIGNAL);
        if (n >= 0)
            return (int)n;
        // Nothing was sent, but the connection is intact. WANT_WRITE makes the handshake loop in
        // New try again, and makes Send return RESULT_TRY_AGAIN.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return MBEDTLS_ERR_SSL_WANT_WRITE;
        if (errno == EPIPE || errno == ECONNRESET)
            return MBEDTLS_ERR_NET_CONN_RESET;
        return MBEDTLS_ERR_NET_SEND_FAILED;
    }

    // Mbed TLS's receive with time-out waits with select(), which cannot take descriptors of 1024 and
    // above; poll() can.
    static int RecvTimeout(void* ctx, unsigned char* buf, size_t len, uint32_t timeout)
    {
        CustomNetContext* net = (CustomNetContext*)ctx;
        int fd = net->m_Context.fd;
        if (fd < 0)
            return MBEDTLS_ERR_NET_INVALID_CONTEXT;

        // A non-zero limit from Mbed TLS wins; otherwise the connection's own applies, converted
        // from microseconds. For example, m_Timeout = 2500000 gives a poll of 2500 ms.
        uint64_t limit_ms = timeout;
        if (timeout == 0 && net->m_Timeout != 0)
            limit_ms = net->m_Timeout / 1000; // under one millisecond: no limit
        // poll() takes an int, where -1 means no limit. Larger values are capped at 0x7fffffff ms,
        // nearly 25 days, since the cast could otherwise turn them negative and so into an endless
        // wait.
        int poll_timeout = limit_ms == 0 ? -1 : (limit_ms > 0x7fffffff ? 0x7fffffff : (int)limit_ms);

        struct pollfd pfd;
        pfd.fd = fd;
        pfd.events = POLLIN;
        pfd.revents = 0;
        // Hang-ups and socket errors also wake poll() although only POLLIN is asked for; the
        // receive below then picks up the actual condition.
        int r = poll(&pfd, 1, poll_timeout);
        if (r == 0)
            return MBEDTLS_ERR_SSL_TIMEOUT;
        // A signal ends the wait early without harm to the connection. The handshake loop calls
        // again and waits the full limit anew, while Receive returns RESULT_WOULDBLOCK.
        if (r < 0)
            return errno == EINTR ? MBEDTLS_ERR_SSL_WANT_READ : MBEDTLS_ERR_NET_RECV_FAILED;
        return mbedtls_net_recv(&net->m_Context, buf, len);
    }

    // Mbed TLS arms its timer through this and cancels it by passing 0 as the final delay. It only
    // records the start time and the limits; nothing fires by itself, the library asks
    // TimingGetDelay.
    static void TimingSetDelay(void* data, uint32_t int_ms, uint32_t fin_ms)
    {
        SSLSocket* socket = (SSLSocket*)data;
        socket->m_TimeStart = zvTime::GetTime();
        socket->m_TimeLimit1 = int_ms;
        socket->m_TimeLimit2 = fin_ms;
    }

    // Returns the values Mbed TLS expects: -1 cancelled, 0 neither delay passed, 1 the
    // intermediate one passed, 2 the final one passed. With delays of 250 and 1000 ms, 300 ms
    // after the start gives 1 and 1000 ms gives 2. The final delay is tested first because by then
    // the intermediate one has normally passed too.
    static int TimingGetDelay(void* data)
    {
        SSLSocket* socket = (SSLSocket*)data;
        if (socket->m_TimeLimit2 == 0)
            return -1;
        uint64_t elapsed_ms = (zvTime::GetTime() - socket->m_TimeStart) / 1000;
        if (elapsed_ms >= socket->m_TimeLimit2)
            return 2;
        if (elapsed_ms >= socket->m_TimeLimit1)
            return 1;
        return 0;
    }

    // Frees a connection record without touching the plain socket.
    static void FreeSocket(SSLSocket* socket)
    {
        mbedtls_ssl_free(socket->m_SSLContext);
        free(socket->m_SSLContext);
        free(socket->m_SSLNetContext);
        free(socket);
    }

    // The configuration holds the chain from Initialize on; it is filled before the first handshake.
    static void LoadCACertificates()
    {
        SSLSocketContext&   c = g_SSLSocketContext;
        zvMutex::ScopedLock lock(c.m_CAMutex);
        if (c.m_CALoaded)
            return;
        // Set before parsing, so a missing or unreadable file is tried and logged once, not at
        // every connection. Another attempt needs Finalize and Initialize.
        c.m_CALoaded = true;
        // A bundle may hold certificates this library cannot parse (a positive count); those are
        // skipped. With nothing loaded the chain stays empty and every handshake fails verification.
        int ret = mbedtls_x509_crt_parse_file(&c.m_CACertificates, c.m_CACertificatesPath);
        // The version of the first chain entry is 0 until a certificate has been parsed into it. A
        // positive count with some certificates loaded therefore passes silently, while a file
        // that yielded none is logged even if ret isn't negative.
        if (ret < 0 || c.m_CACertificates.version == 0)
            ZV_LOG_ERROR("Unable to load trusted CA certificates from '%s': " MBEDTLS_CODE_FORMAT,
                         c.m_CACertificatesPath, MBEDTLS_CODE_ARGS(ret));
    }

    // Runs the whole handshake before returning. The timeout is in microseconds, 0 for no limit.
    // On success the connection takes over the plain socket, which Delete will close. On failure
    // *sslsocket is not written and the plain socket stays open and with the caller, though its
    // send and receive time-outs have been changed.
    Result New(zvSocket::Socket socket, const char* host, uint64_t timeout, SSLSocket** sslsocket)
    {
        assert(g_SSLSocketContext.m_Initialized);
        LoadCACertificates();
        // Taken after the CA bundle is loaded, so the parsing done for the first connection
        // doesn't count against its time-out.
        uint64_t start = zvTime::GetTime();

        SSLSocket* s = (SSLSocket*)calloc(1, sizeof(SSLSocket));
        zvSocket::SetSendTimeout(socket, timeout);
        zvSocket::SetReceiveTimeout(socket, timeout);

        s->m_SSLContext = (mbedtls_ssl_context*)malloc(sizeof(mbedtls_ssl_context));
        s->m_SSLNetContext = (CustomNetContext*)malloc(sizeof(CustomNetContext));
        s->m_SSLNetContext->m_Timeout = timeout;
        mbedtls_ssl_init(s->m_SSLContext);

        int ret = mbedtls_ssl_setup(s->m_SSLContext, &g_SSLSocketContext.m_MbedConf);
        if (ret != 0)
        {
            ZV_LOG_ERROR("mbedtls_ssl_setup failed: " MBEDTLS_CODE_FORMAT, MBEDTLS_CODE_ARGS(ret));
            FreeSocket(s);
            return RESULT_HANDSHAKE_FAILED;
        }

        // The name is sent to the server and is also what its certificate is checked against, so
        // this has to precede the handshake.
        ret = mbedtls_ssl_set_hostname(s->m_SSLContext, host);
        if (ret != 0)
        {
            ZV_LOG_ERROR("mbedtls_ssl_set_hostname failed: " MBEDTLS_CODE_FORMAT, MBEDTLS_CODE_ARGS(ret));
            FreeSocket(s);
            return RESULT_HANDSHAKE_FAILED;
        }

        mbedtls_net_init(&s->m_SSLNetContext->m_Context);
        s->m_SSLNetContext->m_Context.fd = zvSocket::GetFD(socket);
        // The 0 is the receive without time-out, left out so that all reading goes through
        // RecvTimeout.
        mbedtls_ssl_set_bio(s->m_SSLContext, s->m_SSLNetContext, NetSend, 0, RecvTimeout);
        mbedtls_ssl_set_timer_cb(s->m_SSLContext, s, TimingSetDelay, TimingGetDelay);

        do
        {
            ret = mbedtls_ssl_handshake(s->m_SSLContext);
        } while (ret == MBEDTLS_ERR_SSL_WANT_READ || ret == MBEDTLS_ERR_SSL_WANT_WRITE);

        // RecvTimeout limits each wait separately, so a handshake of several receives can take
        // longer than timeout in total. With a limit of 3 s, two waits of 2 s both succeed, yet
        // the 4 s in all are turned into a time-out here, even if the handshake completed.
        if (timeout != 0 && zvTime::GetTime() - start > timeout)
            ret = MBEDTLS_ERR_SSL_TIMEOUT;

        if (ret == 0)
        {
            uint32_t flags = mbedtls_ssl_get_verify_result(s->m_SSLContext);
            if (flags != 0)
            {
                char description[512];
                mbedtls_x509_crt_verify_info(description, sizeof(description), "  ! ", flags);
                ZV_LOG_ERROR("mbedtls_ssl_get_verify_result failed:\n    %s\n", description);
                FreeSocket(s);
                return RESULT_HANDSHAKE_FAILED;
            }
            *sslsocket = s;
            return RESULT_OK;
        }

        ZV_LOG_ERROR("mbedtls_ssl_handshake failed: " MBEDTLS_CODE_FORMAT, MBEDTLS_CODE_ARGS(ret));
        Result result = RESULT_HANDSHAKE_FAILED;
        if (ret == MBEDTLS_ERR_X509_CERT_VERIFY_FAILED)
        {
            ZV_LOG_ERROR("Unable to verify the server's certificate.");
            result = RESULT_CONNREFUSED;
        }
        else if (ret == MBEDTLS_ERR_SSL_TIMEOUT)
        {
            ZV_LOG_ERROR("SSL handshake timeout");
            result = RESULT_WOULDBLOCK;
        }
        FreeSocket(s);
        return result;
    }

    // Counterpart of a successful New; it closes the plain socket as well, so the caller must not.
    // Null is accepted.
    Result Delete(SSLSocket* socket)
    {
        if (!socket)
            return RESULT_OK;
        // Has to come first, as the message to the peer still needs the open socket and the TLS
        // context. Its result is ignored: a peer that is already gone doesn't stop the clean-up.
        mbedtls_ssl_close_notify(socket->m_SSLContext);
        int fd = socket->m_SSLNetContext->m_Context.fd;
        zvSocket::Shutdown(fd, zvSocket::SHUTDOWNTYPE_READWRITE);
        zvSocket::Delete(fd);
        FreeSocket(socket);
        return RESULT_OK;
    }

    // May accept less than length, since one call writes at most one TLS record: with the usual
    // limit of 16384 bytes, 20000 bytes take two calls. The caller goes on from *sent_bytes, which
    // is set only on RESULT_OK. After RESULT_TRY_AGAIN, call again with the same buffer and
    // length, because Mbed TLS may hold a record that is partly sent.
    zvSocket::Result Send(SSLSocket* socket, const void* buffer, int length, int* sent_bytes)
    {
        assert(socket);
        int r = mbedtls_ssl_write(socket->m_SSLContext, (const unsigned char*)buffer, (size_t)length);
        if (r == MBEDTLS_ERR_SSL_WANT_WRITE || r == MBEDTLS_ERR_SSL_WANT_READ)
            return zvSocket::RESULT_TRY_AGAIN;
        if (r < 0)
            return SSLToSocket(r);
        *sent_bytes = r;
        return zvSocket::RESULT_OK;
    }

    // Stores a terminating zero after the data, so a buffer of 1024 bytes receives at most 1023.
    // Binary data may contain zeros itself, so rely on *received_bytes, which is set only on
    // RESULT_OK.
    zvSocket::Result Receive(SSLSocket* socket, void* buffer, int length, int* received_bytes)
    {
        assert(socket);
        assert(length > 1 && "no room for a byte and its terminator");
        int r = mbedtls_ssl_read(socket->m_SSLContext, (unsigned char*)buffer, (size_t)(length - 1));
        // All three mean no data yet on a connection that still works, including a wait that ran
        // into the connection's time-out; the caller may simply call again.
        if (r == MBEDTLS_ERR_SSL_WANT_READ || r == MBEDTLS_ERR_SSL_WANT_WRITE || r == MBEDTLS_ERR_SSL_TIMEOUT)
            return zvSocket::RESULT_WOULDBLOCK;
        if (r <= 0)
            return SSLToSocket(r);
        ((char*)buffer)[r] = 0;
        *received_bytes = r;
        return zvSocket::RESULT_OK;
    }

    // In microseconds, 0 for no limit. RecvTimeout reads the value at the start of each wait, so
    // it applies from the next one; the send time-out set in New is unaffected.
    Result SetReceiveTimeout(SSLSocket* socket, uint64_t timeout)
    {
        assert(socket);
        socket->m_SSLNetContext->m_Timeout = timeout;
        return RESULT_OK;
    }
}
