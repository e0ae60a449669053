-- The timer and sys modules where no script instance runs (a context's plain code).

function test_timer_needs_an_instance_with_a_timer_world()
    assert_equal(timer.INVALID_TIMER_HANDLE, timer.delay(1, false, function() end))
    assert_equal(false, timer.cancel(0))
    assert_error("timer.delay does not support negative delay times", timer.delay, -1, false, function() end)
    assert_error("bad argument #2", timer.delay, 1, nil, function() end)
end

function test_sys_constants_and_info()
    assert_equal(0, sys.NETWORK_DISCONNECTED)
    assert_equal(1, sys.NETWORK_CONNECTED)
    assert_equal(2, sys.NETWORK_CONNECTED_CELLULAR)
    assert_equal(sys.NETWORK_CONNECTED, sys.get_connectivity())
    local info = sys.get_sys_info()
    assert_equal("Linux", info.system_name)
    assert_equal("number", type(info.gmt_offset))
    assert_equal("boolean", type(sys.get_engine_info().is_debug))
end

function test_sys_config_without_a_project()
    assert_equal(nil, sys.get_config("project.title"))
    assert_equal(nil, sys.get_config("project.title", "fallback"))
end

function test_sys_load_of_a_missing_file()
    assert_equal(nil, next(sys.load("/nonexistent/dir/save.dat")))
end

function test_http_needs_an_instance()
    assert_error("http.request is not available from this script%-type%.", http.request, "http://127.0.0.1/", "GET", function() end)
end
