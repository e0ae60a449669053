-- LuaSocket's core through the `socket` module. SERVER_PORT is a loopback server that the test started:
-- it answers one line "x" with "pong x".

function test_tcp_round_trip()
    local client = assert(socket.tcp())
    client:settimeout(5)
    assert(client:connect("127.0.0.1", SERVER_PORT))
    assert(client:send("ping\n"))
    local line, err = client:receive("*l")
    assert_equal("pong ping", line, err)
    client:close()
end

function test_refused_connection()
    local probe = assert(socket.tcp())
    assert(probe:bind("127.0.0.1", 0))
    local _, port = probe:getsockname()
    probe:close()
    local client = assert(socket.tcp())
    client:settimeout(2)
    local ok, err = client:connect("127.0.0.1", port)
    assert(not ok)
    assert_equal("connection refused", err)
    client:close()
end

function test_core_functions()
    assert(socket.gettime() > 0)
    local udp = assert(socket.udp())
    assert(udp:setsockname("127.0.0.1", 0))
    udp:close()
    assert_equal("function", type(socket.select))
end
