# GLM serves as an outside oracle for the vector maths tests when it is installed (libglm-dev).
include(CheckIncludeFileCXX)
check_include_file_cxx(glm/glm.hpp ZV_HAVE_GLM)
if(ZV_HAVE_GLM)
  target_compile_definitions(${ZV_TEST_TARGET} PRIVATE ZV_HAVE_GLM=1)
endif()
