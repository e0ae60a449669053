# Wraps the C allocation functions of ${ZV_TEST_TARGET} so that alloc_count.h can count them.
target_link_options(${ZV_TEST_TARGET} PRIVATE
  -Wl,--wrap=malloc -Wl,--wrap=calloc -Wl,--wrap=realloc -Wl,--wrap=posix_memalign -Wl,--wrap=aligned_alloc)
