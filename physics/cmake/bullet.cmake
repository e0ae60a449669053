# The 3D side runs over Debian's unmodified Bullet (single precision) through its public classes.
target_link_libraries(physics PUBLIC PkgConfig::ZV_BULLET)
