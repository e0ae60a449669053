# Message bus post and dispatch, with a std::mutex + std::deque queue as the yardstick.
zv_add_bench(message ${CMAKE_CURRENT_SOURCE_DIR}/message_bench.cpp DEPS zvlib)
