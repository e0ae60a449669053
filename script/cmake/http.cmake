# The messages of the http module and its service threads.
zv_rsf_library(script_http_rsf PROTOS proto/http.proto)
target_link_libraries(script PUBLIC script_http_rsf)
