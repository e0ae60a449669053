# The engine requests that the sys module posts to "@system".
zv_rsf_library(script_system_rsf PROTOS proto/system.proto)
target_link_libraries(script PUBLIC script_system_rsf)
