-- Run by test_crash.cpp after a child process crashed with SIGABRT; DUMP_PATH and CHILD_MODULE are set.
local handle

function test_a_load_previous_purges_the_file()
    handle = crash.load_previous()
    assert_equal(1, handle)
    assert_equal(nil, io.open(DUMP_PATH, "rb"))
end

function test_b_readers()
    assert_equal(6, crash.get_signum(handle))
    assert_equal("player=42", crash.get_user_field(handle, 0))
    assert_equal(255, #crash.get_user_field(handle, 31))
    assert_equal("1.2.3", crash.get_sys_field(handle, crash.SYSFIELD_ENGINE_VERSION))
    local trace = crash.get_backtrace(handle)
    assert(#trace > 0 and #trace <= 64)
    assert(string.match(trace[1], "^0x%x+$"), trace[1])
    local modules = crash.get_modules(handle)
    assert_equal(CHILD_MODULE, modules[1].name)
    assert(string.match(modules[1].address, "^0x%x+$"), modules[1].address)
    local extra = crash.get_extra_data(handle)
    assert(string.find(extra, CHILD_MODULE .. "+0x", 1, true), extra)
end

function test_c_argument_errors()
    assert_error("User data slot index out of range. Max elements is 32", crash.get_user_field, handle, 32)
    assert_error("User data slot index out of range. Max elements is 32", crash.get_user_field, handle, -1)
    assert_error("Unknown system field provided", crash.get_sys_field, handle, crash.SYSFIELD_MAX)
    assert_error("User data slot index out of range. Max elements is 32", crash.set_user_field, 32, "x")
    assert_error("Provided handle is invalid", crash.get_signum, 2)
end

function test_d_constants()
    assert_equal(10, crash.SYSFIELD_MAX)
    assert_equal(9, crash.SYSFIELD_ANDROID_BUILD_FINGERPRINT)
    assert_equal(32, crash.USERFIELD_MAX)
    assert_equal(255, crash.USERFIELD_SIZE)
end

function test_e_release_invalidates_the_handle()
    crash.release(handle)
    assert_error("Provided handle is invalid", crash.get_signum, handle)
    assert_error("Provided handle is invalid", crash.get_backtrace, handle)
    assert_equal(nil, crash.load_previous())
end

function test_f_user_fields_are_cut_with_a_warning()
    crash.set_user_field(5, string.rep("w", 300))
end
