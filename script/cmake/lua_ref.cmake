# The Lua reference message that rsf payloads carry Lua values in (the rsf conversion reads it).
zv_rsf_library(script_lua_ref_rsf PROTOS proto/lua_ref.proto)
target_link_libraries(script PUBLIC script_lua_ref_rsf)
