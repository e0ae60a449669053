# Requests per second of the web server on a trivial route, with nginx (one worker) as the yardstick;
# both measured by wrk on loopback.
zv_add_bench(http_server ${CMAKE_CURRENT_SOURCE_DIR}/http_server_bench.cpp DEPS zvlib)
